/*
 * Stores the panel's state and signals changes to it. Setters return early on an equal value,
 * which ends the loop when a widget writes back what it was just told; they store before emitting,
 * so slots reading the getters see the new value.
 */
#include "fastpaste/QuickPasteHUDState.h"

QuickPasteHUDState::QuickPasteHUDState(QObject *parent)
    : QObject(parent) {}

void QuickPasteHUDState::setOperationMessage(const std::optional<QString> &message) {
    if (message == m_operationMessage)
        return;
    m_operationMessage = message;
    Q_EMIT operationMessageChanged(m_operationMessage);
}

void QuickPasteHUDState::setNeedsAccessibilityPermission(bool needed) {
    if (needed == m_needsAccessibilityPermission)
        return;
    m_needsAccessibilityPermission = needed;
    Q_EMIT needsAccessibilityPermissionChanged(needed);
}

void QuickPasteHUDState::setSearchText(const QString &text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged(m_searchText);
    // Runs after the text signal, whose directly connected slots therefore still see the old
    // index.
    setSelectedIndex(-1);
}

void QuickPasteHUDState::setSelectedIndex(int index) {
    // Clamped before the comparison: -5 while nothing is highlighted becomes -1 and emits nothing.
    if (index < -1)
        index = -1;
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged(index);
}

void QuickPasteHUDState::setSelectionUsesHoverFeedback(bool usesHover) {
    if (usesHover == m_selectionUsesHoverFeedback)
        return;
    m_selectionUsesHoverFeedback = usesHover;
    Q_EMIT selectionUsesHoverFeedbackChanged(usesHover);
}

void QuickPasteHUDState::setSearchFocused(bool focused) {
    if (focused == m_isSearchFocused)
        return;
    m_isSearchFocused = focused;
    Q_EMIT searchFocusedChanged(focused);
}
