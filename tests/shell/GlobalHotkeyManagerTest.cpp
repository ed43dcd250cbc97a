/*
 * Tests how global shortcuts are chosen, grabbed from the desktop and turned into actions. Presets
 * are read from settings, the manager asks a fake grabber for their combinations, and key events
 * that come back are either swallowed or let through. A swallowed first press queues its action
 * for the event loop, so tests call processEvents before they count firings. The manager remembers
 * a swallowed key until its release, and this held state decides repeats even when modifiers or
 * settings have changed meanwhile. When the grabber is unavailable, the manager watches the
 * application's own windows and applies the same decisions to Qt key events.
 */
#include "shell/GlobalHotkeyManager.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/BuildConfig.h"
#include "shell/HotkeyPreset.h"
#include "support/FakeKeyGrabber.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A key keeps its keycode for as long as it is down, while its keysym turns from 'V' to 'v' once
// Shift is let go. The held-key cases below depend on that difference.
constexpr uint32_t keycodeV = 55;
constexpr uint32_t keycodeP = 33;
constexpr uint32_t keycodeSpace = 65;
constexpr uint32_t superShift = SuperModifier | ShiftModifier;
constexpr uint32_t superAlt = SuperModifier | AltModifier;
constexpr uint32_t ctrlShift = CtrlModifier | ShiftModifier;

// The modifiers are those held at the moment of the event, so a release may carry fewer than its
// press.
HotkeyKeyEvent down(uint32_t keycode, uint32_t keysym, uint32_t modifiers) {
    return {HotkeyKeyEvent::Type::KeyDown, keycode, keysym, modifiers};
}
HotkeyKeyEvent up(uint32_t keycode, uint32_t keysym, uint32_t modifiers) {
    return {HotkeyKeyEvent::Type::KeyUp, keycode, keysym, modifiers};
}

TEST(HotkeyPresetTest, RawValuesReadBackExactlyAndNothingElseNamesAPreset) {
    const QList<HotkeyPreset> all = HotkeyPresets::allCases();
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all.first(), HotkeyPreset::disabled);
    // Each preset must survive being written to settings and read back, disabled included.
    for (HotkeyPreset preset : all)
        EXPECT_EQ(HotkeyPresets::fromRawValue(HotkeyPresets::rawValue(preset)), preset);
    // The stored text says option and command where the enum says Alt and Super. These texts are
    // what settings files hold, so changing one would make a saved choice unreadable.
    EXPECT_EQ(HotkeyPresets::rawValue(HotkeyPreset::superAltP), QStringLiteral("optionCommandP"));
    // Near misses of real values: empty, a capital first letter, a trailing space, all lower case,
    // and a word that is no preset. Reading trims nothing and does not ignore case.
    for (const char *text : {"", "CommandShiftV", "commandShiftV ", "commandshiftv", "none"})
        EXPECT_EQ(HotkeyPresets::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(HotkeyPresetTest, CommandIsSuperAndOptionIsAltOnTheDesktop) {
    struct Row {
        HotkeyPreset preset;
        const char *title;
        uint32_t modifiers;
        uint32_t keysym;
    };
    // Keysyms are lower case even where Shift is part of the preset, so an event with 'V' and
    // Super+Shift has to match the entry for 'v'. Disabled has neither modifiers nor keysym.
    const Row rows[] = {
        {HotkeyPreset::disabled, "Disabled", 0, 0},
        {HotkeyPreset::superShiftV, "Super+Shift+V", superShift, 'v'},
        {HotkeyPreset::superShiftSpace, "Super+Shift+Space", superShift, ' '},
        {HotkeyPreset::altSpace, "Alt+Space", AltModifier, ' '},
        {HotkeyPreset::superAltV, "Super+Alt+V", superAlt, 'v'},
        {HotkeyPreset::superAltP, "Super+Alt+P", superAlt, 'p'},
        {HotkeyPreset::superShiftP, "Super+Shift+P", superShift, 'p'},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(HotkeyPresets::title(row.preset), QString::fromLatin1(row.title));
        EXPECT_EQ(HotkeyPresets::modifiers(row.preset), row.modifiers);
        EXPECT_EQ(HotkeyPresets::keysym(row.preset), row.keysym);
    }
}

struct KeyStep {
    HotkeyKeyEvent event;
    // What handle must return for the event: true keeps it from the program that has the focus.
    bool swallowed;
};

// One scenario: the two settings, the events in order, and how often each action has run once the
// event loop has been processed.
struct Case {
    std::string name;
    std::optional<QString> quickPaste; // none: the setting is absent
    std::optional<QString> mainWindow;
    std::vector<KeyStep> steps;
    int hudFirings;
    int mainWindowFirings;
};

// The members are built in this order and destroyed in reverse: the settings file needs the
// folder, and the manager takes the settings and the grabber. Moving the manager up would hand it
// objects that do not exist yet.
class GlobalHotkeyManagerTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    FakeKeyGrabber grabber;
    GlobalHotkeyManager manager{defaults, grabber};
    int hud = 0;
    int mainWindow = 0;

    // The actions are set after construction, and nothing here calls start, so a test that needs
    // grabs starts the manager itself.
    void SetUp() override {
        manager.openHUDAction = [this] { ++hud; };
        manager.openMainWindowAction = [this] { ++mainWindow; };
    }
    // No value removes the key instead of storing an empty text, so the manager falls back to its
    // default preset.
    void set(const QString &key, const std::optional<QString> &value) {
        if (value)
            defaults.setValue(key, *value);
        else
            defaults.remove(key);
    }
};

