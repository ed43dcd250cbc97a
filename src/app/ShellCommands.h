#pragma once

#include <QObject>

#include <functional>

class UserDefaults;

// The commands the status item and the dashboard window share: open the dashboard, open the
// settings screen, check for updates, pause or resume capture, quit. It owns the pause switch
// ("isTrackingPaused") and tells of every change of it, whoever makes it, so that every place
// showing the state follows.
class ShellCommands : public QObject {
    Q_OBJECT

public:
    struct Callbacks {
        // Shows the dashboard window and brings it to the front.
        std::function<void()> openAppWindow;
        // Makes the dashboard show its settings screen in place of the grid.
        std::function<void()> switchToSettingsTab;
        // Starts a user-initiated update check; none when this build cannot check.
        std::function<void()> checkForUpdates;
        // Ends the application; none means QCoreApplication::quit, after which termination runs
        // as the application's quit handling does.
        std::function<void()> quit;
    };

    ShellCommands(UserDefaults &defaults, Callbacks callbacks, QObject *parent = nullptr);

    // Absent reads as false.
    bool isPaused() const;
    bool canCheckForUpdates() const { return bool(m_callbacks.checkForUpdates); }

public Q_SLOTS:
    void openAppWindow();
    // Opens the dashboard first, then asks it for the settings screen, so the request reaches a
    // window that exists and is shown.
    void openSettingsWindow();
    void checkForUpdates();
    // Stores the opposite of the current value; pausedChanged follows.
    void togglePause();
    void quit();

Q_SIGNALS:
    void pausedChanged(bool paused);

private:
    void settingChanged(const QString &key);

    UserDefaults &m_defaults;
    Callbacks m_callbacks;
    bool m_lastPaused = false;
};
