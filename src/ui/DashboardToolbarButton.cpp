/*
 * Draws and sizes a toolbar button in the standard look or, while a ghost style is set, in the
 * ghost look. Changes of hover, press and enabled state go through refreshFill(), which chooses
 * between a fade and an immediate change and retargets the one fill animation, whose steps
 * schedule repaints. Painting and hit testing share surfaceRect(), and sizeHint() adds the same
 * outsets that surfaceRect() removes, so layout, shape and click area must be changed together.
 */
#include "ui/DashboardToolbarButton.h"

#include "ui/ButtonPressTracker.h"
#include "ui/KeyboardFocusRing.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/TintedGlyph.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A glyph icon in one colour: its shape filled with the label colour.
QPixmap tintedIcon(const QIcon &icon, const QSize &size, qreal dpr, const QColor &color) {
    QPixmap pixmap = icon.pixmap(size, dpr);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of the pixmap and replaces its colour, so the fill takes the shape
    // of the icon.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    return pixmap;
}

// The label box of a top-bar button is at least this high (and this wide when icon-only).
constexpr qreal topBarLabelMinimum = 17;

} // namespace

DashboardToolbarButton::DashboardToolbarButton(QWidget *parent)
    : DashboardToolbarButton(QString(), DashboardToolbarButtonStyle::standard(), parent) {}

