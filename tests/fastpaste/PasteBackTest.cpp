/*
 * Follows a picked item from the clipboard write through closing the panel to the paste shortcut,
 * against a fake pasteboard, clock and platform. A test scripts the platform's answers, picks an
 * item with paste(), which also runs the clock past the longest wait, and then reads the panel
 * state, the clipboard and the posted shortcuts. Rows of a table share one PasteBack, so a row
 * first resets the counters it checks and assigns a fresh platform; scripts are set after that
 * assignment because it drops the earlier ones.
 */
#include "fastpaste/PasteBack.h"
#include "capture/NeverKeptContent.h"
#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePastePlatform.h"
#include "support/FakePasteboard.h"
#include "support/LogCapture.h"
#include "support/PersistenceFailures.h"
#include "support/TestImages.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString noContent = QStringLiteral("This item has no content available to paste.");
const QString refused = QStringLiteral("Couldn't copy the item to the clipboard. Please try again.");

class PasteBackTest : public ::testing::Test {
protected:
    PasteBackTest() {
        PasteBack::Panel panel;
        panel.closeHUD = [this] { ++closes; };
        // Reads the field at the time of the call, so a test can change the destination between
        // two picks on the same PasteBack.
        panel.pasteDestination = [this] { return destination; };
        // The lambda looks up the pasteBack member when it runs, so it can be handed over before
        // the object exists.
        panel.showPanelAgain = [this] {
            ++showsAgain;
            // Reopening the panel abandons a waiting paste, as the panel does when it becomes key.
            pasteBack->cancelPendingPaste();
        };
        pasteBack = std::make_unique<PasteBack>(
            state, writer, platform, clock, defaults, store.context(),
            [this](const QString &text) { announcements.append(text); }, panel);
        QObject::connect(attachedTo(sync, store.context()), &CloudSyncService::changeNoticeReceived,
                         [this] { ++syncNotices; });
        // The destination comes to the front as soon as it is asked to.
        platform.frontmostPids.script({destinationPid});
    }

    // Saves the item at once, so that later checks can tell stored from pending state. The fixed
    // time testTime(10) is what a move to the top shows against. A falsy result from save() stands
    // for success.
    ItemPtr add(const QString &type, const std::optional<QString> &text,
                const std::optional<QByteArray> &image = std::nullopt) {
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = type,
                                     .textContent = text,
                                     .imageData = image,
                                     .timestamp = testTime(10)});
        store.context().insert(item);
        EXPECT_FALSE(store.context().save());
        syncNotices = 0; // the notices a test counts are the paste's
        return item;
    }

    // Reads the timestamp the store holds: with pending changes left out, a new time that exists
    // only in memory cannot pass for a saved one. If the fetch fails or finds nothing, the check
    // fails and an invalid date comes back.
    QDateTime savedTimestamp(const ItemPtr &item) {
        FetchDescriptor<Item> one(Predicate::equal(Item::Id, QVariant::fromValue(item->id())));
        one.includePendingChanges = false;
        const auto found = store.context().fetch(one);
        EXPECT_TRUE(found.ok() && found->size() == 1);
        return found.ok() && !found->isEmpty() ? found->first()->timestamp() : QDateTime();
    }

    // Runs one pick to its end. The wait for the destination lasts at most 40 steps of 25 ms, 1000
    // ms in all, so two seconds cover it. Tests that look into the wait call pasteItem themselves
    // and move the clock in smaller steps.
    void paste(const ItemPtr &item, const std::optional<QString> &transformed = std::nullopt,
               bool copyOnly = false) {
        pasteBack->pasteItem(item, transformed, copyOnly);
        clock.advance(2s);
        QCoreApplication::processEvents();
    }

    // The settings file lives in a directory removed with the fixture, so no setting reaches
    // another test. It must come before defaults, which takes its path from it.
    QTemporaryDir folder;
    FakeClock clock;
    FakeNotificationCenter notifications;
    ToastWindowManager manager{notifications, clock};
    FakePasteboard pasteboard;
    PasteboardWriter writer{pasteboard, manager, clock};
    FakePastePlatform platform;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
    QuickPasteHUDState state;
    // Declared after the state, writer, platform, clock, defaults and store it is built on, so it
    // is destroyed before them.
    std::unique_ptr<PasteBack> pasteBack;

    // The values are name, process and window. The window matters when the process is 0: the
    // destination is then recognised by its window alone.
    std::optional<RunningApplication> destination =
        RunningApplication{QStringLiteral("Editor"), destinationPid, 1600};
    int closes = 0;
    int showsAgain = 0;
    // Sync as the application has it, hearing the context's saves; its change notices counted.
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    int syncNotices = 0;
    QStringList announcements;
};

