#pragma once

#include "ui/ButtonPressFeedbackModifier.h"

#include <QObject>

class QAbstractButton;

// Feeds a button's own pressed state into its press feedback and repaints it as the drawn scale
// moves. It remembers whether the latest press came from the mouse or from the keyboard (a key or
// a shortcut), since only mouse presses shrink the button. Without animation the drawn scale
// follows the pressed state at once.
class ButtonPressTracker : public QObject {
    Q_OBJECT
public:
    explicit ButtonPressTracker(QAbstractButton *button, bool animated = true);

    const ButtonPressFeedbackModifier &feedback() const { return *m_feedback; }
    bool isKeyboardPress() const { return m_keyboard; }
    // Re-reads the button's state (its enabled state, the reduce-motion setting).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *m_button;
    ButtonPressFeedbackModifier *m_feedback;
    bool m_keyboard = false;
    bool m_animated;
};
