#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// A button the application draws itself, as assistive technologies meet it. Its actions are its
// click, the one path a mouse click or the space bar takes too, so whatever the click decides
// (writing a setting, refusing a change, leaving the state to its owner) happens alike; a button
// whose state follows its owner is never checked behind the owner's back. The actions are offered
// only while the button is enabled and on screen, so an action that cannot run is not offered.
class ButtonAccessible : public QAccessibleWidget {
public:
    // How the checked state reads: as checked, or for one choice of several as checked and
    // selected.
    enum class Checked { checked, checkedAndSelected };

    ButtonAccessible(QAbstractButton *button, QAccessible::Role role, Checked checked = Checked::checked);

    // The accessible name, else the button's text.
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

protected:
    QAbstractButton *button() const;

private:
    bool canAct() const;

    Checked m_checked;
};