TEST_F(GlobalHotkeyManagerTest, DecidesEachKeyEventAndFiresOncePerPress) {
    // The steps of a case share one manager, so a result can depend on the steps before it. With
    // NumLock on, the press of 'v' with Super+Shift matches and is swallowed. Its release carries
    // no modifiers at all and is swallowed too, because the key is remembered as held. In the case
    // with unknown texts, a trailing space makes the first setting unreadable and the second names
    // no preset, so Super+Shift+V and Super+Alt+P apply.
    const std::vector<Case> cases = {
        {"defaults: Super+Shift+V opens Fast Paste, press and release swallowed",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', superShift), true}, {up(keycodeV, 'V', superShift), true}},
         1,
         0},
        {"defaults: Super+Alt+P opens the main window",
         std::nullopt,
         std::nullopt,
         {{down(keycodeP, 'p', superAlt), true}, {up(keycodeP, 'p', superAlt), true}},
         0,
         1},
        {"Ctrl+Shift+V stays the terminals' paste, Ctrl+Alt+P passes too",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', ctrlShift), false},
          {up(keycodeV, 'V', ctrlShift), false},
          {down(keycodeP, 'p', CtrlModifier | AltModifier), false}},
         0,
         0},
        {"NumLock on does not stand in the way",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'v', superShift | NumLockModifier), true}, {up(keycodeV, 'v', 0), true}},
         1,
         0},
        {"CapsLock on refuses the match",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', superShift | CapsLockModifier), false},
          {up(keycodeV, 'V', superShift), false}},
         0,
         0},
        {"extra modifiers refuse the match",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', superShift | MetaModifier), false},
          {down(keycodeV, 'V', superShift | CtrlModifier), false},
          {down(keycodeV, 'V', superShift | AltModifier), false},
          {down(keycodeV, 'V', superShift | OtherModifier), false},
          {down(keycodeV, 'V', SuperModifier), false},
          {down(keycodeP, 'p', superAlt | ShiftModifier), false}},
         0,
         0},
        {"held shortcut: repeats swallowed, one firing, even after the modifiers are let go",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', superShift), true},
          {down(keycodeV, 'V', superShift), true},
          {down(keycodeV, 'v', 0), true},
          {up(keycodeV, 'v', 0), true},
          {down(keycodeV, 'v', 0), false},
          {up(keycodeV, 'v', 0), false}},
         1,
         0},
        {"both settings name the same preset: only Fast Paste fires",
         QStringLiteral("optionSpace"),
         QStringLiteral("optionSpace"),
         {{down(keycodeSpace, ' ', AltModifier), true}, {up(keycodeSpace, ' ', AltModifier), true}},
         1,
         0},
        {"Fast Paste disabled: the main-window shortcut still works, Super+Shift+V passes",
         QStringLiteral("disabled"),
         QStringLiteral("commandShiftP"),
         {{down(keycodeV, 'V', superShift), false},
          {down(keycodeP, 'P', superShift), true},
          {down(keycodeP, 'p', superAlt), true}, // the repeat of a swallowed key, whatever is held
          {up(keycodeP, 'p', 0), true}},
         0,
         1},
        {"both disabled: everything passes",
         QStringLiteral("disabled"),
         QStringLiteral("disabled"),
         {{down(keycodeV, 'V', superShift), false}, {down(keycodeP, 'p', superAlt), false}},
         0,
         0},
        {"unknown texts fall back to the defaults",
         QStringLiteral("commandShiftV "),
         QStringLiteral("Ctrl+Alt+P"),
         {{down(keycodeV, 'V', superShift), true}, {down(keycodeP, 'p', superAlt), true}},
         1,
         1},
        {"other presets match their own keys",
         QStringLiteral("optionCommandV"),
         QStringLiteral("commandShiftSpace"),
         {{down(keycodeV, 'V', superShift), false},
          {down(keycodeV, 'v', superAlt), true},
          {down(keycodeSpace, ' ', superShift), true},
          {down(keycodeP, 'p', superAlt), false}},
         1,
         1},
        {"a release that was never swallowed passes",
         std::nullopt,
         std::nullopt,
         {{up(keycodeV, 'V', superShift), false},
          {{HotkeyKeyEvent::Type::Other, keycodeV, 'v', superShift}, false}},
         0,
         0},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new manager for each case, since some cases end with a key still held and that would
        // swallow the first press of the next. The settings are written after it is built, so it
        // must not rely on values read at construction.
        GlobalHotkeyManager fresh(defaults, grabber);
        int hudFired = 0;
        int mainFired = 0;
        fresh.openHUDAction = [&] { ++hudFired; };
        fresh.openMainWindowAction = [&] { ++mainFired; };
        set(SettingsKeys::quickPasteShortcut, testCase.quickPaste);
        set(SettingsKeys::mainWindowShortcut, testCase.mainWindow);
        for (size_t i = 0; i < testCase.steps.size(); ++i)
            EXPECT_EQ(fresh.handle(testCase.steps[i].event), testCase.steps[i].swallowed) << "step " << i;
        // Actions run later, never inside the decision.
        EXPECT_EQ(hudFired + mainFired, 0);
        // Runs the queued actions. The counts below also show that repeats queued nothing more.
        QCoreApplication::processEvents();
        EXPECT_EQ(hudFired, testCase.hudFirings);
        EXPECT_EQ(mainFired, testCase.mainWindowFirings);
    }
}

