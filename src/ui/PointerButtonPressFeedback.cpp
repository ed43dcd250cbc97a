/*
 * Follows the left mouse button on a widget through an event filter and keeps a pressed state for
 * drawing it. Presses, moves and releases end in setPressed(), which hands the state through
 * refresh() to the feedback modifier; the modifier's changed signal repaints the widget. The
 * filter only observes, so the button still receives each event. The object is a child of its
 * widget, and of() finds it again by object name.
 */
#include "ui/PointerButtonPressFeedback.h"

#include "ui/ThemeEnvironment.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QWidget>

namespace {

const char feedbackName[] = "kestrova-pointer-press-feedback";

} // namespace

PointerButtonPressFeedback::PointerButtonPressFeedback(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
    , m_feedback(new ButtonPressFeedbackModifier(this)) {
    setObjectName(QLatin1String(feedbackName));
    widget->installEventFilter(this);
    connect(m_feedback, &ButtonPressFeedbackModifier::changed, widget, qOverload<>(&QWidget::update));
}

PointerButtonPressFeedback *PointerButtonPressFeedback::of(const QWidget *widget) {
    return widget ? widget->findChild<PointerButtonPressFeedback *>(QLatin1String(feedbackName),
                                                                    Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool PointerButtonPressFeedback::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click, so without this case that
    // press would show nothing.
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_origin = mouse->globalPosition();
            setPressed(true);
        }
        break;
    }
    case QEvent::MouseMove:
        // A distance of exactly 10, such as 6 across and 8 down, still counts as pressed. Coming
        // back does not restore the press, since only a new button press sets it.
        if (m_pressed &&
            QLineF(m_origin, static_cast<QMouseEvent *>(event)->globalPosition()).length() > maximumDistance)
            setPressed(false);
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            setPressed(false);
        break;
    case QEvent::Paint:
    case QEvent::Enter:
    case QEvent::Leave:
        // A pop-up (a button's menu) takes the release for itself: a press whose button is no
        // longer held has ended.
        if (m_pressed && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
            setPressed(false);
        break;
    case QEvent::EnabledChange:
    case QEvent::Hide:
        if (!m_widget->isEnabled() || event->type() == QEvent::Hide)
            setPressed(false);
        // Needed even after setPressed(): a widget that is enabled again has no press to end, but
        // the modifier must learn its new state.
        refresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PointerButtonPressFeedback::setPressed(bool pressed) {
    m_pressed = pressed;
    refresh();
}

void PointerButtonPressFeedback::refresh() {
    m_feedback->update({.isPressed = m_pressed,
                        .isEnabled = m_widget->isEnabled(),
                        .reduceMotion = ThemeEnvironment::shared().reduceMotion(),
                        .isKeyEvent = false});
}
