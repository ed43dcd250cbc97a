#pragma once

#include "app/LaunchSequence.h"
#include "dashboard/ContentView.h"
#include "fastpaste/QuickPasteHUDController.h"

#include <QObject>

#include <functional>

class AppServices;
class ShellWindows;
class LegacyHistoryImport;
class ModelContext;
class ShellCommands;
class StatusItemController;
class UserDefaults;

// The application's delegate: told when launching has finished and when the application is
// about to quit; owns what the shell shows for the life of the process, and runs each step of the
// launch.
class AppDelegate : public QObject, private LaunchSequence::Steps {
    Q_OBJECT

public:
    // The services made at launch, over the settings and the history store; they outlive the
    // delegate.
    explicit AppDelegate(AppServices &services, QObject *parent = nullptr);
    ~AppDelegate() override;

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
    ShellWindows &windows();
    QuickPasteHUDController::Environment quickPasteEnvironment();
    ContentView::Services dashboardServices();
    InAppSettingsServices settingsScreenServices();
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
    ShellCommands *m_commands = nullptr;
    StatusItemController *m_statusItem = nullptr;
    ShellWindows *m_windows = nullptr;
    LegacyHistoryImport *m_legacyImport = nullptr;
    bool m_launched = false;
};
