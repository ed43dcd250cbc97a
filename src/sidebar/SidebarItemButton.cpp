/*
 * Paints a sidebar row by hand and animates what changes under the pointer. The setters store a
 * value and ask for a repaint; paintEvent() reads them all and draws background, focus ring, icon,
 * count and title in that order. Two animations hold the hover state as levels from 0 to 1: one
 * fades the background, the other trades the count for the menu button. The menu button is a real
 * child widget, so its place, visibility and opacity are kept in step separately, by
 * placeMenuButton() and showMenuLevel().
 */
#include "sidebar/SidebarItemButton.h"

#include "sidebar/SidebarItemButtonAccessible.h"
#include "sidebar/SidebarRowAppearance.h"
#include "ui/ButtonHoverFeedbackModifier.h"
#include "ui/FeedbackAnimation.h"
#include "ui/KeyboardFocusRing.h"
#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 12;
constexpr int spacing = 8;
constexpr qreal cornerRadius = 8;
} // namespace

SidebarItemButton::SidebarItemButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_hoverFill(new FeedbackAnimation(0.0, this))
    , m_menuReveal(new FeedbackAnimation(0.0, this)) {
    SidebarItemButtonAccessible::install();
    connect(m_hoverFill, &FeedbackAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Each step must touch both halves of the cross-fade: the child's opacity, and the badge,
    // which the row paints itself.
    connect(m_menuReveal, &FeedbackAnimation::valueChanged, this, [this] {
        showMenuLevel();
        update();
    });
    setText(title);
    setFixedHeight(SidebarRowAppearance::rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    PointingCursorModifier::apply(this);
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::Medium);
    setFont(titleFont);
}

void SidebarItemButton::setGlyph(const QString &glyphName) {
    m_glyph = glyphName;
    update();
}

void SidebarItemButton::setApplicationIcon(const std::optional<QIcon> &icon) {
    // The first test makes both sides set or both empty, so the icon behind m_appIcon is read only
    // when there is one. Copies of one QIcon share a cache key, so setting the same icon again
    // costs no repaint.
    if (icon.has_value() == m_appIcon.has_value() && (!icon || icon->cacheKey() == m_appIcon->cacheKey()))
        return;
    m_appIcon = icon;
    update();
}

void SidebarItemButton::setDotColor(const std::optional<QColor> &color) {
    m_dot = color;
    update();
}

void SidebarItemButton::setCount(std::optional<qint64> count) {
    if (count == m_count)
        return;
    m_count = count;
    // The menu button is centred on the digits, so going from 9 to 10 moves it.
    placeMenuButton();
    update();
    // The count is part of the row's accessible name, so a new count is announced as a new name.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void SidebarItemButton::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
    // This state marks which flag changed, not its new value; the value is read from the
    // accessible's state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SidebarItemButton::setDropTargeted(bool targeted) {
    m_dropTargeted = targeted;
    update();
}

// Replaces the menu button, or removes it when the factory is empty, which also makes the row no
// longer editable. The factory receives the row as parent, so the button is expected to belong to
// it.
void SidebarItemButton::setMenuButton(const MenuButtonFactory &factory) {
    delete m_menuButton;
    m_menuButton = factory ? factory(this) : nullptr;
    if (m_menuButton) {
        // The new button takes the current fade level at once; on an unhovered row at rest that
        // hides it.
        showMenuLevel();
        placeMenuButton();
    }
}

qreal SidebarItemButton::hoverLevel() const {
    return m_hoverFill->value().toReal();
}

qreal SidebarItemButton::menuLevel() const {
    return m_menuReveal->value().toReal();
}

bool SidebarItemButton::isAnimating() const {
    return m_hoverFill->isRunning() || m_menuReveal->isRunning();
}

// Brings the child in line with the fade level: hidden at 0, drawn through an opacity effect in
// between, plain at 1.
void SidebarItemButton::showMenuLevel() {
    if (!m_menuButton)
        return;
    const qreal level = menuLevel();
    // Unhovered, the menu button can be neither clicked nor reached by assistive technologies,
    // even while it is still fading out.
    m_menuButton->setAttribute(Qt::WA_TransparentForMouseEvents, !m_hovered);
    m_menuButton->setVisible(level > 0);
    // An opacity effect only while the fade runs: at rest the button paints as itself.
    if (level > 0 && level < 1) {
        // The effect made at the first step is reused for the rest of the fade, and only its
        // opacity moves.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_menuButton->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_menuButton);
            m_menuButton->setGraphicsEffect(effect);
        }
        effect->setOpacity(level);
    } else if (m_menuButton->graphicsEffect()) {
        // Setting a null effect also deletes the old one, as the widget owns it.
        m_menuButton->setGraphicsEffect(nullptr);
    }
}

QSize SidebarItemButton::sizeHint() const {
    return QSize(200, SidebarRowAppearance::rowHeight);
}

// Starts both fades towards the new state. Repeated calls with the same state return early, so a
// running fade isn't restarted.
void SidebarItemButton::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    // Set before showMenuLevel() below, which reads it to decide whether the button takes clicks.
    m_hovered = hovered;
    const bool reduceMotion = ThemeEnvironment::shared().reduceMotion();
    m_hoverFill->animateTo(hovered ? 1.0 : 0.0,
                           ButtonHoverFeedbackModifier::transition(
                               {.isHovered = !hovered, .isEnabled = isEnabled()},
                               {.isHovered = hovered, .isEnabled = isEnabled()}, reduceMotion));
    // The badge and the menu button cross-fade on the same curve, enabled or not.
    m_menuReveal->animateTo(hovered ? 1.0 : 0.0,
                            ButtonHoverFeedbackModifier::transition({.isHovered = !hovered},
                                                                    {.isHovered = hovered}, reduceMotion));
    // Called directly because the button must stop or start taking clicks now, not at the first
    // animation step.
    showMenuLevel();
    update();
}

