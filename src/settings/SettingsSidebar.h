#pragma once

#include <QHash>
#include <QWidget>

class InAppSettingsController;
class QScrollArea;
class SidebarItemButton;
class SidebarSearchField;

// The settings screen's left column: "Back to App", the settings search field, a divider and the
// tab list, which narrows to the tabs owning results while a search is typed.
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

private:
    void showTabs();
    void showSelection();

    InAppSettingsController &m_controller;
    QScrollArea *m_scroll;
    SidebarItemButton *m_back;
    SidebarSearchField *m_search;
    QHash<QString, SidebarItemButton *> m_tabs;
    QList<SidebarItemButton *> m_tabOrder;
};
