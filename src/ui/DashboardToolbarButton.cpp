#include "ui/DashboardToolbarButton.h"

#include "ui/ButtonPressTracker.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"

#include <QEnterEvent>
#include <QFontMetricsF>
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
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    return pixmap;
}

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
    m_lastHoverState = {false, false, false, isEnabled()};
    m_fillScheme = ThemeEnvironment::shared().colorScheme(this);
    m_fill->animateTo(targetFill(), std::nullopt);
}

void DashboardToolbarButton::setButtonStyle(const DashboardToolbarButtonStyle &style) {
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
    return DashboardToolbarButtonBody::fillColor(m_style, state).resolved(state.colorScheme);
}

void DashboardToolbarButton::refreshFill() {
    const ButtonHoverFeedbackModifier::State state{m_hovered, isDown(), false, isEnabled()};
    const auto transition = ButtonHoverFeedbackModifier::transition(
        m_lastHoverState, state, ThemeEnvironment::shared().reduceMotion());
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    if (scheme != m_fillScheme) {
        // The scheme changed since the fill was last chosen: start from the old state's fill in
        // the new scheme rather than fading from a colour of the other scheme.
        const ButtonHoverFeedbackModifier::State &last = m_lastHoverState;
        m_fill->animateTo(DashboardToolbarButtonBody::fillColor(
                              m_style, {last.isEnabled, last.isPressed, last.isHovered, scheme})
                              .resolved(scheme),
                          std::nullopt);
        m_fillScheme = scheme;
    }
    m_lastHoverState = state;
    m_fill->animateTo(targetFill(), transition);
    update();
}

void DashboardToolbarButton::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    refreshFill();
}

QRectF DashboardToolbarButton::surfaceRect() const {
    return QRectF(rect()).marginsRemoved(ShapeSurfaceShadowStyle::outsets(m_style.showsShadow).toMarginsF());
}

QSize DashboardToolbarButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = 0;
    qreal height = metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width();
        height = std::max<qreal>(height, iconSize().height());
    }
    if (!text().isEmpty())
        width += (icon().isNull() ? 0 : iconTextSpacing) + metrics.horizontalAdvance(text());
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(m_style.showsShadow);
    return QSize(int(std::ceil(width + 2 * m_style.horizontalPadding)) + outsets.left() + outsets.right(),
                 int(std::ceil(height + 2 * DashboardToolbarButtonStyle::verticalPadding)) + outsets.top() +
                     outsets.bottom());
}

bool DashboardToolbarButton::hitButton(const QPoint &pos) const {
    return surfaceRect().contains(pos);
}

void DashboardToolbarButton::paintEvent(QPaintEvent *) {
    const DashboardToolbarButtonBody::State state = bodyState();
    // A change of scheme (or of a forced scheme) shows at once.
    if (state.colorScheme != m_fillScheme || m_fill->target().value<QColor>() != targetFill()) {
        m_fill->animateTo(targetFill(), std::nullopt);
        m_fillScheme = state.colorScheme;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF surface = surfaceRect();
    painter.setTransform(m_press->feedback().transform(surface));

    const SurfaceShadowStyle surfaceStyle(DashboardToolbarButtonStyle::cornerRadius,
                                          DashboardToolbarButtonBody::outlineColor(m_style),
                                          m_style.showsShadow);
    surfaceStyle.paintShadows(painter, surface, state.colorScheme);
    const QPainterPath shape = surfaceStyle.shape().path(surface);
    painter.fillPath(shape, m_fill->value().value<QColor>());

    painter.save();
    painter.setClipPath(shape);
    const QColor labelColor = DashboardToolbarButtonBody::labelColor(m_style).resolved(state.colorScheme);
    const QFontMetricsF metrics(font());
    const bool hasIcon = !icon().isNull();
    const qreal textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const qreal labelWidth =
        (hasIcon ? iconSize().width() : 0) + (hasIcon && textWidth > 0 ? iconTextSpacing : 0) + textWidth;
    qreal x = surface.center().x() - labelWidth / 2;
    if (hasIcon) {
        const QPixmap glyph = tintedIcon(icon(), iconSize(), devicePixelRatioF(), labelColor);
        painter.drawPixmap(QPointF(x, surface.center().y() - iconSize().height() / 2.0), glyph);
        x += iconSize().width() + iconTextSpacing;
    }
    if (textWidth > 0) {
        painter.setPen(labelColor);
        painter.setFont(font());
        painter.drawText(QRectF(x, surface.top(), textWidth + 1, surface.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    painter.restore();

    surfaceStyle.paintOutline(painter, surface, state.colorScheme);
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
    if (event->type() == QEvent::EnabledChange)
        refreshFill();
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}
