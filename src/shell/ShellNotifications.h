#pragma once

#include <QObject>

// In-process notices between the application shell and its windows, delivered at once on the main
// thread to whoever listens.
class ShellNotifications : public QObject {
    Q_OBJECT

public:
    explicit ShellNotifications(QObject *parent = nullptr);

    // The instance the application made at launch; asking before it was installed stops the process.
    static ShellNotifications &shared();
    // Answers the instance installed before.
    static ShellNotifications *installShared(ShellNotifications *instance);

    // Asks the dashboard to show its settings in place of the history ("SwitchToSettingsTab").
    // Post it after showing the dashboard window.
    void postSwitchToSettingsTab();

Q_SIGNALS:
    void switchToSettingsTab();
};
