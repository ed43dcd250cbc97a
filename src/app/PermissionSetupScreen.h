#pragma once

#include "app/PermissionSetupPageModel.h"
#include "shell/PermissionSetupProgress.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class AccessibilityPermission;
class CaptureNotificationStatus;
class DesktopSettingsOpener;
class PermissionSetupPage;
class QTimer;

// The first-run permission setup laid over the dashboard while the setup is unfinished: follows
// the shared progress and the application's status object of each permission, decides when they
// are read again and performs the page's actions. It fills whatever parent it is given, follows
// the parent's size and paints its own background; the parent discards it once the step is
// completed.
class PermissionSetupScreen : public QWidget {
    Q_OBJECT

public:
    // While the Accessibility step shows, the permission is read again this often.
    static constexpr int pollIntervalMs = 1000;

    enum class SettingsPage { accessibility, notifications };

    // Reads and refreshes the two status objects, which outlive it (the settings screen shares them).
    PermissionSetupScreen(PermissionSetupProgress &progress, AccessibilityPermission &accessibility,
                          CaptureNotificationStatus &notifications, QWidget *parent = nullptr,
                          const QIcon &icon = QIcon());

    // The application's screen, over the launch's status objects (a grant restarts the shortcuts),
    // with the buttons to the desktop's settings for the pages this desktop has. Owned by the
    // parent, like any child widget (by the caller when there is none).
    static PermissionSetupScreen *create(PermissionSetupProgress &progress,
                                         AccessibilityPermission &accessibility,
                                         CaptureNotificationStatus &notifications,
                                         DesktopSettingsOpener &desktopSettings, QWidget *parent);

    // Offers the button that opens the desktop's settings page for a permission. Without an opener
    // (no such page on this desktop) the button is not offered.
    void setSettingsPageOpener(SettingsPage page, std::function<void()> open);

    PermissionSetupProgress &progress() const { return m_progress; }
    AccessibilityPermission &accessibility() const { return *m_accessibility; }
    CaptureNotificationStatus &notifications() const { return *m_notifications; }
    PermissionSetupPage &page() const { return *m_page; }
    // The values the page shows now.
    PermissionSetupPageModel::Input pageInput() const;

    // Reads the Accessibility permission again (the shortcuts restart when it arrives) and, on
    // the notification step, the notification state.
    void refreshStatuses();
    // The page's primary action for the current state.
    void performPrimaryAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void redraw();
    void followParent();
    void poll();

    PermissionSetupProgress &m_progress;
    AccessibilityPermission *m_accessibility;
    CaptureNotificationStatus *m_notifications;
    PermissionSetupPage *m_page;
    QTimer *m_poll;
    std::function<void()> m_openAccessibilitySettings;
    std::function<void()> m_openNotificationSettings;
    QWidget *m_followed = nullptr;
};
