#pragma once

#include <QObject>

class PermissionSetupProgress;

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
    PermissionSetupProgress *m_permissionSetup = nullptr;
    bool m_launched = false;
};
