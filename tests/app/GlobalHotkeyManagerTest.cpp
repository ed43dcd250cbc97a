/*
 * Checks which key events the global shortcuts swallow, when they open Fast Paste or the main
 * window, and where the events come from. GlobalHotkeyManager reads the two preset settings,
 * judges each event in handle() and leaves the action to the event loop, so tests run
 * processEvents() before counting firings. Once started, it gets its events from a desktop-wide
 * grab, here a fake, or, when the grab is refused or lost, from the application's own windows. A
 * swallowed press makes its key held, and that state decides about the events that follow until
 * the release or a new start.
 */
#include "app/GlobalHotkeyManager.h"
#include "app/BuildConfig.h"
#include "app/HotkeyPreset.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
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

// The keycode stands for the physical key and stays the same while the keysym changes with Shift,
// from 'v' to 'V'. That lets a release be matched to its press after the modifiers are let go.
constexpr uint32_t keycodeV = 55;
constexpr uint32_t keycodeP = 33;
constexpr uint32_t keycodeSpace = 65;
constexpr uint32_t ctrlShift = CtrlModifier | ShiftModifier;
constexpr uint32_t ctrlAlt = CtrlModifier | AltModifier;

HotkeyKeyEvent down(uint32_t keycode, uint32_t keysym, uint32_t modifiers) {
    return {HotkeyKeyEvent::Type::KeyDown, keycode, keysym, modifiers};
}
HotkeyKeyEvent up(uint32_t keycode, uint32_t keysym, uint32_t modifiers) {
    return {HotkeyKeyEvent::Type::KeyUp, keycode, keysym, modifiers};
}

TEST(HotkeyPresetTest, RawValuesReadBackExactlyAndNothingElseNamesAPreset) {
    const QList<HotkeyPreset> all = HotkeyPresets::allCases();
    // A preset added to the list must be counted here as well.
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all.first(), HotkeyPreset::disabled);
    // Goes through the whole list, so two presets sharing one text would show up as a wrong value
    // read back.
    for (HotkeyPreset preset : all)
        EXPECT_EQ(HotkeyPresets::fromRawValue(HotkeyPresets::rawValue(preset)), preset);
    EXPECT_EQ(HotkeyPresets::rawValue(HotkeyPreset::optionCommandP), QStringLiteral("optionCommandP"));
    for (const char *text : {"", "CommandShiftV", "commandShiftV ", "commandshiftv", "none"})
        EXPECT_EQ(HotkeyPresets::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

// One event and whether handle() must keep it from the focused application.
struct Step {
    HotkeyKeyEvent event;
    bool swallowed;
};

// The settings in force, the events in order and how often each action must have run at the end.
// The steps of one case build on each other, since a swallowed press affects what follows.
struct Case {
    std::string name;
    std::optional<QString> quickPaste; // none: the setting is absent
    std::optional<QString> mainWindow;
    std::vector<Step> steps;
    int hudFirings;
    int mainWindowFirings;
};

class GlobalHotkeyManagerTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    FakeKeyGrabber grabber;
    // Refers to the settings and the grabber above, so it is declared after them and destroyed
    // before them. It is not started here; handle() can be called without that.
    GlobalHotkeyManager manager{defaults, grabber};
    int hud = 0;
    int mainWindow = 0;

    void SetUp() override {
        manager.openHUDAction = [this] { ++hud; };
        manager.openMainWindowAction = [this] { ++mainWindow; };
    }
    // An empty value removes the key, so a setting left by the previous case cannot stand in for
    // an absent one.
    void set(const QString &key, const std::optional<QString> &value) {
        if (value)
            defaults.setValue(key, *value);
        else
            defaults.remove(key);
    }
};

