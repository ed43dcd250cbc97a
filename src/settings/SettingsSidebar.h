#pragma once

#include <QHash>
#include <QWidget>

class InAppSettingsController;
class QScrollArea;
class SidebarItemButton;
class SidebarSearchField;

// The settings screen's left column: "Back to App", the settings search field, a divider and the
// tab list, which narrows to the tabs owning results while a search is typed. From the keyboard:
// Tab and Shift+Tab reach every entry in order, Up and Down move between the tabs, Space or Enter
// chooses, and Escape in the search field empties it.
class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 240;

    explicit SettingsSidebar(InAppSettingsController &controller, QWidget *parent = nullptr);

    SidebarItemButton *backButton() const { return m_back; }
    SidebarSearchField *searchField() const { return m_search; }
    SidebarItemButton *tabButton(const QString &title) const { return m_tabs.value(title); }
    // The titles of the tab buttons shown now, top to bottom.
    QStringList visibleTabTitles() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTabs();
    // Moves the focus to the next (or previous) tab listed now; false at the end of the list.
    bool focusNeighbourTab(SidebarItemButton *from, bool next);
    void showSelection();

    InAppSettingsController &m_controller;
    QScrollArea *m_scroll;
    SidebarItemButton *m_back;
    SidebarSearchField *m_search;
    QHash<QString, SidebarItemButton *> m_tabs;
    QList<SidebarItemButton *> m_tabOrder;
};
