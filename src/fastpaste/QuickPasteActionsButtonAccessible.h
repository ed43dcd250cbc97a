#pragma once

#include "ui/ButtonAccessible.h"

class QuickPasteActionsButton;

// A Fast Paste row's actions button as assistive technologies meet it: a button with a pop-up,
// pressed to open the row's menu, which is then its one child, so that the menu and its entries
// are found under the row they act on.
class QuickPasteActionsButtonAccessible : public ButtonAccessible {
public:
    explicit QuickPasteActionsButtonAccessible(QuickPasteActionsButton *button);

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    QuickPasteActionsButton *actionsButton() const;
};