TEST_F(GlobalHotkeyManagerTest, AChangedSettingCountsFromTheNextPress) {
    // This press matches the default preset and queues the one firing that the test counts at the
    // end.
    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', superShift)));
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("disabled"));
    // The held key stays swallowed until its release.
    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', superShift)));
    EXPECT_TRUE(manager.handle(up(keycodeV, 'V', superShift)));
    // The key was released, so this press is judged by the new setting. It passes, and its release
    // passes with it.
    EXPECT_FALSE(manager.handle(down(keycodeV, 'V', superShift)));
    EXPECT_FALSE(manager.handle(up(keycodeV, 'V', superShift)));
    QCoreApplication::processEvents();
    // The queued action still ran, although its shortcut was disabled between the press and the
    // event loop.
    EXPECT_EQ(hud, 1);
}

TEST_F(GlobalHotkeyManagerTest, AnActionIsReadWhenItRunsAndAMissingOneStillSwallows) {
    // With no action set the press is still swallowed, and processing the event loop must cope
    // with the empty function.
    manager.openHUDAction = nullptr;
    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', superShift)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.handle(up(keycodeV, 'V', superShift)));

    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', superShift)));
    int replaced = 0;
    // Set after the press was decided but before the event loop runs. The new action fires and the
    // old one does not, so the manager looks the action up at the time of the call.
    manager.openHUDAction = [&] { ++replaced; };
    QCoreApplication::processEvents();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(hud, 0);
}