// Each row expects either content on the clipboard or a message, not both. A transformed text goes
// before the item's own content; otherwise the type decides whether text or image data is used, so
// an unknown type gives a message even though it has text.
TEST_F(PasteBackTest, WhatReachesTheClipboard) {
    const QByteArray tiff = encodedTestImage(4, 3, Qt::red, "tiff");
    const std::optional<QString> none;
    const struct {
        const char *name;
        QString type;
        std::optional<QString> text;
        std::optional<QByteArray> image;
        std::optional<QString> transformed;
        // False makes the pasteboard refuse the write, which must end in the refused message and
        // not in the one about missing content.
        bool writable;
        // expected
        std::optional<QString> message;
        std::optional<QString> clipboardText;
        bool clipboardImage;
    } cases[] = {
        {"a text item",
         QStringLiteral("text"),
         QStringLiteral("hello"),
         {},
         none,
         true,
         none,
         QStringLiteral("hello"),
         false},
        {"a link item",
         QStringLiteral("link"),
         QStringLiteral("https://example.org"),
         {},
         none,
         true,
         none,
         QStringLiteral("https://example.org"),
         false},
        {"a code item",
         QStringLiteral("code"),
         QStringLiteral("int x;"),
         {},
         none,
         true,
         none,
         QStringLiteral("int x;"),
         false},
        {"a colour item",
         QStringLiteral("color"),
         QStringLiteral("#ff8800"),
         {},
         none,
         true,
         none,
         QStringLiteral("#ff8800"),
         false},
        {"an image item", QStringLiteral("image"), none, tiff, none, true, none, none, true},
        {"an image item whose type an import kept in capitals", QStringLiteral("Image"), none, tiff, none,
         true, none, none, true},
        {"a transformed text wins over the image", QStringLiteral("image"), none, tiff,
         QStringLiteral("recognised"), true, none, QStringLiteral("recognised"), false},
        {"a transformed text wins over the text",
         QStringLiteral("text"),
         QStringLiteral("abc"),
         {},
         QStringLiteral("ABC"),
         true,
         none,
         QStringLiteral("ABC"),
         false},
        {"a file item",
         QStringLiteral("file"),
         QStringLiteral("/home/user/a.txt"),
         {},
         none,
         true,
         noContent,
         none,
         false},
        {"an image item without data", QStringLiteral("image"), none, {}, none, true, noContent, none, false},
        {"a text item without text", QStringLiteral("text"), none, {}, none, true, noContent, none, false},
        {"an unknown type with text",
         QStringLiteral("note"),
         QStringLiteral("x"),
         {},
         none,
         true,
         noContent,
         none,
         false},
        {"a refused write",
         QStringLiteral("text"),
         QStringLiteral("hello"),
         {},
         none,
         false,
         refused,
         none,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A known text to start from: rows that write nothing can then prove that the clipboard
        // was left alone and not emptied.
        pasteboard.copyText(QStringLiteral("before"));
        pasteboard.setWritable(c.writable);
        platform = FakePastePlatform();
        platform.frontmostPids.script({destinationPid});
        closes = 0;
        state.setSearchText(QStringLiteral("query"));
        manager.setProcessingSave(false);

        paste(add(c.type, c.text, c.image), c.transformed);

        // An expected text or image means a write. For the image item the text is none but the
        // flag is true, so this is true; for the file item both are absent, so it is false.
        const bool written = c.clipboardText || c.clipboardImage;
        EXPECT_EQ(state.operationMessage(), c.message);
        EXPECT_FALSE(manager.isProcessingSave()) << "the guard falls in every case";
        if (written) {
            EXPECT_EQ(pasteboard.data(NeverKeptContent::ownWriteMarkerType), QByteArrayLiteral("ignore"));
            // For an image this expects no text at all, so the seeded text may not remain beside
            // the image.
            EXPECT_EQ(pasteboard.string(), c.clipboardText);
            EXPECT_EQ(pasteboard.data(Pasteboard::tiffType).has_value(), c.clipboardImage);
            EXPECT_EQ(manager.explicitlyCopiedText(), c.clipboardText);
            // The manager lives through the whole table, so these checks also show that a write
            // replaces the previous record: the transformed text after the image rows expects no
            // data count, and the image after the colour row expects no text.
            EXPECT_EQ(manager.explicitlyCopiedDataCount(),
                      c.clipboardImage ? std::optional<qint64>(tiff.size()) : std::nullopt);
        } else if (c.writable) {
            EXPECT_EQ(pasteboard.string(), QStringLiteral("before")) << "the clipboard is left alone";
        }
        // Nothing written: the panel stays open with its search; nothing is pasted.
        EXPECT_EQ(closes, written ? 1 : 0);
        EXPECT_EQ(state.searchText(), written ? QString() : QStringLiteral("query"));
        EXPECT_EQ(platform.postedShortcuts.size(), written ? 1 : 0);
    }
}

// The clipboard write succeeds in each row; only the way back to the destination differs. A window
// that slips in front at the last moment ends the paste quietly, while the other failures bring
// the panel back with a message.
TEST_F(PasteBackTest, PasteOutcomes) {
    const QString destinationUnavailable = QStringLiteral(
        "The destination app is no longer available. The item is on your clipboard; you can paste "
        "it with Ctrl+V.");
    const QString activationFailed = QStringLiteral("Couldn't return to the destination app. The item is on "
                                                    "your clipboard; you can paste it with Ctrl+V.");
    const std::optional<QString> silent;
    const struct {
        const char *name;
        std::optional<qint64> destinationPid; // none: no destination
        // One answer per check, the last one repeating. With other, destination, destination,
        // other, the checks at 25 and 50 ms see the destination twice in a row, which is enough to
        // go on, but the final look before the keys sees the other window and the paste stops.
        QList<qint64> frontmost;
        QList<bool> terminated;
        bool injection;
        bool postingWorks;
        // expected
        std::optional<QString> message;
        bool needsPermission;
        bool posted;
    } cases[] = {
        {"pasted", destinationPid, {destinationPid}, {}, true, true, silent, false, true},
        {"no destination",
         std::nullopt,
         {destinationPid},
         {},
         true,
         true,
         destinationUnavailable,
         false,
         false},
        {"the destination is us",
         FakePastePlatform::ownPid,
         {FakePastePlatform::ownPid},
         {},
         true,
         true,
         destinationUnavailable,
         false,
         false},
        // Its window identifies it.
        {"the destination names no process", 0, {destinationPid}, {}, true, true, silent, false, true},
        {"the destination has quit",
         destinationPid,
         {destinationPid},
         {true},
         true,
         true,
         destinationUnavailable,
         false,
         false},
        {"no permission",
         destinationPid,
         {destinationPid},
         {},
         false,
         true,
         QStringLiteral(
             "Pasting into other apps needs the X server's XTEST extension, which this display does not "
             "offer. The item is on your clipboard; you can paste it with Ctrl+V."),
         true,
         false},
        {"never frontmost", destinationPid, {otherPid}, {}, true, true, activationFailed, false, false},
        {"a window comes to the front right before the keys",
         destinationPid,
         {otherPid, destinationPid, destinationPid, otherPid},
         {},
         true,
         true,
         silent,
         false,
         false},
        {"the keys cannot be sent",
         destinationPid,
         {destinationPid},
         {},
         true,
         false,
         QStringLiteral(
             "Couldn't send the paste shortcut. Please try again. The item is on your clipboard; you "
             "can paste it with Ctrl+V."),
         false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform = FakePastePlatform();
        platform.frontmostPids.script(c.frontmost);
        platform.terminated.script(c.terminated);
        platform.injectionAllowed.script({c.injection});
        platform.postingWorks = c.postingWorks;
        // None means there is no destination at all; process 0 is a destination whose window names
        // no process, and it still gets the paste.
        destination = c.destinationPid ? std::optional<RunningApplication>(RunningApplication{
                                             QStringLiteral("Editor"), *c.destinationPid, 1600})
                                       : std::nullopt;
        closes = showsAgain = 0;
        state.setSearchText(QStringLiteral("hel"));

        paste(add(QStringLiteral("text"), QStringLiteral("hello")));

        EXPECT_EQ(pasteboard.string(), QStringLiteral("hello")) << "the item is on the clipboard in any case";
        EXPECT_EQ(state.searchText(), QString());
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(state.operationMessage(), c.message);
        EXPECT_EQ(state.needsAccessibilityPermission(), c.needsPermission);
        EXPECT_EQ(showsAgain, c.message ? 1 : 0) << "the panel comes back for a message only";
        EXPECT_EQ(platform.postedShortcuts.size(), c.posted ? 1 : 0);
        EXPECT_TRUE(announcements.isEmpty());
    }
}

// The second pick goes through pasteItem without moving the clock, so the banner has to be gone as
// soon as the pick is made, not when its paste ends.
TEST_F(PasteBackTest, ANewPickClearsTheBannerOfTheLastOne) {
    platform.injectionAllowed.script({false});
    paste(add(QStringLiteral("text"), QStringLiteral("one")));
    ASSERT_TRUE(state.needsAccessibilityPermission());

    platform.injectionAllowed.script({true});
    pasteBack->pasteItem(add(QStringLiteral("text"), QStringLiteral("two")), std::nullopt, false);
    EXPECT_FALSE(state.needsAccessibilityPermission());
    EXPECT_EQ(state.operationMessage(), std::nullopt);
}

TEST_F(PasteBackTest, ReopeningThePanelAbandonsAWaitingPasteSilently) {
    platform.frontmostPids.script({otherPid});
    pasteBack->pasteItem(add(QStringLiteral("text"), QStringLiteral("hello")), std::nullopt, false);
    // Another window stays in front, so the paste keeps waiting; 100 ms is well inside the limit
    // of 1000 ms.
    clock.advance(100ms);
    ASSERT_TRUE(pasteBack->hasPendingPaste());
    pasteBack->cancelPendingPaste();
    EXPECT_FALSE(pasteBack->hasPendingPaste());
    // Goes past the point at which the wait would have failed: an abandoned paste must not report
    // a failure or reopen the panel later.
    clock.advance(2s);
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(showsAgain, 0);
    EXPECT_TRUE(platform.postedShortcuts.isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(PasteBackTest, ANewPickAbandonsTheWaitingPaste) {
    // Both pastes draw on the same answers. The first uses three, at 0, 25 and 50 ms; the second
    // gets the last otherPid at its start and then the destination on two checks in a row, so it
    // goes out.
    platform.frontmostPids.script({otherPid, otherPid, otherPid, otherPid, destinationPid});
    pasteBack->pasteItem(add(QStringLiteral("text"), QStringLiteral("first")), std::nullopt, false);
    clock.advance(50ms);
    pasteBack->pasteItem(add(QStringLiteral("text"), QStringLiteral("second")), std::nullopt, false);
    clock.advance(2s);
    // Only the second paste went out, once.
    EXPECT_EQ(platform.postedShortcuts.size(), 1);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("second"));
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    // One activation request per pick: the first paste had really begun before it was dropped.
    EXPECT_EQ(platform.activations.size(), 2);
}

// Copying writes, closes and announces in each row. The destination is brought to the front only
// when there is one, it is not our own process and it still runs; when it cannot be, no message
// appears, unlike after a paste.
TEST_F(PasteBackTest, CopyOnlyClosesAndGoesBackWithoutPasting) {
    const struct {
        const char *name;
        std::optional<qint64> destinationPid;
        bool terminated;
        bool activated;
    } cases[] = {
        {"a live destination", destinationPid, false, true},
        {"no destination", std::nullopt, false, false},
        {"the destination is us", FakePastePlatform::ownPid, false, false},
        {"the destination has quit", destinationPid, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform = FakePastePlatform();
        platform.frontmostPids.script({destinationPid});
        platform.terminated.script({c.terminated});
        destination = c.destinationPid ? std::optional<RunningApplication>(RunningApplication{
                                             QStringLiteral("Editor"), *c.destinationPid, 1600})
                                       : std::nullopt;
        closes = syncNotices = 0;
        announcements.clear();
        state.setSearchText(QStringLiteral("hel"));
        const ItemPtr item = add(QStringLiteral("text"), QStringLiteral("hello"));

        paste(item, std::nullopt, true);

        EXPECT_EQ(pasteboard.string(), QStringLiteral("hello"));
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(state.searchText(), QString());
        EXPECT_EQ(platform.activations.size(), c.activated ? 1 : 0);
        EXPECT_TRUE(platform.postedShortcuts.isEmpty());
        EXPECT_EQ(announcements, QStringList{QStringLiteral("Copied to clipboard")});
        EXPECT_EQ(state.operationMessage(), std::nullopt);
        EXPECT_EQ(showsAgain, 0);
        // Copying does not move the item.
        EXPECT_EQ(item->timestamp(), testTime(10));
        EXPECT_EQ(syncNotices, 0);
    }
}

// A move sets a new timestamp and saves it, and sync hears one notice for that save. When the save
// fails, the old time returns in memory, so the object and the store agree again.
TEST_F(PasteBackTest, MoveToTopAfterPaste) {
    const struct {
        const char *name;
        std::optional<bool> setting; // none: unset
        bool saveFails;
        // expected
        bool moved;
        int syncNotices;
        QStringList logged;
    } cases[] = {
        {"on by default", std::nullopt, false, true, 1, {}},
        {"on", true, false, true, 1, {}},
        {"off", false, false, false, 0, {}},
        {"a failed save puts the old time back",
         true,
         true,
         false,
         0,
         {QStringLiteral("save PasteBack.cpp pasteItem")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            defaults.setValue(SettingsKeys::moveToTopAfterPaste, *c.setting);
        else
            defaults.remove(SettingsKeys::moveToTopAfterPaste);
        platform = FakePastePlatform();
        platform.frontmostPids.script({destinationPid});
        syncNotices = 0;
        const ItemPtr item = add(QStringLiteral("text"), QStringLiteral("hello"));
        // Real time splits old from new: a moved item is stamped at or after this moment, while
        // testTime(10) lies before it.
        const QDateTime before = QDateTime::currentDateTimeUtc();

        LogCapture log;
        FailureScript script;
        if (c.saveFails)
            script.failSave(1);
        // Installed after add(), so the scripted failure meets the save made by the paste and not
        // the one that stores the item.
        script.install(store.context());
        paste(item);
        // Removed before the checks, since the unrelated add() below must be able to save and
        // script ends with the row.
        store.context().setFailureInjector({});

        EXPECT_EQ(persistenceFailures(log), c.logged);
        // Has to be read before the next add(), which sets the counter back to zero.
        EXPECT_EQ(syncNotices, c.syncNotices);
        EXPECT_EQ(platform.postedShortcuts.size(), 1) << "the paste goes on whatever the save did";
        // The object and the store are checked separately, because a failed save could leave the
        // new time in the object while the store keeps the old one.
        EXPECT_EQ(item->timestamp() >= before, c.moved);
        EXPECT_EQ(savedTimestamp(item) >= before, c.moved);
        // The next unrelated save must not carry a time the failed save left behind.
        add(QStringLiteral("text"), QStringLiteral("unrelated"));
        EXPECT_EQ(savedTimestamp(item) >= before, c.moved);
        EXPECT_EQ(item->timestamp() >= before, c.moved);
    }
}

} // namespace
