/*
 * Turns two configurable key combinations into actions, whether or not keys can be grabbed from
 * the whole desktop. start either grabs the wanted combinations and listens to the grabber, or
 * installs an event filter that sees only the application's own key events. Both routes end in
 * handle, which compares the event with the presets and queues the action. m_state says which
 * route is live and changes through setState, so that the shortcut states and signals follow.
 * m_consumedKeys holds the keycodes of swallowed presses, so that their repeats and releases are
 * swallowed too.
 */
#include "shell/GlobalHotkeyManager.h"

#include "platform/desktop/KeyGrabber.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/BuildConfig.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcGlobalHotkey, KESTROVA_APP_ID ".GlobalHotkey")

namespace {

// The Lock bit of an X11 modifier state, value 2.
constexpr uint32_t x11LockMask = 1u << 1;

// Letters compare without case: a keysym reported with Shift held is the capital one.
uint32_t unshifted(uint32_t keysym) {
    // For example 'V', 86, becomes 'v', 118; digits, function keys and other keysyms pass through
    // unchanged.
    if (keysym >= 'A' && keysym <= 'Z')
        return keysym + ('a' - 'A');
    return keysym;
}

} // namespace

GlobalHotkeyManager::GlobalHotkeyManager(UserDefaults &defaults, KeyGrabber &grabber, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_grabber(grabber) {
    connect(&m_grabber, &KeyGrabber::keyEvent, this, &GlobalHotkeyManager::onKeyEvent);
    // The set of held grabs can change after the request, which turns a shortcut from taken to
    // active or back without a new start.
    connect(&m_grabber, &KeyGrabber::grabsChanged, this, [this] {
        if (m_state == State::Grabbing)
            updateShortcutStates();
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        // A stopped manager stays stopped and reads the new preset at its next start. A running
        // one starts again, which also gives the fallback another chance to grab.
        if (m_state != State::Stopped &&
            (key == SettingsKeys::quickPasteShortcut || key == SettingsKeys::mainWindowShortcut))
            start();
    });
}

GlobalHotkeyManager::~GlobalHotkeyManager() {
    stop();
}

void GlobalHotkeyManager::start() {
    // Presses swallowed before a restart no longer count, so the next event of a key still held is
    // judged afresh.
    m_consumedKeys.clear();
    if (!m_grabber.canGrab()) {
        tearDown();
        fallBackToApplication();
        return;
    }
    // Coming from the fallback, the filter must go, or every event of the application would keep
    // passing through eventFilter while the grabs do the work.
    if (QCoreApplication *application = QCoreApplication::instance();
        m_state == State::InApplication && application)
        application->removeEventFilter(this);
    // The grab replaces whatever was grabbed before: a combination kept from one start to the next
    // never lapses, and observers see only where the start ends.
    grabCombinations();
    // setState works out the shortcut states from what the grabber holds, so it comes after the
    // grab request.
    setState(State::Grabbing);
}

void GlobalHotkeyManager::retry() {
    if (m_state != State::Grabbing) {
        start();
        return;
    }
    // Asked again, the grabs already held are simply kept: the working shortcut never lapses.
    grabCombinations();
    // The state stays Grabbing, so only the shortcut states can differ. Unlike start, this path
    // keeps m_consumedKeys.
    updateShortcutStates();
}

void GlobalHotkeyManager::stop() {
    tearDown();
    setState(State::Stopped);
}

QList<HotkeyPreset> GlobalHotkeyManager::wantedPresets() const {
    QList<HotkeyPreset> presets;
    // Two settings on the same preset give one entry, and two disabled ones an empty list, with
    // which the grabber is still called.
    for (HotkeyPreset preset : {quickPastePreset(), mainWindowPreset()}) {
        if (preset != HotkeyPreset::disabled && !presets.contains(preset))
            presets.append(preset);
    }
    return presets;
}

void GlobalHotkeyManager::grabCombinations() {
    QList<KeyGrabber::Combination> combinations;
    for (HotkeyPreset preset : wantedPresets())
        combinations.append({HotkeyPresets::keysym(preset), HotkeyPresets::modifiers(preset)});
    m_grabber.grab(combinations);
}

// Undoes what the current m_state set up, so it must run before m_state changes. When stopped, it
// only clears the swallowed keys.
void GlobalHotkeyManager::tearDown() {
    if (QCoreApplication *application = QCoreApplication::instance();
        m_state == State::InApplication && application)
        application->removeEventFilter(this);
    if (m_state == State::Grabbing)
        m_grabber.ungrabAll();
    m_consumedKeys.clear();
}

void GlobalHotkeyManager::fallBackToApplication() {
    qCCritical(lcGlobalHotkey) << "Global shortcuts work only inside Kestrova: the key grabber could not "
                                  "reach the X server.";
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    setState(State::InApplication);
}

void GlobalHotkeyManager::setState(State state) {
    // Read before the change for the comparison below: a restart that leaves the availability as
    // it was does not signal it.
    const bool wasAvailable = interceptionAvailable();
    m_state = state;
    updateShortcutStates();
    if (interceptionAvailable() != wasAvailable)
        Q_EMIT interceptionAvailableChanged(interceptionAvailable());
}

GlobalHotkeyManager::ShortcutState GlobalHotkeyManager::computeState(HotkeyPreset preset) const {
    if (m_state == State::Stopped || preset == HotkeyPreset::disabled)
        return ShortcutState::off;
    if (m_state == State::InApplication)
        return ShortcutState::applicationOnly;
    const KeyGrabber::Combination combination{HotkeyPresets::keysym(preset),
                                              HotkeyPresets::modifiers(preset)};
    // A wanted combination that the grabber does not hold counts as taken, whatever the cause.
    return m_grabber.grabbed().contains(combination) ? ShortcutState::active : ShortcutState::taken;
}

void GlobalHotkeyManager::updateShortcutStates() {
    const HotkeyPreset quickPaste = quickPastePreset();
    const HotkeyPreset mainWindow = mainWindowPreset();
    const ShortcutState quickPasteNow = computeState(quickPaste);
    const ShortcutState mainWindowNow = computeState(mainWindow);
    const bool quickPasteChanged = quickPasteNow != m_quickPasteState;
    const bool mainWindowChanged = mainWindowNow != m_mainWindowState;
    // Both members are stored before any signal goes out, so an observer that asks for either
    // shortcut sees the new pair.
    m_quickPasteState = quickPasteNow;
    m_mainWindowState = mainWindowNow;
    if (quickPasteChanged && quickPasteNow == ShortcutState::taken)
        qCWarning(lcGlobalHotkey).noquote()
            << QStringLiteral("Global shortcut %1 is held by another application")
                   .arg(HotkeyPresets::title(quickPaste));
    // With the same preset in both settings, the warning above already names the combination.
    if (mainWindowChanged && mainWindowNow == ShortcutState::taken && mainWindow != quickPaste)
        qCWarning(lcGlobalHotkey).noquote()
            << QStringLiteral("Global shortcut %1 is held by another application")
                   .arg(HotkeyPresets::title(mainWindow));
    if (quickPasteChanged)
        Q_EMIT shortcutStateChanged(Shortcut::quickPaste, quickPasteNow);
    if (mainWindowChanged)
        Q_EMIT shortcutStateChanged(Shortcut::mainWindow, mainWindowNow);
    // Sent once after the single signals, so an observer of both shortcuts can update one time
    // when both change.
    if (quickPasteChanged || mainWindowChanged)
        Q_EMIT shortcutStatesChanged();
}

GlobalHotkeyManager::ShortcutState GlobalHotkeyManager::state(Shortcut shortcut) const {
    return shortcut == Shortcut::quickPaste ? m_quickPasteState : m_mainWindowState;
}

HotkeyPreset GlobalHotkeyManager::preset(Shortcut shortcut) const {
    return shortcut == Shortcut::quickPaste ? quickPastePreset() : mainWindowPreset();
}

void GlobalHotkeyManager::onKeyEvent(const HotkeyKeyEvent &event) {
    // Grabbed keys reach nobody else whatever the answer.
    if (m_state == State::Grabbing)
        handle(event);
}

bool GlobalHotkeyManager::eventFilter(QObject *watched, QEvent *event) {
    // A key event goes to its window first, then on to widgets: deciding it once is enough.
    if (m_state != State::InApplication || !watched->isWindowType())
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The releases Qt makes up between the repeats of a swallowed key are swallowed with them.
    if (event->type() == QEvent::KeyRelease && key->isAutoRepeat())
        return m_consumedKeys.contains(key->nativeScanCode());
    // A true result ends Qt's delivery of the event, so the focused window never sees a swallowed
    // key.
    return handle(fromQKeyEvent(*key));
}

HotkeyKeyEvent GlobalHotkeyManager::fromQKeyEvent(const QKeyEvent &event) {
    HotkeyKeyEvent hotkey;
    if (event.type() == QEvent::KeyPress)
        hotkey.type = HotkeyKeyEvent::Type::KeyDown;
    // The releases Qt makes up between repeats are not the key being let go.
    else if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat())
        hotkey.type = HotkeyKeyEvent::Type::KeyUp;
    // On X11 the native scan code is the keycode and the native virtual key is the keysym, the
    // terms a HotkeyKeyEvent uses.
    hotkey.keycode = event.nativeScanCode();
    hotkey.keysym = event.nativeVirtualKey();
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held & Qt::ShiftModifier)
        hotkey.modifiers |= ShiftModifier;
    if (held & Qt::ControlModifier)
        hotkey.modifiers |= CtrlModifier;
    if (held & Qt::AltModifier)
        hotkey.modifiers |= AltModifier;
    // Qt names the Super key Meta on X11.
    if (held & Qt::MetaModifier)
        hotkey.modifiers |= SuperModifier;
    // Passed on rather than dropped: matches compares the whole mask, so a preset without this
    // modifier does not fire while it is held.
    if (held & Qt::GroupSwitchModifier)
        hotkey.modifiers |= OtherModifier;
    // Qt's own modifier flags have none for Caps Lock, so it is read from the native state.
    if (event.nativeModifiers() & x11LockMask)
        hotkey.modifiers |= CapsLockModifier;
    return hotkey;
}