// Counts the key events that reach it.
class RecordingWindow : public QWindow {
public:
    // Presses and releases share one counter: a test compares it before and after a single event,
    // and an unchanged value means the event was swallowed on its way.
    int received = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++received; }
    void keyReleaseEvent(QKeyEvent *) override { ++received; }
};

using Combination = KeyGrabber::Combination;
using Shortcut = GlobalHotkeyManager::Shortcut;
using ShortcutState = GlobalHotkeyManager::ShortcutState;
// Combinations as the grabber receives them, with the lower-case keysym and the exact modifiers of
// the preset.
const Combination superShiftV{'v', superShift};
const Combination superAltP{'p', superAlt};
const Combination altSpace{' ', AltModifier};
const QString unavailableLine = QStringLiteral(
    "Global shortcuts work only inside Kestrova: the key grabber could not reach the X server.");

TEST_F(GlobalHotkeyManagerTest, StartGrabsTheChosenPresetsOnceAndStopReleasesThem) {
    // Created before start, so that it records the change to available as well as the one back.
    QSignalSpy availability(&manager, &GlobalHotkeyManager::interceptionAvailableChanged);
    manager.start();
    EXPECT_TRUE(manager.interceptionAvailable());
    EXPECT_EQ(grabber.held, (QList<Combination>{superShiftV, superAltP}));
    // A second start leaves the same two combinations held and adds no duplicates.
    manager.start();
    EXPECT_EQ(grabber.held, (QList<Combination>{superShiftV, superAltP}));

    // A change of either setting regrabs at once; disabled and doubled presets are left out.
    defaults.setValue(SettingsKeys::mainWindowShortcut, QStringLiteral("optionSpace"));
    EXPECT_EQ(grabber.held, (QList<Combination>{superShiftV, altSpace}));
    // Taken after the regrab above, so that writing the same text again can be shown to make no
    // further call.
    const int grabsBefore = grabber.grabCalls;
    defaults.setValue(SettingsKeys::mainWindowShortcut, QStringLiteral("optionSpace"));
    EXPECT_EQ(grabber.grabCalls, grabsBefore) << "the same preset again grabs nothing";
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("optionSpace"));
    // Both settings now name Alt+Space. It is grabbed once, for Fast Paste, and the main window
    // still counts as active.
    EXPECT_EQ(grabber.held, QList<Combination>{altSpace});
    EXPECT_EQ(manager.mainWindowState(), ShortcutState::active) << "the same combination as Fast Paste";
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("disabled"));
    // Fast Paste no longer wants the combination but the main window does, so the grab must
    // survive the change.
    EXPECT_EQ(grabber.held, QList<Combination>{altSpace});
    EXPECT_EQ(manager.quickPasteState(), ShortcutState::off);
    EXPECT_TRUE(manager.interceptionAvailable());

    // Stopping releases the grabs and ends the reaction to settings, which the unchanged call
    // count below confirms.
    manager.stop();
    EXPECT_FALSE(manager.interceptionAvailable());
    EXPECT_TRUE(grabber.held.isEmpty());
    EXPECT_EQ(manager.mainWindowState(), ShortcutState::off);
    const int calls = grabber.grabCalls;
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("commandShiftV"));
    EXPECT_EQ(grabber.grabCalls, calls) << "a stopped manager grabs nothing";
    // One change from start and one from stop. The second start and the regrabs in between left
    // availability as it was and signalled nothing.
    EXPECT_EQ(availability.size(), 2);
}

TEST_F(GlobalHotkeyManagerTest, GrabbedKeysAreDecidedAndAStartForgetsHeldKeys) {
    manager.start();
    // Events come in through the grabber here and not through handle, which shows that start
    // connected the two.
    grabber.deliver(down(keycodeV, 'v', superShift));
    grabber.deliver(down(keycodeV, 'v', superShift)); // a repeat
    QCoreApplication::processEvents();
    EXPECT_EQ(hud, 1);
    // The release never came: a start clears the held key, so the next press fires again.
    manager.start();
    grabber.deliver(down(keycodeV, 'v', superShift));
    QCoreApplication::processEvents();
    // Had the held key been kept, this press would have counted as another repeat and the number
    // would still be 1.
    EXPECT_EQ(hud, 2);
}

