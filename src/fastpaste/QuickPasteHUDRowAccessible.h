#pragma once

#include <QAccessibleWidget>

class QuickPasteHUDRow;

// A Fast Paste row as assistive technologies meet it: an item of the panel's list, named and
// described by the row (from what it shows), selectable, selected while highlighted, and focused
// while highlighted in the active panel: a screen reader follows the highlight as the focus, while
// the keyboard stays where it is (the search field keeps taking the typing).
class QuickPasteHUDRowAccessible : public QAccessibleWidget {
public:
    explicit QuickPasteHUDRowAccessible(QuickPasteHUDRow *row);

    QAccessible::State state() const override;
};