TEST_F(GlobalHotkeyManagerTest, DecidesEachKeyEventAndFiresOncePerPress) {
    const std::vector<Case> cases = {
        {"defaults: Ctrl+Shift+V opens Fast Paste, press and release swallowed",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', ctrlShift), true}, {up(keycodeV, 'V', ctrlShift), true}},
         1,
         0},
        {"defaults: Ctrl+Alt+P opens the main window",
         std::nullopt,
         std::nullopt,
         {{down(keycodeP, 'p', ctrlAlt), true}, {up(keycodeP, 'p', ctrlAlt), true}},
         0,
         1},
        {"NumLock on does not stand in the way",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'v', ctrlShift | NumLockModifier), true}, {up(keycodeV, 'v', 0), true}},
         1,
         0},
        {"CapsLock on refuses the match",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', ctrlShift | CapsLockModifier), false}, {up(keycodeV, 'V', ctrlShift), false}},
         0,
         0},
        {"extra modifiers refuse the match",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', ctrlShift | MetaModifier), false},
          {down(keycodeV, 'V', ctrlShift | SuperModifier), false},
          {down(keycodeV, 'V', ctrlShift | AltModifier), false},
          {down(keycodeV, 'V', ctrlShift | OtherModifier), false},
          {down(keycodeV, 'V', CtrlModifier), false},
          {down(keycodeP, 'p', CtrlModifier | AltModifier | ShiftModifier), false}},
         0,
         0},
        {"held shortcut: repeats swallowed, one firing, even after the modifiers are let go",
         std::nullopt,
         std::nullopt,
         {{down(keycodeV, 'V', ctrlShift), true},
          {down(keycodeV, 'V', ctrlShift), true},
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
        {"Fast Paste disabled: the main-window shortcut still works, Ctrl+Shift+V passes",
         QStringLiteral("disabled"),
         QStringLiteral("commandShiftP"),
         {{down(keycodeV, 'V', ctrlShift), false},
          {down(keycodeP, 'P', ctrlShift), true},
          {down(keycodeP, 'p', ctrlAlt), true}, // the repeat of a swallowed key, whatever is held
          {up(keycodeP, 'p', 0), true}},
         0,
         1},
        {"both disabled: everything passes",
         QStringLiteral("disabled"),
         QStringLiteral("disabled"),
         {{down(keycodeV, 'V', ctrlShift), false}, {down(keycodeP, 'p', ctrlAlt), false}},
         0,
         0},
        {"unknown texts fall back to the defaults",
         QStringLiteral("commandShiftV "),
         QStringLiteral("Ctrl+Alt+P"),
         {{down(keycodeV, 'V', ctrlShift), true}, {down(keycodeP, 'p', ctrlAlt), true}},
         1,
         1},
        {"other presets match their own keys",
         QStringLiteral("optionCommandV"),
         QStringLiteral("commandShiftSpace"),
         {{down(keycodeV, 'V', ctrlShift), false},
          {down(keycodeV, 'v', ctrlAlt), true},
          {down(keycodeSpace, ' ', ctrlShift), true},
          {down(keycodeP, 'p', ctrlAlt), false}},
         1,
         1},
        {"a release that was never swallowed passes",
         std::nullopt,
         std::nullopt,
         {{up(keycodeV, 'V', ctrlShift), false},
          {{HotkeyKeyEvent::Type::Other, keycodeV, 'v', ctrlShift}, false}},
         0,
         0},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new manager for each case, because some cases end with a key still held, which would
        // swallow events of the next.
        GlobalHotkeyManager fresh(defaults, grabber);
        int hudFired = 0;
        int mainFired = 0;
        // The counters are declared outside the manager's later calls and live until the round
        // ends, after the queued actions have run.
        fresh.openHUDAction = [&] { ++hudFired; };
        fresh.openMainWindowAction = [&] { ++mainFired; };
        set(SettingsKeys::quickPasteShortcut, testCase.quickPaste);
        set(SettingsKeys::mainWindowShortcut, testCase.mainWindow);
        // In the held-shortcut case the first four events are swallowed: the press, two repeats
        // and the release. The release ends the hold, so the same bare 'v' after it is an ordinary
        // key and passes.
        for (size_t i = 0; i < testCase.steps.size(); ++i)
            EXPECT_EQ(fresh.handle(testCase.steps[i].event), testCase.steps[i].swallowed) << "step " << i;
        // Actions run later, never inside the decision.
        EXPECT_EQ(hudFired + mainFired, 0);
        // Runs the actions queued by the decisions above. Opening a window inside handle() would
        // delay the answer about the key.
        QCoreApplication::processEvents();
        EXPECT_EQ(hudFired, testCase.hudFirings);
        EXPECT_EQ(mainFired, testCase.mainWindowFirings);
    }
}

TEST_F(GlobalHotkeyManagerTest, AChangedSettingCountsFromTheNextPress) {
    // This press matches the default preset and makes the key held before the setting changes.
    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', ctrlShift)));
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("disabled"));
    // The held key stays swallowed until its release.
    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', ctrlShift)));
    EXPECT_TRUE(manager.handle(up(keycodeV, 'V', ctrlShift)));
    // The key is free again and the setting is now read as disabled, so the same combination
    // reaches the application. Its release passes too, since its press was not swallowed.
    EXPECT_FALSE(manager.handle(down(keycodeV, 'V', ctrlShift)));
    EXPECT_FALSE(manager.handle(up(keycodeV, 'V', ctrlShift)));
    QCoreApplication::processEvents();
    // Only the very first press fired; the repeat under the changed setting did not.
    EXPECT_EQ(hud, 1);
}