// The states a page shows, as (Fast Paste, main window).
using States = std::pair<ShortcutState, ShortcutState>;
// Reads both states as one pair, so that a single comparison covers both and a failure cannot hide
// behind the other shortcut.
States states(const GlobalHotkeyManager &manager) {
    return {manager.quickPasteState(), manager.mainWindowState()};
}

TEST_F(GlobalHotkeyManagerTest, AShortcutAnotherProgramHoldsIsTakenWhileTheOtherWorks) {
    // Must be set before start, which is when the grabs are tried and the refusal is found.
    grabber.heldElsewhere = {superShiftV};
    QSignalSpy changes(&manager, &GlobalHotkeyManager::shortcutStateChanged);
    QSignalSpy both(&manager, &GlobalHotkeyManager::shortcutStatesChanged);
    // Listens from before start, because that is when the line about the refused shortcut is
    // written.
    LogCapture log;
    manager.start();
    EXPECT_TRUE(manager.interceptionAvailable()) << "keys can be taken from the desktop at all";
    EXPECT_EQ(states(manager), States(ShortcutState::taken, ShortcutState::active));
    EXPECT_EQ(grabber.held, QList<Combination>{superAltP});
    // Each shortcut reports its own change, Fast Paste first, while shortcutStatesChanged comes
    // once for the whole pass. A listener that redraws everything can use the second and avoid
    // doing the work twice.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].value<Shortcut>(), Shortcut::quickPaste);
    EXPECT_EQ(changes[0][1].value<ShortcutState>(), ShortcutState::taken);
    EXPECT_EQ(both.size(), 1);
    const auto lines = log.messages(QStringLiteral(KESTROVA_APP_ID ".GlobalHotkey"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("Global shortcut Super+Shift+V is held by another application"));

    // The refusal of one combination leaves the other fully working, from the grab to its action.
    grabber.deliver(down(keycodeP, 'p', superAlt));
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindow, 1);

    // A retry that still finds it held changes nothing and tells nothing.
    changes.clear();
    // The same refusal gives the same states, so no signal is sent and a page showing them has
    // nothing to redraw.
    manager.retry();
    EXPECT_EQ(states(manager), States(ShortcutState::taken, ShortcutState::active));
    EXPECT_TRUE(changes.isEmpty());

    // Let go of by the other program: the retry takes it, keeping the main window's grab.
    grabber.heldElsewhere.clear();
    manager.retry();
    EXPECT_EQ(states(manager), States(ShortcutState::active, ShortcutState::active));
    // Just the shortcut that changed reports: the main window was active before and after the
    // retry.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<Shortcut>(), Shortcut::quickPaste);
    EXPECT_EQ(changes[0][1].value<ShortcutState>(), ShortcutState::active);
}

TEST_F(GlobalHotkeyManagerTest, AKeyboardChangeTriesTakenShortcutsAgainAndMayLoseOne) {
    grabber.heldElsewhere = {superShiftV};
    manager.start();
    EXPECT_EQ(states(manager), States(ShortcutState::taken, ShortcutState::active));
    // The two swap places: Super+Shift+V is free again and Super+Alt+P is now held by another
    // program.
    grabber.heldElsewhere = {superAltP};
    // Stands in for a change of the keyboard. All combinations are tried anew, so a taken one can
    // be won and an active one lost in the same pass.
    grabber.changeKeyboard();
    EXPECT_EQ(states(manager), States(ShortcutState::active, ShortcutState::taken));
    // Losing one shortcut does not make interception unavailable, which is about reaching the
    // desktop's keys at all.
    EXPECT_TRUE(manager.interceptionAvailable());
    grabber.deliver(down(keycodeV, 'v', superShift));
    QCoreApplication::processEvents();
    EXPECT_EQ(hud, 1);
}

