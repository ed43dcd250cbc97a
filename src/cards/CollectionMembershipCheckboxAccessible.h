#pragma once

#include <QAccessibleWidget>

class CollectionMembershipCheckbox;

// The membership box as assistive technologies meet it: a check box named after its collection
// whose state is checked for every selected item in the collection, mixed for some and clear for
// none; toggling it asks for the change a click asks for. Installed the first time a box is made.
class CollectionMembershipCheckboxAccessible : public QAccessibleWidget {
public:
    explicit CollectionMembershipCheckboxAccessible(CollectionMembershipCheckbox *box);

    static void install();

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    CollectionMembershipCheckbox *box() const;
};
