/*
 * Filters the application's key events down to an exact Ctrl+C meant for one active window, and
 * runs a copy action in place of the usual handling. eventFilter does the cheap checks,
 * resolveAction finds the action, and decide chooses between passing, swallowing and running. The
 * shortcut check and the key press go through the same decision, but only the key press runs the
 * action.
 */
#include "dashboard/HoveredCardCopyHandler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

HoveredCardCopyHandler::HoveredCardCopyHandler(QWidget *window, ActionProvider actionProvider,
                                               QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_provider(std::move(actionProvider)) {
    // Installed on the application, the filter sees events for every object in it, which is why
    // belongsToWindow has to narrow them down.
    qApp->installEventFilter(this);
}

HoveredCardCopyHandler::~HoveredCardCopyHandler() {
    qApp->removeEventFilter(this);
}

bool HoveredCardCopyHandler::isCopyChord(const QKeyEvent &event) {
    constexpr Qt::KeyboardModifiers chordKeys =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // key() names the key as unshifted, upper-case Latin letters: Caps Lock leaves it alone.
    return (event.modifiers() & chordKeys) == Qt::ControlModifier && event.key() == Qt::Key_C;
}

bool HoveredCardCopyHandler::hasTextSelection(const QWidget *focus) {
    if (const auto *line = qobject_cast<const QLineEdit *>(focus))
        return line->hasSelectedText();
    if (const auto *text = qobject_cast<const QTextEdit *>(focus))
        return text->textCursor().hasSelection();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focus))
        return plain->textCursor().hasSelection();
    if (const auto *label = qobject_cast<const QLabel *>(focus))
        return label->hasSelectedText();
    return false;
}

HoveredCardCopyHandler::Outcome HoveredCardCopyHandler::decide(const QKeyEvent &event, const QWidget *focus,
                                                               bool hasAction) {
    // Selected text wins over the card: the event passes and the focused widget does its own copy.
    if (!hasAction || !isCopyChord(event) || hasTextSelection(focus))
        return Outcome::pass;
    // Holding the keys down copies once; the repeats are still consumed so that nothing else acts
    // on them.
    return event.isAutoRepeat() ? Outcome::swallow : Outcome::run;
}

bool HoveredCardCopyHandler::belongsToWindow(QObject *receiver) const {
    // The QPointer becomes null when the window is destroyed, while this filter may live on.
    if (!m_window)
        return false;
    // Key events reach the filter for the native window as well as for widgets, so either kind of
    // receiver counts as the window's.
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window() == m_window;
    if (receiver->isWindowType())
        return receiver == m_window->windowHandle();
    return false;
}

HoveredCardCopyHandler::Action HoveredCardCopyHandler::resolveAction() const {
    if (m_provider) {
        // A provider that returns an empty action falls through to the fixed one.
        if (Action action = m_provider())
            return action;
    }
    return m_action;
}

bool HoveredCardCopyHandler::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Cheap tests first: most keys are not the chord.
    if (!isCopyChord(*key) || !m_window || !m_window->isActiveWindow() || !belongsToWindow(watched))
        return false;
    // The local copy keeps the callable alive while it runs, even if it replaces the provider or
    // the fixed action.
    const Action action = resolveAction();
    const Outcome outcome = decide(*key, m_window->focusWidget(), bool(action));
    if (outcome == Outcome::pass)
        return false;
    // Accepting the shortcut check keeps the window's own Ctrl+C shortcuts from running; the key
    // press that follows is where the action runs.
    event->accept();
    if (type == QEvent::KeyPress && outcome == Outcome::run) {
        ++m_runs;
        action();
    }
    return true;
}
