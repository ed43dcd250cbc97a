/*
 * Turns a button's press inputs into a scale factor and a painter transform. update() takes the
 * target and the duration from the static functions and hands both to a single FeedbackAnimation.
 * Its valueChanged is passed on as changed(), after which the owner repaints and reads the moving
 * scale back.
 */
#include "ui/ButtonPressFeedbackModifier.h"

qreal ButtonPressFeedbackModifier::scale(const Inputs &inputs) {
    if (inputs.isKeyEvent)
        return 1.0;
    return inputs.isEnabled && inputs.isPressed && !inputs.reduceMotion ? pressedScale : 1.0;
}

std::optional<FeedbackTiming::Duration> ButtonPressFeedbackModifier::animation(bool reduceMotion) {
    if (reduceMotion)
        return std::nullopt;
    return FeedbackTiming::press;
}

QTransform ButtonPressFeedbackModifier::transform(const QRectF &rect, qreal scale) {
    if (scale == 1.0)
        return {};
    const QPointF centre = rect.center();
    // QTransform applies the leftmost factor first: centre to origin, scale, then back. At 0.97 a
    // rectangle from 0 to 100 is drawn from 1.5 to 98.5.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(scale, scale) *
           QTransform::fromTranslate(centre.x(), centre.y());
}

ButtonPressFeedbackModifier::ButtonPressFeedbackModifier(QObject *parent)
    : QObject(parent)
    , m_scale(new FeedbackAnimation(1.0, this)) {
    connect(m_scale, &FeedbackAnimation::valueChanged, this, &ButtonPressFeedbackModifier::changed);
}

void ButtonPressFeedbackModifier::update(const Inputs &inputs, bool animated) {
    m_scale->animateTo(scale(inputs), animated ? animation(inputs.reduceMotion) : std::nullopt);
}

qreal ButtonPressFeedbackModifier::currentScale() const {
    return m_scale->value().toReal();
}

qreal ButtonPressFeedbackModifier::targetScale() const {
    return m_scale->target().toReal();
}
