/*
 * Types on a fake keyboard and checks which key events a grabber delivers from the X server, then
 * which actions the shortcut manager built on it runs. A second grabber plays the other client
 * that already holds a combination, since the server grants a combination to one client at a time.
 * Events arrive through the event loop, so the tests wait on a condition after typing. The
 * keyboard and its grabs belong to the whole display, so what one test leaves pressed, locked or
 * held can reach the next.
 */
#include "platform/desktop/X11KeyGrabber.h"
#include "FakeKeyboard.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/BuildConfig.h"
#include "shell/GlobalHotkeyManager.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t keysymShiftL = 0xffe1;
constexpr uint32_t keysymControlL = 0xffe3;
constexpr uint32_t keysymAltL = 0xffe9;
constexpr uint32_t keysymNumLock = 0xff7f;
constexpr uint32_t ctrlShift = CtrlModifier | ShiftModifier;
const KeyGrabber::Combination ctrlShiftV{'v', ctrlShift};
const KeyGrabber::Combination ctrlAltP{'p', CtrlModifier | AltModifier};

// Copies what the spy has recorded so far and leaves the spy as it is; a test clears it itself
// before the next phase.
QList<HotkeyKeyEvent> collect(QSignalSpy &spy) {
    QList<HotkeyKeyEvent> events;
    for (const QList<QVariant> &arguments : spy)
        events.append(arguments.at(0).value<HotkeyKeyEvent>());
    return events;
}

// Where nothing is expected: time for anything that would come to arrive.
void settle() {
    // Absence cannot be waited for as a condition, so the event loop just runs for a fixed time.
    QTest::qWait(300);
}

TEST(X11KeyGrabberTest, AGrabbedCombinationArrivesHereWithAndWithoutNumLock) {
    X11KeyGrabber grabber;
    ASSERT_TRUE(grabber.isConnected());
    QSignalSpy spy(&grabber, &KeyGrabber::keyEvent);
    grabber.grab({ctrlShiftV});
    // grabbed() lists what the server granted, not what was asked for; without the grab the waits
    // below could only time out.
    ASSERT_EQ(grabber.grabbed(), QList<KeyGrabber::Combination>{ctrlShiftV});
    FakeKeyboard keyboard;
    // The argument is a list index: this is the first key that carries the keysym, or 0 when no
    // key does.
    const uint32_t v = grabber.keycodes('v').value(0);

    keyboard.type(grabber, {keysymControlL, keysymShiftL, 'v'});
    // One stroke gives two events, the press and the release of the V key; Control and Shift are
    // not reported themselves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 10000));
    QList<HotkeyKeyEvent> events = collect(spy);
    EXPECT_EQ(events[0].type, HotkeyKeyEvent::Type::KeyDown);
    EXPECT_EQ(events[0].keycode, v);
    // The keysym is the plain one, lower case even though Shift is held.
    EXPECT_EQ(events[0].keysym, uint32_t('v'));
    EXPECT_EQ(events[0].modifiers, ctrlShift);
    EXPECT_EQ(events[1].type, HotkeyKeyEvent::Type::KeyUp);
    EXPECT_EQ(events[1].keycode, v);

    // NumLock on: still grabbed, and reported.
    spy.clear();
    // X compares the modifiers of a grab exactly, so a lock that is on would make a plain
    // Ctrl+Shift grab miss. NumLock toggles with each stroke: the first turns it on, the one after
    // the combination turns it off again for what follows.
    keyboard.type(grabber, {keysymNumLock});
    keyboard.type(grabber, {keysymControlL, keysymShiftL, 'v'});
    keyboard.type(grabber, {keysymNumLock});
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 10000));
    events = collect(spy);
    EXPECT_EQ(events[0].type, HotkeyKeyEvent::Type::KeyDown);
    EXPECT_EQ(events[0].modifiers, ctrlShift | NumLockModifier);

    // Other combinations of the same key, and everything after the release of the grabs, pass by.
    spy.clear();
    // One modifier too few, then one too many: neither equals Ctrl+Shift.
    keyboard.type(grabber, {keysymControlL, 'v'});
    keyboard.type(grabber, {keysymControlL, keysymAltL, keysymShiftL, 'v'});
    // Key codes can still be looked up after this, which the next stroke relies on.
    grabber.ungrabAll();
    keyboard.type(grabber, {keysymControlL, keysymShiftL, 'v'});
    settle();
    for (const HotkeyKeyEvent &event : collect(spy))
        ADD_FAILURE() << "unexpected event: type " << int(event.type) << " key " << event.keycode
                      << " modifiers " << event.modifiers;
}

