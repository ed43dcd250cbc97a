#pragma once

#include <QObject>

class PermissionSetupProgress;
class UserDefaults;
class SaveFailureNotifier;

// The application's delegate: told when launching has finished and when the application is
// about to quit; owns what the shell shows for the life of the process.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The first-run permission setup state, created on first use.
    PermissionSetupProgress &permissionSetup();

public Q_SLOTS:
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

private:
    static void tellOfDamagedSettings(const UserDefaults &defaults);

    PermissionSetupProgress *m_permissionSetup = nullptr;
    SaveFailureNotifier *m_saveFailures = nullptr;
    bool m_launched = false;
};