TEST_F(GlobalHotkeyManagerTest, WhereKeysCannotBeTakenItWatchesTheApplicationsOwnWindows) {
    // Set before start, so that the very first attempt to grab fails and the manager turns to the
    // window watch.
    grabber.available = false;
    QSignalSpy availability(&manager, &GlobalHotkeyManager::interceptionAvailableChanged);
    LogCapture log;
    manager.start();
    EXPECT_FALSE(manager.interceptionAvailable());
    // Availability was false before start and still is, so there is no change to signal.
    EXPECT_TRUE(availability.isEmpty());
    EXPECT_EQ(states(manager), States(ShortcutState::applicationOnly, ShortcutState::applicationOnly));
    const auto lines = log.messages(QStringLiteral(KESTROVA_APP_ID ".GlobalHotkey"));
    // One line for the whole failure, not one for each shortcut.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].text, unavailableLine);

    RecordingWindow window;
    // Sends one key event to the window and reports whether it failed to arrive. The lock keys
    // have no place among the Qt modifiers passed here, so CapsLock and NumLock are given through
    // the native modifiers.
    const auto swallowed = [&](QEvent::Type type, uint32_t keysym, Qt::KeyboardModifiers held,
                               quint32 nativeModifiers = 0, bool autoRepeat = false) {
        const int before = window.received;
        // The Qt key is V throughout. The tests vary the keysym, the modifiers and the repeat
        // flag.
        QKeyEvent event(type, Qt::Key_V, held, keycodeV, keysym, nativeModifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &event);
        return window.received == before;
    };
    // Qt calls the Super key Meta.
    const Qt::KeyboardModifiers superShiftQt = Qt::MetaModifier | Qt::ShiftModifier;
    // These three presses miss the preset because of a wrong, a locked or an extra modifier. They
    // must pass and leave no key held, or the next press would be taken for a repeat and not fire.
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', Qt::ControlModifier | Qt::ShiftModifier)) << "Ctrl+Shift+V";
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', superShiftQt, 0x2)) << "CapsLock on";
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', superShiftQt | Qt::ControlModifier));
    // The one real press of this sequence: it matches, starts the hold and queues the single
    // firing counted below.
    EXPECT_TRUE(swallowed(QEvent::KeyPress, 'V', superShiftQt, 0x10)) << "NumLock on";
    // Key repeat can arrive as pairs of release and press, both flagged as repeats. If such a
    // release ended the hold, the press after it would fire the action a second time.
    EXPECT_TRUE(swallowed(QEvent::KeyRelease, 'V', superShiftQt, 0, true)) << "a repeat's release";
    EXPECT_TRUE(swallowed(QEvent::KeyPress, 'V', superShiftQt, 0, true));
    // The real release ends the hold. It is swallowed without any modifiers because its press was,
    // and the same release sent again then passes.
    EXPECT_TRUE(swallowed(QEvent::KeyRelease, 'v', Qt::NoModifier));
    EXPECT_FALSE(swallowed(QEvent::KeyRelease, 'v', Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(hud, 1);

    // Events of the desktop grab are not decided while the application watches its own windows.
    grabber.deliver(down(keycodeV, 'v', superShift));
    QCoreApplication::processEvents();
    // Still 1: deciding the grabber's event as well would fire twice for one key that reached the
    // manager by both ways.
    EXPECT_EQ(hud, 1);

    // Ends the window watch, so the same press that was swallowed before now reaches the window.
    manager.stop();
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', superShiftQt));
    EXPECT_EQ(states(manager), States(ShortcutState::off, ShortcutState::off));

    // Once keys can be taken, a retry grabs them.
    grabber.available = true;
    // Works on a stopped manager as well: the retry grabs both shortcuts without another call to
    // start.
    manager.retry();
    EXPECT_TRUE(manager.interceptionAvailable());
    EXPECT_EQ(states(manager), States(ShortcutState::active, ShortcutState::active));
    // The desktop grab has taken over. An event sent straight to the window is no longer decided
    // there, so it arrives.
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', superShiftQt)) << "the window watch ended";
}

} // namespace
