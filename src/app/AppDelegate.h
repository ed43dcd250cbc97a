#pragma once

#include "app/LaunchSequence.h"
#include "dashboard/ContentView.h"
#include "fastpaste/QuickPasteHUDController.h"

#include <QObject>

#include <functional>
#include <memory>

class AccessibilityTrust;
class AppServices;
class DesktopSettingsOpener;
class OCRManager;
class PastePlatform;
class GlobalHotkeyManager;
class HistoryClearing;
class ModelContainer;
class ShellWindows;
class KeyGrabber;
class LegacyHistoryImport;
class LoginItemService;
class ModelContext;
class PermissionSetupProgress;
class SaveFailureNotifier;
class ShellCommands;
class StatusItemController;
class UserDefaults;

// The application's delegate: told when launching has finished and when the application is
// about to quit; owns what the shell shows for the life of the process, and runs each step of the
// launch.
class AppDelegate : public QObject, private LaunchSequence::Steps {
    Q_OBJECT

public:
    // The services, the settings and the history store made at launch; they outlive the delegate.
    explicit AppDelegate(AppServices &services, ModelContainer *history = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The first-run permission setup state, created on first use.
    PermissionSetupProgress &permissionSetup();

public Q_SLOTS:
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // Builds the dashboard window when needed and brings it to the front.
    void openAppWindow() override;
    // Opens the Fast Paste panel, or the dashboard while the setup is unfinished.
    void openHUDWindow();

private:
    void tellOfDamagedSettings();
    void tellOfSettingsMovedAside(const QString &movedTo);
    void switchToSettingsTab();
    GlobalHotkeyManager &hotkeys();
    ShellWindows &windows();
    QuickPasteHUDController::Environment quickPasteEnvironment();
    ContentView::Services dashboardServices();
    InAppSettingsServices settingsScreenServices();
    LoginItemService &loginItem();
    // What "Check for Updates" runs; none when this build cannot check.
    std::function<void()> checkForUpdatesCallback();

    void applyStoredAppearance() override;
    void configureNotificationDelegate() override;
    void offerLegacyHistoryRestore(std::function<void()> settled) override;
    static void showLegacyRestoreFailure(const QString &description);
    void seedFirstRunExampleCards() override;
    void configureLaunchAtLogin() override;
    void createUpdateService() override;
    void createStatusItem() override;
    bool isStatusItemVisible() const override;
    void startCapture(ModelContext &context) override;
    void buildMainWindow() override;
    bool isPermissionSetupCompleted() override;
    void startGlobalShortcuts() override;
    void startSync(ModelContext &context) override;
    void purgeEarlierDeletions(ModelContext &context) override;
    void purgeDeletedItems(ModelContext &context) override;
    void performRetentionCleanup(ModelContext &context) override;

    AppServices &m_services;
    UserDefaults &m_settings;
    ModelContainer *m_history = nullptr;
    // Clears the whole history from the settings; made with the dashboard's services.
    std::unique_ptr<HistoryClearing> m_historyClearing;
    PermissionSetupProgress *m_permissionSetup = nullptr;
    SaveFailureNotifier *m_saveFailures = nullptr;
    std::unique_ptr<LoginItemService> m_loginItem;
    std::unique_ptr<KeyGrabber> m_keyGrabber;
    GlobalHotkeyManager *m_hotkeys = nullptr;
    ShellCommands *m_commands = nullptr;
    StatusItemController *m_statusItem = nullptr;
    std::unique_ptr<AccessibilityTrust> m_accessibilityTrust;
    // The desktop's settings pages the setup screen and the Fast Paste banner lead to.
    std::unique_ptr<DesktopSettingsOpener> m_desktopSettings;
    std::unique_ptr<PastePlatform> m_pastePlatform;
    OCRManager *m_ocr = nullptr;
    ShellWindows *m_windows = nullptr;
    LegacyHistoryImport *m_legacyImport = nullptr;
    bool m_launched = false;
};