TEST(X11KeyGrabberTest, AHeldKeyRepeatsAsPressesAndIsReleasedOnce) {
    X11KeyGrabber grabber;
    QSignalSpy spy(&grabber, &KeyGrabber::keyEvent);
    grabber.grab({ctrlShiftV});
    ASSERT_EQ(grabber.grabbed(), QList<KeyGrabber::Combination>{ctrlShiftV});
    FakeKeyboard keyboard;
    const uint8_t control = grabber.keycodes(keysymControlL).value(0);
    const uint8_t shift = grabber.keycodes(keysymShiftL).value(0);
    const uint8_t v = grabber.keycodes('v').value(0);
    keyboard.press(control);
    keyboard.press(shift);
    keyboard.press(v);
    // Longer than the display's repeat delay.
    QTest::qWait(1500);
    keyboard.release(v);
    keyboard.release(shift);
    keyboard.release(control);
    // The release comes last, so once it has arrived the list is complete; the empty check guards
    // last().
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !spy.isEmpty() && collect(spy).last().type == HotkeyKeyEvent::Type::KeyUp; }, 10000));
    const QList<HotkeyKeyEvent> events = collect(spy);
    // Each event but the last must be a press: a release between two repeats would show up here.
    for (int i = 0; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].type, HotkeyKeyEvent::Type::KeyDown) << "event " << i;
    // A key that did not repeat would give exactly two events, one press and one release.
    EXPECT_GT(events.size(), 2) << "the key repeated";
}

TEST(X11KeyGrabberTest, GrabsFollowTheKeyboardMapping) {
    X11KeyGrabber grabber;
    QSignalSpy spy(&grabber, &KeyGrabber::keyEvent);
    grabber.grab({ctrlShiftV});
    ASSERT_EQ(grabber.grabbed(), QList<KeyGrabber::Combination>{ctrlShiftV});
    FakeKeyboard keyboard;
    // A key code that has no keysym yet; 0 means that there is none.
    const uint8_t spare = keyboard.spareKeycode();
    ASSERT_NE(spare, 0);
    keyboard.map(spare, 'v');
    // The grabber has to learn of the new mapping first; a key pressed earlier would not be
    // grabbed yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabber.keycodes('v').contains(spare); }, 10000));

    // Pressed by key code, because 'v' now sits on two keys and the new one is meant.
    keyboard.press(grabber.keycodes(keysymControlL).value(0));
    keyboard.press(grabber.keycodes(keysymShiftL).value(0));
    keyboard.press(spare);
    keyboard.release(spare);
    keyboard.release(grabber.keycodes(keysymShiftL).value(0));
    keyboard.release(grabber.keycodes(keysymControlL).value(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 10000));
    EXPECT_EQ(collect(spy).first().keycode, spare);
    EXPECT_EQ(collect(spy).first().keysym, uint32_t('v'));
}

TEST(X11KeyGrabberTest, ACombinationHeldByAnotherClientIsLeftOutAndTheOthersAreGrabbed) {
    X11KeyGrabber holder;
    holder.grab({ctrlShiftV});
    ASSERT_EQ(holder.grabbed(), QList<KeyGrabber::Combination>{ctrlShiftV});

    X11KeyGrabber grabber;
    QSignalSpy spy(&grabber, &KeyGrabber::keyEvent);
    // The refused combination does not undo the other one, whatever its place in the list.
    grabber.grab({ctrlAltP, ctrlShiftV});
    EXPECT_EQ(grabber.grabbed(), QList<KeyGrabber::Combination>{ctrlAltP});
    FakeKeyboard keyboard;
    keyboard.type(grabber, {keysymControlL, keysymAltL, 'p'});
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 10000));
    EXPECT_EQ(collect(spy).first().keysym, uint32_t('p'));

    // Once the other client lets go, asking again takes it too.
    holder.ungrabAll();
    // Names the combination already held as well; asking for it again keeps it, and the result
    // follows the order of the request.
    grabber.grab({ctrlAltP, ctrlShiftV});
    EXPECT_EQ(grabber.grabbed(), (QList<KeyGrabber::Combination>{ctrlAltP, ctrlShiftV}));
}

