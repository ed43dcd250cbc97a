/*
 * Describes the membership box to Qt's accessibility layer and accepts actions for it. state()
 * reads the widget on each request, so there is no second copy to keep in step, and doAction()
 * goes through click(), so an action follows the same signal path as the mouse.
 */
#include "cards/CollectionMembershipCheckboxAccessible.h"

#include "cards/CollectionMembershipCheckbox.h"
#include "ui/AccessibleFactory.h"

CollectionMembershipCheckboxAccessible::CollectionMembershipCheckboxAccessible(
    CollectionMembershipCheckbox *box)
    : QAccessibleWidget(box, QAccessible::CheckBox) {}

void CollectionMembershipCheckboxAccessible::install() {
    AccessibleFactory::install<CollectionMembershipCheckbox, CollectionMembershipCheckboxAccessible>();
}

CollectionMembershipCheckbox *CollectionMembershipCheckboxAccessible::box() const {
    // The cast holds because the constructor accepts no other widget type.
    return static_cast<CollectionMembershipCheckbox *>(widget());
}

QAccessible::State CollectionMembershipCheckboxAccessible::state() const {
    // The base class supplies the general flags, such as focus; just the check-related ones are
    // set here.
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = box()->state() == CollectionMembershipState::all;
    state.checkStateMixed = box()->state() == CollectionMembershipState::some;
    return state;
}

QStringList CollectionMembershipCheckboxAccessible::actionNames() const {
    return {toggleAction(), pressAction()};
}

void CollectionMembershipCheckboxAccessible::doAction(const QString &actionName) {
    if (!box()->isEnabled())
        return;
    if (actionName == toggleAction() || actionName == pressAction())
        box()->click();
}
