#include "cards/CollectionMembershipCheckboxAccessible.h"

#include "cards/CollectionMembershipCheckbox.h"

CollectionMembershipCheckboxAccessible::CollectionMembershipCheckboxAccessible(
    CollectionMembershipCheckbox *box)
    : QAccessibleWidget(box, QAccessible::CheckBox) {}

QAccessibleInterface *CollectionMembershipCheckboxAccessible::create(const QString &className,
                                                                     QObject *object) {
    if (className != QLatin1String("CollectionMembershipCheckbox"))
        return nullptr;
    auto *box = qobject_cast<CollectionMembershipCheckbox *>(object);
    return box ? new CollectionMembershipCheckboxAccessible(box) : nullptr;
}

void CollectionMembershipCheckboxAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&CollectionMembershipCheckboxAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

CollectionMembershipCheckbox *CollectionMembershipCheckboxAccessible::box() const {
    return static_cast<CollectionMembershipCheckbox *>(widget());
}

QAccessible::State CollectionMembershipCheckboxAccessible::state() const {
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