TEST_F(GlobalHotkeyManagerTest, AnActionIsReadWhenItRunsAndAMissingOneStillSwallows) {
    manager.openHUDAction = nullptr;
    // Swallowing depends on the shortcut alone, so a missing action does not let the keys through
    // to another application.
    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', ctrlShift)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.handle(up(keycodeV, 'V', ctrlShift)));

    EXPECT_TRUE(manager.handle(down(keycodeV, 'V', ctrlShift)));
    int replaced = 0;
    // Set between the press and the event loop's turn. The queued call looks the action up when it
    // runs and so finds this one; the earlier press, whose turn has passed, is not made up for.
    manager.openHUDAction = [&] { ++replaced; };
    QCoreApplication::processEvents();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(hud, 0);
}

// Counts the key events that reach it.
class RecordingWindow : public QWindow {
public:
    // Qt calls the handlers below only for events that no filter has stopped, so an unchanged
    // count after sending one means it was swallowed.
    int received = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++received; }
    void keyReleaseEvent(QKeyEvent *) override { ++received; }
};

using Combination = KeyGrabber::Combination;
// The combinations as the grabber is asked for them: the keysym is the unshifted letter even where
// Shift is among the modifiers.
const Combination ctrlShiftV{'v', ctrlShift};
const Combination ctrlAltP{'p', ctrlAlt};
const Combination altSpace{' ', AltModifier};
// The log line is compared word for word, so a change of its text has to be made here too.
const QString unavailableLine =
    QStringLiteral("Global shortcut interception unavailable; check Accessibility permission.");

TEST_F(GlobalHotkeyManagerTest, StartGrabsTheChosenPresetsOnceAndStopReleasesThem) {
    QSignalSpy availability(&manager, &GlobalHotkeyManager::interceptionAvailableChanged);
    manager.start();
    EXPECT_TRUE(manager.interceptionAvailable());
    EXPECT_EQ(grabber.grabbed, (QList<Combination>{ctrlShiftV, ctrlAltP}));
    // Starting twice must not add the combinations a second time.
    manager.start();
    EXPECT_EQ(grabber.grabbed, (QList<Combination>{ctrlShiftV, ctrlAltP}));

    // A change of either setting regrabs at once; disabled and doubled presets are left out.
    defaults.setValue(SettingsKeys::mainWindowShortcut, QStringLiteral("optionSpace"));
    // The list holds the whole current set: the old main-window combination is released, and the
    // Fast Paste one is kept in its place at the front.
    EXPECT_EQ(grabber.grabbed, (QList<Combination>{ctrlShiftV, altSpace}));
    const int grabsBefore = grabber.grabCalls;
    defaults.setValue(SettingsKeys::mainWindowShortcut, QStringLiteral("optionSpace"));
    EXPECT_EQ(grabber.grabCalls, grabsBefore) << "the same preset again grabs nothing";
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("optionSpace"));
    // Both settings now name one combination, which is asked for once, as a second grab of it
    // could add nothing.
    EXPECT_EQ(grabber.grabbed, QList<Combination>{altSpace});
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("disabled"));
    // Fast Paste drops out and the main window still wants the combination, so the grab stays.
    EXPECT_EQ(grabber.grabbed, QList<Combination>{altSpace});
    EXPECT_TRUE(manager.interceptionAvailable());

    manager.stop();
    EXPECT_FALSE(manager.interceptionAvailable());
    EXPECT_TRUE(grabber.grabbed.isEmpty());
    // Taken after stop(), so that any grab caused by the next change of setting would show.
    const int calls = grabber.grabCalls;
    defaults.setValue(SettingsKeys::quickPasteShortcut, QStringLiteral("commandShiftV"));
    EXPECT_EQ(grabber.grabCalls, calls) << "a stopped manager grabs nothing";
    // One change for the start and one for the stop. The regrabs in between replaced the set
    // without reporting a loss.
    EXPECT_EQ(availability.size(), 2);
}

