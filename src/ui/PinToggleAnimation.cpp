/*
 * Runs a number, the look, between 0 (unpinned) and 1 (pinned) and paints the button glyph from
 * it. setPinned() records the state at once, while the look jumps or follows the animation through
 * setLook(), which signals each real change. isPinned() can thus be ahead of what is painted.
 */
#include "ui/PinToggleAnimation.h"

#include "ui/ThemeEnvironment.h"
#include "ui/TintedGlyph.h"

#include <QPainter>
#include <QVariantAnimation>

QEasingCurve PinToggleAnimation::curve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

PinToggleAnimation::PinToggleAnimation(bool pinned, QObject *parent)
    : QObject(parent)
    , m_pinned(pinned)
    , m_look(pinned ? 1 : 0) {}

void PinToggleAnimation::setPinned(bool pinned, bool animated) {
    const bool changedState = pinned != m_pinned;
    m_pinned = pinned;
    const qreal target = pinned ? 1 : 0;
    // Runs even when the state is unchanged, so a call without animation also cuts short a move in
    // progress and lands on its end.
    if (!animated || ThemeEnvironment::shared().reduceMotion()) {
        if (m_animation)
            m_animation->stop();
        setLook(target);
        return;
    }
    // Already there, or on its way.
    if (!changedState)
        return;
    // Created at the first animated change, so a widget that never animates carries no animation
    // object.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setEasingCurve(curve());
        m_animation->setDuration(int(duration.count()));
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setLook(value.toReal()); });
    }
    // A toggle back midway turns round from where the look is.
    m_animation->stop();
    m_animation->setStartValue(m_look);
    m_animation->setEndValue(target);
    m_animation->start();
}

void PinToggleAnimation::setLook(qreal look) {
    if (look == m_look)
        return;
    m_look = look;
    Q_EMIT changed();
}

void PinToggleAnimation::paintButtonGlyph(QPainter &painter, const QRectF &rect, const QColor &color) const {
    // The fade multiplies the painter's own opacity. At 0.5 with a look of 0.25, "Pin" is drawn at
    // 0.375 and "Unpin" at 0.125; at either end only one glyph is drawn.
    const qreal opacity = painter.opacity();
    if (m_look < 1) {
        painter.setOpacity(opacity * (1 - m_look));
        TintedGlyph::paint(painter, rect, QStringLiteral("Pin"), color);
    }
    if (m_look > 0) {
        painter.setOpacity(opacity * m_look);
        TintedGlyph::paint(painter, rect, QStringLiteral("Unpin"), color);
    }
    painter.setOpacity(opacity);
}
