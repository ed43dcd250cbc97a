/*
 * Turns a plain method call into a signal for connected listeners.
 */
#include "shell/ShellNotifications.h"

ShellNotifications::ShellNotifications(QObject *parent)
    : QObject(parent) {}

void ShellNotifications::postSwitchToSettingsTab() {
    Q_EMIT switchToSettingsTab();
}
