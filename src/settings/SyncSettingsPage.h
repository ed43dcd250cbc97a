#pragma once

#include "settings/SettingsPage.h"

class DashboardToolbarButton;
class SettingsSwitch;
class ThemedLabel;

// The Sync tab: the switch, the state of the sync service with "Sync Now", where the history goes,
// and what travels. It never calls the sync service itself: the controller does.
class SyncSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit SyncSettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    SettingsSwitch *syncSwitch() const { return m_switch; }
    ThemedLabel *statusValue() const { return m_status; }
    ThemedLabel *locationValue() const { return m_location; }
    QWidget *syncNowRow() const { return m_syncNowRow; }
    DashboardToolbarButton *syncNowButton() const { return m_syncNow; }

private:
    void showState();

    SettingsSwitch *m_switch = nullptr;
    ThemedLabel *m_status = nullptr;
    ThemedLabel *m_location = nullptr;
    QWidget *m_syncNowRow = nullptr;
    DashboardToolbarButton *m_syncNow = nullptr;
};
