#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the Fast Paste panel shows besides its rows: the banner's message, whether the banner
// offers the desktop's settings, the search text, the highlighted row and how it was chosen.
// The panel's parts (paste-back, keyboard, item actions, banner) all change the panel through
// here; the widgets only show it. It outlives every opening of the panel.
class QuickPasteHUDState : public QObject {
    Q_OBJECT

public:
    explicit QuickPasteHUDState(QObject *parent = nullptr);

    // The banner's text; none hides the banner. Setting the text it already holds changes nothing.
    std::optional<QString> operationMessage() const { return m_operationMessage; }
    void setOperationMessage(const std::optional<QString> &message);

    // The banner offers to open the settings where pasting can be allowed.
    bool needsAccessibilityPermission() const { return m_needsAccessibilityPermission; }
    void setNeedsAccessibilityPermission(bool needed);

    // Every change of the text also clears the highlighted row.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // Index into the displayed rows; -1 highlights none. An index beyond the rows highlights none.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // True when the pointer chose the highlighted row (its highlight animates), false when the
    // keyboard did.
    bool selectionUsesHoverFeedback() const { return m_selectionUsesHoverFeedback; }
    void setSelectionUsesHoverFeedback(bool usesHover);

    bool isSearchFocused() const { return m_isSearchFocused; }
    void setSearchFocused(bool focused);

Q_SIGNALS:
    void operationMessageChanged(const std::optional<QString> &message);
    void needsAccessibilityPermissionChanged(bool needed);
    void searchTextChanged(const QString &text);
    void selectedIndexChanged(int index);
    void selectionUsesHoverFeedbackChanged(bool usesHover);
    void searchFocusedChanged(bool focused);

private:
    std::optional<QString> m_operationMessage;
    bool m_needsAccessibilityPermission = false;
    QString m_searchText;
    int m_selectedIndex = -1;
    bool m_selectionUsesHoverFeedback = false;
    bool m_isSearchFocused = false;
};