void SidebarItemButton::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void SidebarItemButton::leaveEvent(QEvent *event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void SidebarItemButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The button's place depends on both width() and height(), so it is worked out again after
    // each resize.
    placeMenuButton();
}

void SidebarItemButton::focusInEvent(QFocusEvent *event) {
    // The old flag is passed in as well, so the answer can depend on it and not on the focus
    // reason alone.
    m_showsFocusRing = KeyboardFocusRing::showsAfter(event->reason(), m_showsFocusRing);
    QAbstractButton::focusInEvent(event);
}

// Positions the button by the width of the count text. In a row 200 wide with digits 14 wide, the
// centre is 200 - 12 - 7 = 181, so a button 22 wide starts at x = 170. Without a count, the width
// of "0" is used.
void SidebarItemButton::placeMenuButton() {
    if (!m_menuButton)
        return;
    // Centred over the visible digits of the right-aligned count.
    const qreal measured = QFontMetricsF(SidebarRowAppearance::countFont())
                               .horizontalAdvance(QString::number(m_count.value_or(0)));
    const int badge = SidebarRowAppearance::countBadgeWidth(measured);
    // The button is held within the badge width, the same width paintEvent() reserves, so it stays
    // clear of the title.
    const QSize size = m_menuButton->sizeHint().boundedTo(QSize(badge, 24));
    const qreal centreX = width() - horizontalPadding - measured / 2;
    m_menuButton->setGeometry(int(std::lround(centreX - size.width() / 2.0)), (height() - size.height()) / 2,
                              size.width(), size.height());
}

void SidebarItemButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    // A change of selection replaces the background at once; hover fades in and out.
    if (m_selected || m_dropTargeted) {
        // Selection and drop highlight share this branch and paint at full strength, whatever the
        // hover level.
        painter.fillPath(shape, SidebarRowAppearance::background(m_selected, true).resolved(scheme));
    } else if (const qreal level = hoverLevel(); level > 0) {
        painter.fillPath(shape,
                         SidebarRowAppearance::background(false, true).withOpacity(level).resolved(scheme));
    }
    if (m_dropTargeted) {
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme), 1.5));
        painter.drawPath(shape);
    }
    if (hasFocus() && m_showsFocusRing) {
        // Moving the ring in by half its line width keeps the whole stroke inside the row, where
        // it isn't clipped. The radius shrinks by the same amount to keep the corners concentric.
        const qreal inset = KeyboardFocusRing::lineWidth / 2;
        KeyboardFocusRing::paint(painter, bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset,
                                 scheme);
    }
    const QColor foreground = SidebarRowAppearance::foreground(m_selected).resolved(scheme);

    // Press feedback: the label shrinks a little about its centre.
    if (isDown()) {
        // Moves the centre to the origin, scales, and moves it back, so the label shrinks in
        // place. The background and ring are already drawn and keep their size.
        painter.translate(bounds.center());
        painter.scale(0.97, 0.97);
        painter.translate(-bounds.center());
    }

    const int size = SidebarRowAppearance::iconSize;
    const QRectF iconRect(horizontalPadding, (height() - size) / 2.0, size, size);
    // The Dot and ApplicationIcon cases dereference their optional, so iconChoice() must pick them
    // only when told that the value is set.
    switch (SidebarRowAppearance::iconChoice(m_dot.has_value(), m_appIcon.has_value())) {
    case SidebarRowAppearance::Icon::Dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dot);
        painter.drawEllipse(iconRect.center(), 4, 4);
        break;
    case SidebarRowAppearance::Icon::ApplicationIcon:
        m_appIcon->paint(&painter, iconRect.toAlignedRect());
        break;
    case SidebarRowAppearance::Icon::Glyph:
        TintedGlyph::paint(painter, iconRect,
                           m_glyph.isEmpty() ? SidebarRowAppearance::fallbackGlyph() : m_glyph, foreground);
        break;
    }

    qreal right = width() - horizontalPadding;
    // An editable row reserves the badge's space even without a count, because the menu button
    // appears there.
    if (m_count || isEditable()) {
        const QString countText = QString::number(m_count.value_or(0));
        const QFont countFont = SidebarRowAppearance::countFont();
        const qreal measured = QFontMetricsF(countFont).horizontalAdvance(countText);
        // Rounded up so that a fractional text width still fits its rectangle.
        const int badge =
            isEditable() ? SidebarRowAppearance::countBadgeWidth(measured) : int(std::ceil(measured));
        // On editable rows the badge fades out as the menu button fades in.
        const qreal badgeOpacity = isEditable() ? 1 - menuLevel() : 1;
        // The painter state is saved around the badge so that its opacity and font don't carry
        // over to the title.
        if (m_count && badgeOpacity > 0) {
            painter.save();
            painter.setOpacity(badgeOpacity);
            painter.setFont(countFont);
            painter.setPen(foreground);
            painter.drawText(QRectF(right - badge, 0, badge, height()), Qt::AlignRight | Qt::AlignVCenter,
                             countText);
            painter.restore();
        }
        // In a plain row 240 wide with a count 14.3 wide, the title must end at 228 - 15 - 8 =
        // 205.
        right -= badge + spacing;
    }
    // QRectF::right() is left plus width, without the missing pixel of QRect, so the gap is
    // exactly `spacing`.
    const qreal left = iconRect.right() + spacing;
    painter.setFont(font());
    painter.setPen(foreground);
    // In a very narrow row the space left can be negative, so it is held at 0 for the elision.
    const QString title =
        QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, std::max<qreal>(0, right - left));
    painter.drawText(QRectF(left, 0, right - left, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}
