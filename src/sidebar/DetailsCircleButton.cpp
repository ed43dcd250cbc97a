/*
 * Paints a round button by hand and limits clicks to the same circle. Setters and hover events
 * only store a value and ask for a repaint; paintEvent() then reads the whole state and resolves
 * the colours for the current scheme. A pin look takes the place of the stored glyph until it is
 * cleared or destroyed.
 */
#include "sidebar/DetailsCircleButton.h"

#include "ui/PinToggleAnimation.h"
#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QPainter>

DetailsCircleButton::DetailsCircleButton(const QString &glyph, int glyphSize, QWidget *parent)
    : PressFeedbackButton(parent)
    , m_glyph(glyph)
    , m_glyphSize(glyphSize) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_Hover);
    PointingCursorModifier::apply(this);
}

void DetailsCircleButton::setGlyph(const QString &glyph) {
    m_glyph = glyph;
    update();
}

// Null brings the stored glyph back. The old look is disconnected first, so it stops repainting
// this button and setting the same look twice leaves one connection.
void DetailsCircleButton::setPinLook(PinToggleAnimation *look) {
    if (m_pinLook)
        disconnect(m_pinLook, nullptr, this, nullptr);
    m_pinLook = look;
    if (look)
        connect(look, &PinToggleAnimation::changed, this, qOverload<>(&QWidget::update));
    update();
}

const ThemeColor &DetailsCircleButton::fillColor(bool enabled, bool pressed, bool hovered) {
    if (enabled && (pressed || hovered))
        return ThemePalette::controlPressedBackground();
    return ThemePalette::controlBackground();
}

void DetailsCircleButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    // Half a pixel in on each side keeps the 1 px outline inside the widget: the circle runs from
    // 0.5 to 31.5 and the pen covers 0 to 32.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() && isEnabled()) {
        // The shifts make the centre the fixed point; scaling alone would pull the button towards
        // its top left corner.
        painter.translate(circle.center());
        painter.scale(0.97, 0.97);
        painter.translate(-circle.center());
    }
    painter.setBrush(fillColor(isEnabled(), isDown(), m_hovered).resolved(scheme));
    painter.setPen(QPen(ThemePalette::surfaceOutline().resolved(scheme), 1));
    painter.drawEllipse(circle);
    const QRectF glyph(circle.center() - QPointF(m_glyphSize / 2.0, m_glyphSize / 2.0),
                       QSizeF(m_glyphSize, m_glyphSize));
    const QColor ink = ThemePalette::primaryText().resolved(scheme);
    if (m_pinLook)
        m_pinLook->paintButtonGlyph(painter, glyph, ink);
    else
        TintedGlyph::paint(painter, glyph, m_glyph, ink);
}

void DetailsCircleButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    PressFeedbackButton::enterEvent(event);
}

void DetailsCircleButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    PressFeedbackButton::leaveEvent(event);
}

// Compares squared distances from the centre (16, 16) with 16 * 16 = 256: the point (16, 0) gives
// 256 and hits, the corner (0, 0) gives 512 and misses.
bool DetailsCircleButton::hitButton(const QPoint &pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= diameter * diameter / 4.0;
}
