#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

// Ctrl+C over a card copies that card without a click, and with the details pane open copies the
// pane's item. An application event filter watches the key presses of one window (and the
// shortcut check that precedes them, so a Ctrl+C action or shortcut of the window does not run as
// well); when the window is active, the chord is exactly Ctrl+C, an action resolves and the
// focused text field, text view or selectable label has no selected text, it runs the action once
// and swallows the key (automatic repeats are swallowed without running). Everything else passes
// untouched, so selected text is still copied the ordinary way. Main thread only.
class HoveredCardCopyHandler : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    // Asked at each Ctrl+C for the action to run; none lets the key pass.
    using ActionProvider = std::function<Action()>;

    enum class Outcome { pass, swallow, run };

    HoveredCardCopyHandler(QWidget *window, ActionProvider actionProvider, QObject *parent = nullptr);
    ~HoveredCardCopyHandler() override;

    // A fixed action, used when the provider gives none (the dashboard leaves it empty).
    void setAction(Action action) { m_action = std::move(action); }
    void setActionProvider(ActionProvider provider) { m_provider = std::move(provider); }

    // Exactly Ctrl among Shift, Ctrl, Alt and Meta (the keypad flag ignored) with the C key,
    // whatever Caps Lock says.
    static bool isCopyChord(const QKeyEvent &event);
    // Whether the focused widget is a text field, text view or selectable label with selected text.
    static bool hasTextSelection(const QWidget *focus);
    // What a key event of the window comes to, given the current focus and action.
    static Outcome decide(const QKeyEvent &event, const QWidget *focus, bool hasAction);

    // Actions run since construction (tests).
    int runCount() const { return m_runs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongsToWindow(QObject *receiver) const;
    Action resolveAction() const;

    QPointer<QWidget> m_window;
    ActionProvider m_provider;
    Action m_action;
    int m_runs = 0;
};
