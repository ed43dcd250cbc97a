#pragma once

#include <QObject>

// In-process notices between the application shell and its windows, delivered at once on the main
// thread to whoever listens.
class ShellNotifications : public QObject {
    Q_OBJECT

public:
    explicit ShellNotifications(QObject *parent = nullptr);

    // Asks the dashboard to show its settings in place of the history ("SwitchToSettingsTab").
    // Post it after showing the dashboard window.
    void postSwitchToSettingsTab();

Q_SIGNALS:
    void switchToSettingsTab();
};