DashboardToolbarButton::DashboardToolbarButton(const QString &text, const DashboardToolbarButtonStyle &style,
                                               QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_fill(new FeedbackAnimation(QColor(), this))
    , m_press(new ButtonPressTracker(this)) {
    setText(text);
    setProperty(PressFeedbackPrimitiveButtonStyle::ownFeedbackProperty, true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIconSize(QSize(14, 14));
    PointingCursorModifier::apply(this);
    connect(m_fill, &FeedbackAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, &DashboardToolbarButton::refreshFill);
    connect(this, &QAbstractButton::released, this, &DashboardToolbarButton::refreshFill);
    // The action is looked up at click time, so configure() can replace it without connecting
    // again; a button made without a spec has none.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    // Records the real starting state and scheme, so that the first refreshFill() does not compare
    // against the member defaults.
    m_lastHoverState = {false, false, false, isEnabled()};
    m_fillScheme = ThemeEnvironment::shared().colorScheme(this);
    m_fill->animateTo(targetFill(), std::nullopt);
}

DashboardToolbarButton::DashboardToolbarButton(const DashboardToolbarButtonSpec &spec, QWidget *parent)
    : DashboardToolbarButton(QString(), DashboardToolbarButtonStyle::standard(), parent) {
    configure(spec);
}

void DashboardToolbarButton::configure(const DashboardToolbarButtonSpec &spec) {
    const qreal padding = spec.iconOnly ? DashboardToolbarButtonStyle::iconOnlyPadding
                                        : DashboardToolbarButtonStyle::textPadding;
    QFont labelFont = font();
    labelFont.setPixelSize(14);
    labelFont.setWeight(QFont::Medium);
    setFont(labelFont);
    // A minimum above zero also makes sizeHint() measure the title by its letters instead of by
    // the line height.
    m_minimumLabelSide = topBarLabelMinimum;
    m_dimmedWhenDisabled = true;
    m_iconSpacing = 8;
    m_iconOnly = spec.iconOnly;
    // An unknown glyph name is dropped here, which lets the theme icon take its place; with
    // neither, hasIcon() is false and no room is kept.
    m_glyph = TintedGlyph::exists(spec.assetName) ? spec.assetName : QString();
    setIcon(m_glyph.isEmpty() && !spec.systemImage.isEmpty() ? QIcon::fromTheme(spec.systemImage) : QIcon());
    setText(spec.title);
    setToolTip(spec.title);
    setAccessibleName(spec.title);
    m_action = spec.action;
    m_style = DashboardToolbarButtonStyle::standard(padding, spec.isDestructive);
    if (spec.style == DashboardToolbarButtonSpec::Style::ghost)
        m_ghost = DashboardGhostButtonStyle::standard(padding, spec.isDestructive);
    else
        m_ghost.reset();
    // A real change runs refreshFill() through changeEvent(), so the styles have to be in place by
    // now. The animateTo() below covers the case where the enabled state stays the same but the
    // colours differ.
    setEnabled(!spec.isDisabled);
    m_fill->animateTo(targetFill(), std::nullopt);
    updateGeometry();
    update();
}

void DashboardToolbarButton::setGhostStyle(const std::optional<DashboardGhostButtonStyle> &style) {
    // The looks differ in padding and outsets as well as colour, hence the new geometry. An empty
    // value brings back m_style, which is kept all along.
    m_ghost = style;
    m_fill->animateTo(targetFill(), std::nullopt);
    updateGeometry();
    update();
}

void DashboardToolbarButton::setIconTrailing(bool trailing) {
    m_iconTrailing = trailing;
    // The order of icon and title does not alter the label's width, so a repaint is enough.
    update();
}

qreal DashboardToolbarButton::contentOpacity() const {
    return m_dimmedWhenDisabled && !isEnabled() ? 0.45 : 1.0;
}

bool DashboardToolbarButton::hasIcon() const {
    return !m_glyph.isEmpty() || !icon().isNull();
}

bool DashboardToolbarButton::drawsTitle() const {
    return !m_iconOnly && !text().isEmpty();
}

ThemeColor DashboardToolbarButton::fillFor(const DashboardToolbarButtonBody::State &state) const {
    return m_ghost ? DashboardGhostButtonBody::fillColor(*m_ghost, state)
                   : DashboardToolbarButtonBody::fillColor(m_style, state);
}

ThemeColor DashboardToolbarButton::labelColor() const {
    return m_ghost ? DashboardGhostButtonBody::labelColor(*m_ghost)
                   : DashboardToolbarButtonBody::labelColor(m_style);
}

void DashboardToolbarButton::setButtonStyle(const DashboardToolbarButtonStyle &style) {
    // While a ghost style is set, the new style is stored but does not show until the ghost style
    // is removed.
    m_style = style;
    m_fill->animateTo(targetFill(), std::nullopt);
    updateGeometry();
    update();
}

DashboardToolbarButtonBody::State DashboardToolbarButton::bodyState() const {
    return {.isEnabled = isEnabled(),
            .isPressed = isDown(),
            .isHovered = m_hovered,
            .colorScheme = ThemeEnvironment::shared().colorScheme(this)};
}

QColor DashboardToolbarButton::targetFill() const {
    const DashboardToolbarButtonBody::State state = bodyState();
    return fillFor(state).resolved(state.colorScheme);
}

void DashboardToolbarButton::refreshFill() {
    // The keyboard flag is fixed to false, so here only the pressed and enabled states can stop a
    // hover change from fading.
    const ButtonHoverFeedbackModifier::State state{m_hovered, isDown(), false, isEnabled()};
    const auto transition = ButtonHoverFeedbackModifier::transition(
        m_lastHoverState, state, ThemeEnvironment::shared().reduceMotion());
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    if (scheme != m_fillScheme) {
        // The scheme changed since the fill was last chosen: start from the old state's fill in
        // the new scheme rather than fading from a colour of the other scheme.
        const ButtonHoverFeedbackModifier::State &last = m_lastHoverState;
        m_fill->animateTo(fillFor({last.isEnabled, last.isPressed, last.isHovered, scheme}).resolved(scheme),
                          std::nullopt);
        m_fillScheme = scheme;
    }
    // Stored only now because the transition and the scheme branch both need the old state; stored
    // earlier, the two states would be equal and the fade lost.
    m_lastHoverState = state;
    m_fill->animateTo(targetFill(), transition);
    update();
}

void DashboardToolbarButton::setHovered(bool hovered) {
    // A repeat of the same value would give no transition and so cut a running fade short.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    refreshFill();
}

QRectF DashboardToolbarButton::surfaceRect() const {
    if (m_ghost)
        return QRectF(rect()); // no outline or shadow to keep room for
    return QRectF(rect()).marginsRemoved(ShapeSurfaceShadowStyle::outsets(m_style.showsShadow).toMarginsF());
}

QSize DashboardToolbarButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = 0;
    qreal height = 0;
    if (drawsTitle())
        // A top-bar title counts with the height its letters cover: a face with generous line
        // spacing (Noto Sans) would otherwise make titled buttons taller than the icon-only ones
        // beside them. Its line stays centred on the button, so nothing of it is cut.
        height = m_minimumLabelSide > 0 ? metrics.tightBoundingRect(text()).height() : metrics.height();
    else if (m_minimumLabelSide == 0)
        height = metrics.height();
    if (hasIcon()) {
        width += iconSize().width();
        height = std::max<qreal>(height, iconSize().height());
    }
    if (drawsTitle())
        width += (hasIcon() ? m_iconSpacing : 0) + metrics.horizontalAdvance(text());
    // A top-bar label with a 14 high icon and no title is raised to 17 here; other buttons have a
    // minimum of 0 and keep their height.
    height = std::max(height, m_minimumLabelSide);
    if (m_iconOnly)
        width = std::max(width, m_minimumLabelSide);
    if (m_ghost) {
        // For an icon-only top-bar button 17 + 2 * 8 = 33, which the minimum raises to 34.
        return QSize(int(std::ceil(width + 2 * m_ghost->horizontalPadding)),
                     int(std::ceil(std::max(height + 2 * DashboardGhostButtonStyle::verticalPadding,
                                            DashboardGhostButtonStyle::minimumHeight))));
    }
    // The outsets are added after rounding up, so surfaceRect() can take off exactly these and
    // leave the full padded label.
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(m_style.showsShadow);
    return QSize(int(std::ceil(width + 2 * m_style.horizontalPadding)) + outsets.left() + outsets.right(),
                 int(std::ceil(height + 2 * DashboardToolbarButtonStyle::verticalPadding)) + outsets.top() +
                     outsets.bottom());
}

bool DashboardToolbarButton::hitButton(const QPoint &pos) const {
    // Clicks on the margin kept for outline and shadow do not press the button.
    return surfaceRect().contains(pos);
}

void DashboardToolbarButton::paintEvent(QPaintEvent *) {
    const DashboardToolbarButtonBody::State state = bodyState();
    // A change of scheme (or of a forced scheme) shows at once.
    if (state.colorScheme != m_fillScheme || m_fill->target().value<QColor>() != targetFill()) {
        // The test above looks at the animation's target, not its current value, so a running fade
        // is left alone.
        m_fill->animateTo(targetFill(), std::nullopt);
        m_fillScheme = state.colorScheme;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(contentOpacity());
    const QRectF surface = surfaceRect();
    // Everything below, the focus ring included, is drawn through this transform and shrinks
    // together about the centre of the surface.
    painter.setTransform(m_press->feedback().transform(surface));

    const SurfaceShadowStyle surfaceStyle(DashboardToolbarButtonStyle::cornerRadius,
                                          DashboardToolbarButtonBody::outlineColor(m_style),
                                          m_style.showsShadow);
    if (!m_ghost)
        surfaceStyle.paintShadows(painter, surface, state.colorScheme);
    const QPainterPath shape = surfaceStyle.shape().path(surface);
    painter.fillPath(shape, m_fill->value().value<QColor>());

    // The clip keeps the label inside the rounded shape if the widget is narrower than its hint.
    // It has to be lifted before the outline and the focus ring, which lie outside the shape.
    painter.save();
    painter.setClipPath(shape);
    const QColor color = labelColor().resolved(state.colorScheme);
    const QFontMetricsF metrics(font());
    const bool withIcon = hasIcon();
    const qreal textWidth = drawsTitle() ? metrics.horizontalAdvance(text()) : 0;
    const qreal labelWidth =
        (withIcon ? iconSize().width() : 0) + (withIcon && textWidth > 0 ? m_iconSpacing : 0) + textWidth;
    // With the centre at 50, a 14 wide icon, spacing 8 and a 40 wide title, the label is 62 wide
    // and starts at 19. The icon is then at 19 and the title at 41; with a trailing icon the title
    // is at 19 and the icon at 67.
    const qreal left = surface.center().x() - labelWidth / 2;
    const qreal iconX = m_iconTrailing && textWidth > 0 ? left + textWidth + m_iconSpacing : left;
    const qreal textX = m_iconTrailing || !withIcon ? left : left + iconSize().width() + m_iconSpacing;
    if (withIcon) {
        const QRectF iconRect(QPointF(iconX, surface.center().y() - iconSize().height() / 2.0),
                              QSizeF(iconSize()));
        if (!m_glyph.isEmpty())
            TintedGlyph::paint(painter, iconRect, m_glyph, color);
        else
            painter.drawPixmap(iconRect.topLeft(),
                               tintedIcon(icon(), iconSize(), devicePixelRatioF(), color));
    }
    if (textWidth > 0) {
        painter.setPen(color);
        painter.setFont(font());
        // The extra unit of width keeps rounding from cutting the last letter.
        painter.drawText(QRectF(textX, surface.top(), textWidth + 1, surface.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    painter.restore();

    if (!m_ghost)
        surfaceStyle.paintOutline(painter, surface, state.colorScheme);
    if (hasFocus() && m_showsFocusRing)
        paintFocusRing(painter, surface, state.colorScheme);
}

void DashboardToolbarButton::paintFocusRing(QPainter &painter, const QRectF &surface,
                                            ColorScheme scheme) const {
    // A stroke centred on the enlarged rectangle has its inner edge 0.5 outside the surface. The
    // radius grows by the same reach, so the ring's corners stay parallel to the button's.
    const qreal reach = KeyboardFocusRing::lineWidth / 2 + 0.5;
    KeyboardFocusRing::paint(painter, surface.adjusted(-reach, -reach, reach, reach),
                             DashboardToolbarButtonStyle::cornerRadius + reach, scheme);
}

void DashboardToolbarButton::focusInEvent(QFocusEvent *event) {
    // The flag is not cleared when focus leaves: paintEvent() also tests hasFocus(), and the old
    // value feeds the next decision.
    m_showsFocusRing = KeyboardFocusRing::showsAfter(event->reason(), m_showsFocusRing);
    QAbstractButton::focusInEvent(event);
}

void DashboardToolbarButton::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DashboardToolbarButton::leaveEvent(QEvent *event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void DashboardToolbarButton::changeEvent(QEvent *event) {
    // An enabled change yields no transition, so the fill jumps to its new colour even if the
    // hover changed too.
    if (event->type() == QEvent::EnabledChange)
        refreshFill();
    // sizeHint() measures the title with the current font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}
