/*
 * Answers accessibility queries from the row's live highlight, keeping no copy that could go
 * stale.
 */
#include "fastpaste/QuickPasteHUDRowAccessible.h"

#include "fastpaste/QuickPasteHUDRow.h"

QuickPasteHUDRowAccessible::QuickPasteHUDRowAccessible(QuickPasteHUDRow *row)
    : QAccessibleWidget(row, QAccessible::ListItem) {}

QAccessible::State QuickPasteHUDRowAccessible::state() const {
    auto *row = static_cast<QuickPasteHUDRow *>(widget());
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = row->isSelected();
    state.focusable = true;
    // Replaces the base class's keyboard-focus flag, so two conditions must hold: highlighted row,
    // active window.
    state.focused = row->isSelected() && row->isActiveWindow();
    return state;
}
