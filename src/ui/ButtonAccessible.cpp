/*
 * Presents a QAbstractButton to assistive technologies by adding to what QAccessibleWidget
 * reports: the button's text as a fallback name, its checked and pressed states, and press and
 * toggle actions. canAct() governs both what actionNames() adds and what doAction() carries out,
 * and both actions end in the same click().
 */
#include "ui/ButtonAccessible.h"

#include <QAbstractButton>

ButtonAccessible::ButtonAccessible(QAbstractButton *button, QAccessible::Role role, Checked checked)
    : QAccessibleWidget(button, role)
    , m_checked(checked) {}

QAbstractButton *ButtonAccessible::button() const {
    // The cast holds because the constructor takes nothing but a QAbstractButton.
    return static_cast<QAbstractButton *>(widget());
}

QString ButtonAccessible::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty())
        text = button()->text();
    return text;
}

QAccessible::State ButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (button()->isCheckable()) {
        state.checkable = true;
        state.checked = button()->isChecked();
        if (m_checked == Checked::checkedAndSelected) {
            state.selectable = true;
            state.selected = button()->isChecked();
        }
    }
    if (button()->isDown())
        state.pressed = true;
    return state;
}

bool ButtonAccessible::canAct() const {
    return button()->isEnabled() && button()->isVisible();
}

QStringList ButtonAccessible::actionNames() const {
    QStringList names;
    if (canAct()) {
        names << pressAction();
        if (button()->isCheckable())
            names << toggleAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void ButtonAccessible::doAction(const QString &actionName) {
    if (actionName != pressAction() && actionName != toggleAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // Tested again here, since the button may have been disabled or hidden after its actions were
    // listed. A toggle on a button that isn't checkable does nothing.
    if (canAct() && (actionName == pressAction() || button()->isCheckable()))
        button()->click();
}
