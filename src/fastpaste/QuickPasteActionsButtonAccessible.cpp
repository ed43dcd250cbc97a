/*
 * Presents the actions button as a pop-up button whose single child, while a menu is open, is that
 * menu. The child methods each ask openMenu() afresh, so they agree with one another only as long
 * as the menu stays open between the calls.
 */
#include "fastpaste/QuickPasteActionsButtonAccessible.h"

#include "fastpaste/QuickPasteActionsButton.h"

#include <QMenu>

QuickPasteActionsButtonAccessible::QuickPasteActionsButtonAccessible(QuickPasteActionsButton *button)
    : ButtonAccessible(button, QAccessible::Button) {}

QuickPasteActionsButton *QuickPasteActionsButtonAccessible::actionsButton() const {
    // The cast holds because the constructor accepts no other kind of button.
    return static_cast<QuickPasteActionsButton *>(button());
}

QAccessible::State QuickPasteActionsButtonAccessible::state() const {
    QAccessible::State state = ButtonAccessible::state();
    // Set whether or not a menu is open: it says that the button can open one.
    state.hasPopup = true;
    return state;
}

int QuickPasteActionsButtonAccessible::childCount() const {
    return actionsButton()->openMenu() ? 1 : 0;
}

QAccessibleInterface *QuickPasteActionsButtonAccessible::child(int index) const {
    QMenu *menu = actionsButton()->openMenu();
    // An index other than 0, or a closed menu, gives null, in step with childCount().
    return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
}

int QuickPasteActionsButtonAccessible::indexOfChild(const QAccessibleInterface *child) const {
    QMenu *menu = actionsButton()->openMenu();
    // Compared by the underlying object, so any interface of the open menu matches; a closed menu
    // still awaiting deletion gives -1.
    return child && menu && child->object() == menu ? 0 : -1;
}
