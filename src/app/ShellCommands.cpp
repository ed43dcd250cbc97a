#include "app/ShellCommands.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QCoreApplication>

ShellCommands::ShellCommands(UserDefaults &defaults, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_callbacks(std::move(callbacks)) {
    m_lastPaused = isPaused();
    connect(&m_defaults, &UserDefaults::changed, this, &ShellCommands::settingChanged);
}

bool ShellCommands::isPaused() const {
    return m_defaults.value(SettingsKeys::isTrackingPaused);
}

void ShellCommands::openAppWindow() {
    if (m_callbacks.openAppWindow)
        m_callbacks.openAppWindow();
}

void ShellCommands::openSettingsWindow() {
    openAppWindow();
    if (m_callbacks.switchToSettingsTab)
        m_callbacks.switchToSettingsTab();
}

void ShellCommands::checkForUpdates() {
    if (m_callbacks.checkForUpdates)
        m_callbacks.checkForUpdates();
}

void ShellCommands::togglePause() {
    m_defaults.set(SettingsKeys::isTrackingPaused, !isPaused());
}

void ShellCommands::quit() {
    if (m_callbacks.quit)
        m_callbacks.quit();
    else
        // exit(), not quit(): quit() first asks every window to close, and the dashboard refuses
        // (it only hides), which would cancel the quit.
        QCoreApplication::exit(0);
}

void ShellCommands::settingChanged(const QString &key) {
    if (key != SettingsKeys::isTrackingPaused)
        return;
    // Told once per real change: writing the same value again, or another key, changes nothing shown.
    const bool paused = isPaused();
    if (paused == m_lastPaused)
        return;
    m_lastPaused = paused;
    Q_EMIT pausedChanged(paused);
}
