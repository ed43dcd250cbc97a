#pragma once

#include "app/HotkeyPreset.h"
#include "platform/desktop/HotkeyKeyEvent.h"
#include "platform/settings/SettingsKeys.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSet>

#include <functional>

class KeyGrabber;
class QKeyEvent;
class UserDefaults;

Q_DECLARE_LOGGING_CATEGORY(lcGlobalHotkey)

// The application's two system-wide shortcuts: Fast Paste and the main window. Decides for each
// key event whether it is one of them; a matched press is swallowed and its action queued, so the
// action runs after the event has been dealt with.
//
// Started, it grabs the chosen combinations from the whole desktop. When another application
// holds one of them, it falls back to watching the keys typed into the application's own windows
// and says so through interceptionAvailable().
class GlobalHotkeyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool interceptionAvailable READ interceptionAvailable NOTIFY interceptionAvailableChanged)

public:
    GlobalHotkeyManager(UserDefaults &defaults, KeyGrabber &grabber, QObject *parent = nullptr);
    ~GlobalHotkeyManager() override;

    // Read only when a shortcut fires: replacing one takes effect at the next firing.
    std::function<void()> openHUDAction;
    std::function<void()> openMainWindowAction;

    // True exactly while the shortcuts are grabbed from the whole desktop.
    bool interceptionAvailable() const { return m_state == State::Grabbed; }

    // (Re)installs interception, stopping first: calling it repeatedly leaves one installation.
    // A change of either shortcut setting while started starts again.
    void start();
    // Removes whatever is installed and forgets the keys whose release was awaited.
    void stop();

    // True when the event belongs to a shortcut and must not reach anyone else. The settings are
    // read at every press, so a change counts from the next key.
    bool handle(const HotkeyKeyEvent &event);

    // The presets the settings name now, with the fallback for a missing or unknown value.
    HotkeyPreset quickPastePreset() const;
    HotkeyPreset mainWindowPreset() const;

    // The event is a press or release of the preset's key with exactly its modifiers (NumLock
    // aside). CapsLock or any other extra modifier refuses the match.
    static bool matches(HotkeyPreset preset, const HotkeyKeyEvent &event);
    // A key event of the application's own windows as the shortcut layer sees it.
    static HotkeyKeyEvent fromQKeyEvent(const QKeyEvent &event);

Q_SIGNALS:
    void interceptionAvailableChanged(bool available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { Stopped, Grabbed, InApplication };

    HotkeyPreset presetSetting(const SettingKey<QString> &key) const;
    void fire(std::function<void()> GlobalHotkeyManager::*action);
    void tearDown();
    void setState(State state);
    void fallBackToApplication();
    void onKeyEvent(const HotkeyKeyEvent &event);

    UserDefaults &m_defaults;
    KeyGrabber &m_grabber;
    State m_state = State::Stopped;
    // Keys whose press was swallowed as a shortcut and whose release has not come yet: their
    // repeats and their release are swallowed too.
    QSet<uint32_t> m_consumedKeys;
};