TEST_F(GlobalHotkeyManagerTest, GrabbedKeysAreDecidedAndAStartForgetsHeldKeys) {
    manager.start();
    // The keys arrive through the grabber here instead of by calling handle(), which shows that
    // start() connects the two.
    grabber.deliver(down(keycodeV, 'v', ctrlShift));
    grabber.deliver(down(keycodeV, 'v', ctrlShift)); // a repeat
    QCoreApplication::processEvents();
    EXPECT_EQ(hud, 1);
    // The release never came: a start clears the held key, so the next press fires again.
    manager.start();
    grabber.deliver(down(keycodeV, 'v', ctrlShift));
    QCoreApplication::processEvents();
    // Without the clearing, the last press would count as another repeat and the shortcut would
    // stay dead until a release came.
    EXPECT_EQ(hud, 2);
}

TEST_F(GlobalHotkeyManagerTest, ARefusedGrabFallsBackToTheApplicationsOwnWindows) {
    // Only one of the two combinations is taken. The other is free but must not be grabbed either,
    // so that no key is decided by two routes.
    grabber.heldElsewhere = {ctrlShiftV};
    LogCapture log;
    manager.start();
    EXPECT_FALSE(manager.interceptionAvailable());
    EXPECT_TRUE(grabber.grabbed.isEmpty()) << "all or nothing";
    const auto lines = log.messages(QStringLiteral(KESTROVA_APP_ID ".GlobalHotkey"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_EQ(lines[0].text, unavailableLine);

    RecordingWindow window;
    // Sends a key event to a window of the application and tells whether it was stopped on the
    // way. The native modifiers carry the state of the lock keys, for which Qt's own modifier
    // flags have no value.
    const auto swallowed = [&](QEvent::Type type, uint32_t keysym, Qt::KeyboardModifiers held,
                               quint32 nativeModifiers = 0, bool autoRepeat = false) {
        const int before = window.received;
        QKeyEvent event(type, Qt::Key_V, held, keycodeV, keysym, nativeModifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &event);
        return window.received == before;
    };
    const Qt::KeyboardModifiers ctrlShiftQt = Qt::ControlModifier | Qt::ShiftModifier;
    // Both refused presses leave the key free, so the next press is judged as a first one.
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', ctrlShiftQt, 0x2)) << "CapsLock on";
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', ctrlShiftQt | Qt::MetaModifier));
    EXPECT_TRUE(swallowed(QEvent::KeyPress, 'V', ctrlShiftQt, 0x10)) << "NumLock on";
    // Qt reports a held key as pairs of release and press marked as repeats. Such a release must
    // not end the hold, or the press after it would fire again.
    EXPECT_TRUE(swallowed(QEvent::KeyRelease, 'V', ctrlShiftQt, 0, true)) << "a repeat's release";
    EXPECT_TRUE(swallowed(QEvent::KeyPress, 'V', ctrlShiftQt, 0, true));
    // The real release ends the hold although the modifiers are already up. A further release then
    // belongs to no swallowed press and passes.
    EXPECT_TRUE(swallowed(QEvent::KeyRelease, 'v', Qt::NoModifier));
    EXPECT_FALSE(swallowed(QEvent::KeyRelease, 'v', Qt::NoModifier));
    QCoreApplication::processEvents();
    // Of the three swallowed presses and releases before the final one, only the first press
    // counts as a firing.
    EXPECT_EQ(hud, 1);

    // Events of the desktop grab are not decided while the application watches its own windows.
    grabber.deliver(down(keycodeV, 'v', ctrlShift));
    QCoreApplication::processEvents();
    EXPECT_EQ(hud, 1);

    manager.stop();
    // With the manager stopped, the windows get their keys back.
    EXPECT_FALSE(swallowed(QEvent::KeyPress, 'V', ctrlShiftQt));

    // Once the combination is free, a start grabs it.
    grabber.heldElsewhere.clear();
    // The fallback is not final: a start tries the grab anew.
    manager.start();
    EXPECT_TRUE(manager.interceptionAvailable());
}

TEST_F(GlobalHotkeyManagerTest, AGrabLostToAKeyboardChangeFallsBack) {
    manager.start();
    // Created after the start, as is the spy, so both record only what the loss itself causes.
    LogCapture log;
    QSignalSpy availability(&manager, &GlobalHotkeyManager::interceptionAvailableChanged);
    // Plays a grab that was held and then taken away, unlike the test above, where it was refused
    // from the outset.
    grabber.loseGrab();
    EXPECT_FALSE(manager.interceptionAvailable());
    ASSERT_EQ(availability.size(), 1);
    // The signal carries the new state, so a listener need not ask the manager for it.
    EXPECT_EQ(availability[0][0].toBool(), false);
    // The loss is logged once, not once for each combination.
    EXPECT_EQ(log.messages().size(), 1);
}

} // namespace
