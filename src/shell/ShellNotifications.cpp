#include "shell/ShellNotifications.h"

ShellNotifications::ShellNotifications(QObject *parent)
    : QObject(parent) {}

ShellNotifications &ShellNotifications::shared() {
    static ShellNotifications *hub = new ShellNotifications(); // lives as long as the process
    return *hub;
}

void ShellNotifications::postSwitchToSettingsTab() {
    Q_EMIT switchToSettingsTab();
}
