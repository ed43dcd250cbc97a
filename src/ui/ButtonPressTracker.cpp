/*
 * Watches a button through its signals and an event filter and passes its state to the press
 * feedback. The filter sees an event before the button handles it, so the input source is already
 * recorded when the pressed signal runs refresh().
 */
#include "ui/ButtonPressTracker.h"

#include "ui/ThemeEnvironment.h"

#include <QAbstractButton>
#include <QEvent>

ButtonPressTracker::ButtonPressTracker(QAbstractButton *button, bool animated)
    : QObject(button)
    , m_button(button)
    , m_feedback(new ButtonPressFeedbackModifier(this))
    , m_animated(animated) {
    button->installEventFilter(this);
    connect(button, &QAbstractButton::pressed, this, &ButtonPressTracker::refresh);
    connect(button, &QAbstractButton::released, this, &ButtonPressTracker::refresh);
    connect(m_feedback, &ButtonPressFeedbackModifier::changed, button, qOverload<>(&QWidget::update));
}

void ButtonPressTracker::refresh() {
    m_feedback->update({.isPressed = m_button->isDown(),
                        .isEnabled = m_button->isEnabled(),
                        .reduceMotion = ThemeEnvironment::shared().reduceMotion(),
                        .isKeyEvent = m_keyboard},
                       m_animated);
}

bool ButtonPressTracker::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_button) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt delivers the second press of a double click as this event, not as another
        // MouseButtonPress.
        case QEvent::MouseButtonDblClick:
            m_keyboard = false;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            m_keyboard = true;
            break;
        case QEvent::EnabledChange:
            // The event arrives after the change, so isEnabled() already gives the new value.
            refresh();
            break;
        default:
            break;
        }
    }
    // The filter only observes; the button still gets the event.
    return QObject::eventFilter(watched, event);
}
