#include "shell/ShellNotifications.h"
#include "platform/system/LaunchInstance.h"

ShellNotifications::ShellNotifications(QObject *parent)
    : QObject(parent) {}

ShellNotifications &ShellNotifications::shared() {
    return LaunchInstance<ShellNotifications>::get("ShellNotifications");
}

ShellNotifications *ShellNotifications::installShared(ShellNotifications *instance) {
    return LaunchInstance<ShellNotifications>::install(instance);
}

void ShellNotifications::postSwitchToSettingsTab() {
    Q_EMIT switchToSettingsTab();
}