bool GlobalHotkeyManager::matches(HotkeyPreset preset, const HotkeyKeyEvent &event) {
    if (preset == HotkeyPreset::disabled)
        return false;
    // NumLock is a state the user rarely notices, so it never stands in the way.
    const uint32_t held = event.modifiers & ~uint32_t(NumLockModifier);
    // The comparison is exact: for a preset of Ctrl+Shift, NumLock may be on as well, but Ctrl
    // alone or an added Caps Lock does not match. Only the event's keysym is lowered, so a
    // preset's letter must be given in lower case.
    return held == HotkeyPresets::modifiers(preset) &&
           unshifted(event.keysym) == HotkeyPresets::keysym(preset);
}

bool GlobalHotkeyManager::handle(const HotkeyKeyEvent &event) {
    switch (event.type) {
    case HotkeyKeyEvent::Type::KeyDown: {
        // A further press of a swallowed key is its auto-repeat: it is swallowed without firing,
        // so holding the shortcut acts once.
        if (m_consumedKeys.contains(event.keycode))
            return true;
        // Fast Paste first: when both settings name the same preset, only it fires.
        if (matches(quickPastePreset(), event)) {
            // Stored by keycode, not keysym, so the release is recognised even if Shift was let go
            // first and the keysym changed.
            m_consumedKeys.insert(event.keycode);
            fire(&GlobalHotkeyManager::openHUDAction);
            return true;
        }
        if (matches(mainWindowPreset(), event)) {
            m_consumedKeys.insert(event.keycode);
            fire(&GlobalHotkeyManager::openMainWindowAction);
            return true;
        }
        return false;
    }
    case HotkeyKeyEvent::Type::KeyUp:
        // remove tells whether the keycode was there, so a release is swallowed exactly when its
        // press was.
        return m_consumedKeys.remove(event.keycode);
    case HotkeyKeyEvent::Type::Other:
        break;
    }
    return false;
}

HotkeyPreset GlobalHotkeyManager::quickPastePreset() const {
    return presetSetting(SettingsKeys::quickPasteShortcut);
}

HotkeyPreset GlobalHotkeyManager::mainWindowPreset() const {
    return presetSetting(SettingsKeys::mainWindowShortcut);
}

// An unknown value reads as the setting's default.
HotkeyPreset GlobalHotkeyManager::presetSetting(const SettingKey<QString> &key) const {
    if (const std::optional<HotkeyPreset> preset = HotkeyPresets::fromRawValue(m_defaults.value(key)))
        return *preset;
    // Dereferenced without a test, so the fallback of each shortcut setting must itself be the raw
    // value of a preset.
    return *HotkeyPresets::fromRawValue(key.fallback());
}

// Takes a pointer to the member, not a copy of the function, so the action is looked up when the
// queued call runs: one replaced or cleared in the meantime counts as it is then. Qt drops the
// call if this object is destroyed first.
void GlobalHotkeyManager::fire(std::function<void()> GlobalHotkeyManager::*action) {
    // Queued: the window work of an action never runs while the key event is being decided.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (this->*action)
                (this->*action)();
        },
        Qt::QueuedConnection);
}
