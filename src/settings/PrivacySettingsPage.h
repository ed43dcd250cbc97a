#pragma once

#include "settings/SettingsPage.h"

class DashboardToolbarButton;
class SettingsCard;
class SettingsSwitch;

// The Privacy tab: skipping sensitive text and being told of it, and the applications whose copies
// are never saved.
class PrivacySettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit PrivacySettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    SettingsSwitch *skipSensitiveSwitch() const { return m_skip; }
    SettingsSwitch *notifySwitch() const { return m_notify; }
    QWidget *notifyRow() const { return m_notifyRow; }
    SettingsCard *ignoredAppsCard() const { return m_list; }
    DashboardToolbarButton *addApplicationButton() const { return m_add; }
    // The names the list shows, top to bottom; empty while it shows its empty text.
    QStringList listedApps() const;

private:
    void showIgnoredApps();

    SettingsSwitch *m_skip = nullptr;
    SettingsSwitch *m_notify = nullptr;
    QWidget *m_notifyRow = nullptr;
    SettingsCard *m_list = nullptr;
    DashboardToolbarButton *m_add = nullptr;
    QStringList m_listed;
};