constexpr uint32_t keysymSuperL = 0xffeb;
const KeyGrabber::Combination superShiftV{'v', SuperModifier | ShiftModifier};

using ShortcutState = GlobalHotkeyManager::ShortcutState;

TEST(X11KeyGrabberTest, AShortcutHeldElsewhereIsTakenWhileTheOtherFiresAndARetryTakesItOnceFree) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    X11KeyGrabber holder;
    holder.grab({superShiftV});
    ASSERT_EQ(holder.grabbed(), QList<KeyGrabber::Combination>{superShiftV});

    X11KeyGrabber grabber;
    GlobalHotkeyManager manager(defaults, grabber);
    int hud = 0;
    int mainWindow = 0;
    manager.openHUDAction = [&] { ++hud; };
    manager.openMainWindowAction = [&] { ++mainWindow; };
    manager.start();
    // One working shortcut is enough for this to be true, even while the other is taken.
    EXPECT_TRUE(manager.interceptionAvailable());
    EXPECT_EQ(manager.quickPasteState(), ShortcutState::taken);
    EXPECT_EQ(manager.mainWindowState(), ShortcutState::active);

    FakeKeyboard keyboard;
    keyboard.type(grabber, {keysymSuperL, keysymAltL, 'p'});
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainWindow == 1; }, 10000));

    holder.ungrabAll();
    // The new state can be read at once, without running the event loop.
    manager.retry();
    EXPECT_EQ(manager.quickPasteState(), ShortcutState::active);
    keyboard.type(grabber, {keysymSuperL, keysymShiftL, 'v'});
    EXPECT_TRUE(QTest::qWaitFor([&] { return hud == 1; }, 10000));
    // Still one: neither the retry nor the other shortcut ran this action again.
    EXPECT_EQ(mainWindow, 1);
}

TEST(X11KeyGrabberTest, AKeyboardChangeTriesATakenShortcutAgain) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    X11KeyGrabber holder;
    holder.grab({superShiftV});
    X11KeyGrabber grabber;
    GlobalHotkeyManager manager(defaults, grabber);
    int hud = 0;
    manager.openHUDAction = [&] { ++hud; };
    manager.start();
    ASSERT_EQ(manager.quickPasteState(), ShortcutState::taken);

    holder.ungrabAll();
    FakeKeyboard keyboard;
    const uint8_t spare = keyboard.spareKeycode();
    ASSERT_NE(spare, 0);
    // The key has nothing to do with the shortcut: the mapping change alone makes the manager try
    // again, with no call to retry().
    keyboard.map(spare, 'q');
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.quickPasteState() == ShortcutState::active; }, 10000));
    keyboard.type(grabber, {keysymSuperL, keysymShiftL, 'v'});
    EXPECT_TRUE(QTest::qWaitFor([&] { return hud == 1; }, 10000));
}

TEST(X11KeyGrabberTest, AltSpaceThatTheWindowManagerHoldsIsReportedTaken) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    // Stored before the manager exists, so that it starts with Alt+Space in place of
    // Super+Shift+V.
    defaults.setValue(QStringLiteral("quickPasteShortcut"), QStringLiteral("optionSpace"));
    X11KeyGrabber grabber;
    GlobalHotkeyManager manager(defaults, grabber);
    // Has to be listening before start(), which is when the refusal is logged.
    LogCapture log;
    manager.start();
    EXPECT_EQ(manager.quickPasteState(), ShortcutState::taken)
        << "openbox binds Alt+Space to its window menu";
    EXPECT_EQ(manager.mainWindowState(), ShortcutState::active);
    const auto lines = log.messages(QStringLiteral(KESTROVA_APP_ID ".GlobalHotkey"));
    // Exactly one line: the shortcut that was granted logs nothing in this category.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("Global shortcut Alt+Space is held by another application"));
}

} // namespace
