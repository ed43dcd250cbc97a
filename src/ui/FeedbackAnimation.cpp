/*
 * Moves one painted value to its target by a jump or by a QVariantAnimation. Both routes end in
 * setValue(), which signals real changes only, so a listener just repaints on valueChanged().
 */
#include "ui/FeedbackAnimation.h"

#include <QPointF>
#include <QVariantAnimation>

QEasingCurve FeedbackTiming::curve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.23, 1.0), QPointF(0.32, 1.0), QPointF(1.0, 1.0));
    return curve;
}

FeedbackAnimation::FeedbackAnimation(const QVariant &initial, QObject *parent)
    : QObject(parent)
    , m_value(initial)
    , m_target(initial)
    , m_animation(new QVariantAnimation(this)) {
    m_animation->setEasingCurve(FeedbackTiming::curve());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setValue(v); });
}

FeedbackAnimation::~FeedbackAnimation() = default;

bool FeedbackAnimation::isRunning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void FeedbackAnimation::animateTo(const QVariant &target, std::optional<FeedbackTiming::Duration> duration) {
    // Tested against the target, not the current value, so repeated calls during a move neither
    // restart it nor alter lastTransition().
    if (target == m_target)
        return;
    m_target = target;
    m_lastTransition = duration;
    m_animation->stop();
    if (!duration || duration->count() <= 0 || m_value == target) {
        setValue(target);
        return;
    }
    // Starting from the current value keeps a reversal smooth: a scale going from 1 to 0.9 and
    // turned back at 0.95 continues from 0.95.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->setDuration(int(duration->count()));
    m_animation->start();
}

void FeedbackAnimation::setValue(const QVariant &value) {
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged();
}
