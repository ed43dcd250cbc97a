#pragma once

#include "platform/desktop/HotkeyKeyEvent.h"
#include "platform/settings/SettingsKeys.h"
#include "shell/HotkeyPreset.h"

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
// Started, it grabs each chosen combination from the whole desktop on its own: a combination that
// another program holds is reported taken, and the other shortcut works all the same. A taken
// shortcut is tried again when the keyboard mapping changes and when retry() is asked for. Where
// keys cannot be taken from the desktop at all, it watches the keys typed into the application's
// own windows instead and says so through interceptionAvailable().
class GlobalHotkeyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool interceptionAvailable READ interceptionAvailable NOTIFY interceptionAvailableChanged)
    Q_PROPERTY(ShortcutState quickPasteState READ quickPasteState NOTIFY shortcutStatesChanged)
    Q_PROPERTY(ShortcutState mainWindowState READ mainWindowState NOTIFY shortcutStatesChanged)

public:
    enum class Shortcut { quickPaste, mainWindow };
    Q_ENUM(Shortcut)

    // Where a shortcut stands.
    enum class ShortcutState {
        off,             // the manager is stopped, or the setting names no shortcut (disabled)
        active,          // grabbed: it works in every application
        taken,           // another program holds the combination (or this keyboard cannot type it)
        applicationOnly, // keys cannot be taken from the desktop: it works in Kestrova's windows
    };
    Q_ENUM(ShortcutState)

    GlobalHotkeyManager(UserDefaults &defaults, KeyGrabber &grabber, QObject *parent = nullptr);
    ~GlobalHotkeyManager() override;

    // Read only when a shortcut fires: replacing one takes effect at the next firing.
    std::function<void()> openHUDAction;
    std::function<void()> openMainWindowAction;

    // True while started on a desktop that lets keys be taken system-wide at all, whether or not
    // each combination could be had.
    bool interceptionAvailable() const { return m_state == State::Grabbing; }

    // (Re)installs interception, stopping first: calling it repeatedly leaves one installation.
    // A change of either shortcut setting while started starts again.
    void start();
    // Removes whatever is installed and forgets the keys whose release was awaited.
    void stop();
    // Tries the taken shortcuts again (the Shortcuts page's "Retry"); starts when stopped. The
    // shortcuts that work are not let go of meanwhile.
    void retry();

    ShortcutState state(Shortcut shortcut) const;
    ShortcutState quickPasteState() const { return state(Shortcut::quickPaste); }
    ShortcutState mainWindowState() const { return state(Shortcut::mainWindow); }
    // The preset the shortcut's setting names now.
    HotkeyPreset preset(Shortcut shortcut) const;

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
    // One shortcut's state changed.
    void shortcutStateChanged(GlobalHotkeyManager::Shortcut shortcut,
                              GlobalHotkeyManager::ShortcutState state);
    // Either state changed (once per change, for bindings that read both).
    void shortcutStatesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { Stopped, Grabbing, InApplication };

    HotkeyPreset presetSetting(const SettingKey<QString> &key) const;
    QList<HotkeyPreset> wantedPresets() const;
    void fire(std::function<void()> GlobalHotkeyManager::*action);
    void tearDown();
    void setState(State state);
    void fallBackToApplication();
    void grabCombinations();
    void updateShortcutStates();
    ShortcutState computeState(HotkeyPreset preset) const;
    void onKeyEvent(const HotkeyKeyEvent &event);

    UserDefaults &m_defaults;
    KeyGrabber &m_grabber;
    State m_state = State::Stopped;
    ShortcutState m_quickPasteState = ShortcutState::off;
    ShortcutState m_mainWindowState = ShortcutState::off;
    // Keys whose press was swallowed as a shortcut and whose release has not come yet: their
    // repeats and their release are swallowed too.
    QSet<uint32_t> m_consumedKeys;
};
