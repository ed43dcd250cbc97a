/*
 * Ages items against a fixed time, runs the retention cleanup and checks which texts are still
 * saved. A run goes through the item kinds one after another, each with its own stored period, and
 * then hands over to the storage budget. The fixture ties settings, clock, budget, store and sync
 * together. A FailureScript counts or fails the context's fetches and saves, and a signal spy
 * counts the saves sync hears of. Both are reset or installed after the items are set up, so that
 * their numbers belong to the cleanup alone.
 */
#include "model/RetentionManager.h"

#include "model/AutomaticCleanup.h"
#include "model/CategoryDefinition.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include "model/StorageBudgetManager.h"
#include "support/FailureScript.h"
#include "support/PersistenceFailures.h"

#include "support/AttachedSync.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

// One setting for each of the six kinds; a test that gives them all a period therefore expects six
// fetches.
const QStringList retentionKeys = {SettingsKeys::textRetentionValue, SettingsKeys::linkRetentionValue,
                                   SettingsKeys::codeRetentionValue, SettingsKeys::imageRetentionValue,
                                   SettingsKeys::fileRetentionValue, SettingsKeys::colorRetentionValue};

// Only the four periods the Storage page offers remove anything; a value near one (which the
// settings refuse anyway) keeps the items.
TEST(RetentionDaysTest, OnlyTheOfferedPeriodsRemoveAnything) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        std::optional<qint64> days;
    } cases[] = {
        {4.0, std::nullopt},
        {0.0, 1},
        {1.0, 7},
        {2.0, 30},
        {3.0, 365},
        {0.49, std::nullopt},
        {-0.4, std::nullopt},
        {0.5, std::nullopt},
        {2.5, std::nullopt},
        {3.49, std::nullopt},
        {3.5, std::nullopt},
        {-0.5, std::nullopt},
        {7.0, std::nullopt},
        {nan, std::nullopt},
        {infinity, std::nullopt},
        {-infinity, std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {9.3e18, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RetentionManager::retentionDays(c.stored), c.days) << c.stored;
    }
}

class RetentionManagerTest : public ::testing::Test {
protected:
    // The switch is set through a free function and not through the fixture, so it would stay off
    // for later tests after the one that turns it off.
    void TearDown() override { setAutomaticCleanupEnabled(true); }

    ItemPtr add(const QString &text, const QString &type, const QDateTime &time) {
        ItemPtr item = makeTextItem(text, time, type);
        context.insert(item);
        // Each item is saved at once, so the cleanup meets stored items and no pending inserts. A
        // false result means that no error came back.
        EXPECT_FALSE(context.save());
        notices.clear();
        notices.clear(); // the notices a test counts are its operation's
        return item;
    }
    QStringList savedTexts() { return ::savedTexts(context); }

    // Passes the fixed time, so the ages built from now do not depend on when the test runs.
    void run() { RetentionManager::performCleanup(defaults, now, budget, context); }

    // Members are built in this order and destroyed in reverse. The settings need the folder, the
    // budget needs settings and clock, and the spy needs sync and context, so moving one above
    // what it uses would hand over an object not yet built.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    FakeClock clock;
    StorageBudgetManager budget{defaults, clock};
    TestStore store;
    ModelContext &context = store.context();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000, Qt::UTC);
    // Sync as the application has it: it hears the context's saves (never allowed to run a pass).
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    QSignalSpy notices{attachedTo(sync, context), &CloudSyncService::changeNoticeReceived};
};

TEST_F(RetentionManagerTest, AnItemExactlyAtTheCutoffStaysAndOneAMillisecondOlderGoes) {
    // Worked out in local time, because the cleanup counts calendar days there; starting from UTC
    // could miss the limit by an hour around a clock change.
    const QDateTime cutoff = now.toLocalTime().addDays(-7);
    add(QStringLiteral("at cutoff"), QStringLiteral("text"), cutoff);
    add(QStringLiteral("just older"), QStringLiteral("text"), cutoff.addMSecs(-1));
    add(QStringLiteral("capitalised type"), QStringLiteral("Text"), cutoff.addDays(-1));
    add(QStringLiteral("other type"), QStringLiteral("link"), cutoff.addDays(-1));
    RetentionManager::removeExpiredItems(QStringLiteral("text"), 7, now, context);
    // The comparison is strict, so an item exactly seven days old stays. "Text" goes along with
    // "text", while the link stays although it is a day older. The expected list runs from oldest
    // to newest, not in the order of insertion.
    EXPECT_EQ(savedTexts(), (QStringList{"other type", "at cutoff"}));
}

TEST_F(RetentionManagerTest, PinsAndCollectionsDoNotProtectButADeletionDateDoes) {
    CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    context.insert(work);
    ItemPtr pinned = add(QStringLiteral("pinned"), QStringLiteral("code"), now.addDays(-40));
    pinned->setPinned(true);
    ItemPtr collected = add(QStringLiteral("collected"), QStringLiteral("code"), now.addDays(-40));
    collected->setCategories({work});
    // Far older than the 30 days, yet it must stay: an item that already carries a deletion date
    // is not for the retention cleanup to remove.
    ItemPtr marked = add(QStringLiteral("marked"), QStringLiteral("code"), now.addDays(-400));
    marked->setDeletedAt(now.addDays(-399));
    ASSERT_FALSE(context.save());
    notices.clear();

    RetentionManager::removeExpiredItems(QStringLiteral("code"), 30, now, context);
    EXPECT_EQ(savedTexts(), (QStringList{"marked"}));
    // The removed item also has to leave the collection it belonged to; otherwise the collection
    // would still list a deleted item.
    EXPECT_TRUE(work->items().isEmpty());
}

// A day back in the local calendar keeps the clock time: across the spring change it lasts 23 hours.
TEST_F(RetentionManagerTest, DaysAreCalendarDaysInTheLocalTimeZone) {
    // Kept to be put back at the end, since the time zone belongs to the whole process and would
    // change local times in later tests.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; setting the variable alone need not change the zone in
    // use.
    tzset();
    const QDateTime localNow(QDate(2024, 3, 31), QTime(12, 0), Qt::LocalTime); // clocks went forward at 02:00
    ASSERT_EQ(localNow.offsetFromUtc(), 7200);
    // Noon on the 31st is 10:00 UTC and noon on the 30th is 11:00 UTC, so the cutoff lies 23 hours
    // back. The item aged 23.5 hours goes and the one aged 22.5 stays. With a fixed day of 24
    // hours both would stay.
    add(QStringLiteral("23.5 hours old"), QStringLiteral("text"), localNow.addSecs(-23 * 3600 - 1800));
    add(QStringLiteral("22.5 hours old"), QStringLiteral("text"), localNow.addSecs(-22 * 3600 - 1800));
    RetentionManager::removeExpiredItems(QStringLiteral("text"), 1, localNow.toUTC(), context);
    EXPECT_EQ(savedTexts(), (QStringList{"22.5 hours old"}));
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // again and not set to an empty string.
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

TEST_F(RetentionManagerTest, EachTypeFollowsItsOwnSettingAndOnlyStoredNumbersCount) {
    // A number stored as text does not count, so this "0" does not mean one day. An integer such
    // as the 2 below does count.
    defaults.setValue(SettingsKeys::textRetentionValue, QStringLiteral("0")); // text: keep forever
    defaults.setValue(SettingsKeys::linkRetentionValue, qlonglong(2));        // 30 days
    defaults.setValue(SettingsKeys::codeRetentionValue, 0.0);                 // 1 day
    defaults.setValue(SettingsKeys::imageRetentionValue, 3.0);                // 365 days
    defaults.setValue(SettingsKeys::fileRetentionValue, 4.0);                 // forever
    // color: absent, forever
    for (const char *type : {"text", "link", "code", "image", "file", "color"}) {
        // The ages fall on either side of the periods of 1, 30 and 365 days, and the extra second
        // puts each item clearly past its whole day. Links with 30 days keep only age 2, images
        // with 365 keep 2 and 40, and code with 1 keeps none.
        for (int age : {2, 40, 400, 4000}) {
            add(QStringLiteral("%1 %2").arg(QLatin1String(type)).arg(age), QLatin1String(type),
                now.addDays(-age).addSecs(-1));
        }
    }
    run();
    QStringList left = savedTexts();
    // Sorted by name, so that the comparison does not depend on the order in which the store
    // returns the items.
    left.sort();
    EXPECT_EQ(left, (QStringList{"color 2", "color 40", "color 400", "color 4000", "file 2", "file 40",
                                 "file 400", "file 4000", "image 2", "image 40", "link 2", "text 2",
                                 "text 40", "text 400", "text 4000"}));
    // Each type that lost items (code, image, link) saved once, and sync heard each save.
    EXPECT_EQ(notices.count(), 3);
}

TEST_F(RetentionManagerTest, WithEveryTypeKeptForeverNothingIsReadOrSavedButTheBudgetStillRuns) {
    ItemPtr old = add(QStringLiteral("old"), QStringLiteral("image"), now.addDays(-4000));
    // The count is set by hand: 600 MB against a budget of 512 puts the store over its limit
    // without creating that much data.
    old->setStoredDataByteCount(600 * 1024 * 1024);
    ASSERT_FALSE(context.save());
    notices.clear();
    add(QStringLiteral("middle"), QStringLiteral("text"), now.addDays(-1));
    add(QStringLiteral("new"), QStringLiteral("text"), now);
    defaults.setValue(SettingsKeys::imageRetentionValue, 4.0);
    defaults.setValue(SettingsKeys::storageBudgetMB, 512.0);

    FailureScript script;
    // Installed after the setup, so the fetches and saves of add() are not counted.
    script.install(context);
    run();
    // Only the budget read anything (its total and its uncounted and oldest items), and it made
    // room by deleting the oldest item.
    EXPECT_EQ(script.fetches(), 3);
    EXPECT_EQ(savedTexts(), (QStringList{"middle", "new"}));
    EXPECT_EQ(script.saves(), 1);
    EXPECT_EQ(notices.count(), 1); // the budget's own save
}

TEST_F(RetentionManagerTest, ARunThatRemovesNothingSavesNothing) {
    // Every kind gets a period of one day, so each has to be read, but the ten-second-old item is
    // within it.
    for (const QString &key : retentionKeys)
        defaults.setValue(key, 0.0);
    add(QStringLiteral("fresh"), QStringLiteral("text"), now.addSecs(-10));
    FailureScript script;
    script.install(context);
    run();
    // One fetch for each kind and none beyond: with no budget stored, the budget step at the end
    // reads nothing.
    EXPECT_EQ(script.fetches(), 6);
    EXPECT_EQ(script.saves(), 0);
    EXPECT_EQ(savedTexts(), (QStringList{"fresh"}));
}

TEST_F(RetentionManagerTest, NothingHappensWhileAutomaticCleanupIsOff) {
    defaults.setValue(SettingsKeys::textRetentionValue, 0.0);
    defaults.setValue(SettingsKeys::storageBudgetMB, 512.0);
    // Breaks both limits at once, ten days old against one and 600 MB against 512, so it would go
    // if either step still ran.
    ItemPtr old = add(QStringLiteral("old"), QStringLiteral("text"), now.addDays(-10));
    old->setStoredDataByteCount(600 * 1024 * 1024);
    ASSERT_FALSE(context.save());
    notices.clear();
    setAutomaticCleanupEnabled(false);
    FailureScript script;
    script.install(context);
    run();
    EXPECT_EQ(script.fetches(), 0);
    EXPECT_EQ(savedTexts(), (QStringList{"old"}));
}

TEST_F(RetentionManagerTest, FailuresArePrintedAndTheRunGoesOnWithTheNextType) {
    defaults.setValue(SettingsKeys::textRetentionValue, 0.0);
    defaults.setValue(SettingsKeys::linkRetentionValue, 0.0);
    defaults.setValue(SettingsKeys::codeRetentionValue, 0.0);
    ItemPtr text = add(QStringLiteral("old text"), QStringLiteral("text"), now.addDays(-3));
    ItemPtr link = add(QStringLiteral("old link"), QStringLiteral("link"), now.addDays(-3));
    ItemPtr code = add(QStringLiteral("old code"), QStringLiteral("code"), now.addDays(-3));

    // The text fetch fails; the link save fails and its deletion stays pending; the code save then
    // writes both.
    FailureScript script;
    // The calls are counted from here: fetch 1 is the one for text. As text then has nothing to
    // save, save 1 belongs to link, and code's save is the second.
    script.failFetch(1).failSave(1).install(context);
    LogCapture log;
    testing::internal::CaptureStdout();
    run();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Failed to perform retention cleanup for text: injected failure (injected failure)\n"
                       "Failed to perform retention cleanup for link: injected failure (injected failure)\n");
    // Only the text is left, which shows that code's save also wrote the link deletion still
    // pending in the shared context.
    EXPECT_EQ(savedTexts(), (QStringList{"old text"}));
    EXPECT_FALSE(text->isDeleted());
    EXPECT_TRUE(link->isDeleted());
    EXPECT_TRUE(code->isDeleted());
    // These failures go to standard output only; the persistence log must stay empty.
    EXPECT_TRUE(persistenceFailures(log).isEmpty());
    EXPECT_EQ(notices.count(), 1); // code's deletions, the one save that went through
}

TEST_F(RetentionManagerTest, AFailedSaveLeavesTheDeletionsPendingForTheNextSave) {
    defaults.setValue(SettingsKeys::textRetentionValue, 0.0);
    ItemPtr text = add(QStringLiteral("old text"), QStringLiteral("text"), now.addDays(-3));
    FailureScript script;
    script.failSave(1).install(context);
    testing::internal::CaptureStdout();
    run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to perform retention cleanup for text: injected failure (injected failure)\n");
    EXPECT_TRUE(text->isDeleted());
    // The failed save does not undo the deletion. It waits in the context, and the plain save
    // below, with no new cleanup run, writes it.
    EXPECT_TRUE(context.hasChanges());
    ASSERT_FALSE(context.save());
    EXPECT_TRUE(savedTexts().isEmpty());
}

// The application's own run, against the current time, reads the settings it is given and ends with
// the storage budget it is given.
TEST(RetentionManagerStandardTest, TheApplicationsRunUsesItsSettingsAndBudget) {
    QTemporaryDir folder;
    UserDefaults standard(folder.filePath(QStringLiteral("settings.json")));
    FakeClock clock;
    StorageBudgetManager budget(standard, clock);
    standard.setValue(SettingsKeys::linkRetentionValue, 0.0);
    standard.setValue(SettingsKeys::storageBudgetMB, 512.0);
    TestStore store;
    ModelContext &context = store.context();
    // This call takes no time argument, so the ages are set against the real clock and with wide
    // margins: two days against a limit of one.
    const QDateTime now = QDateTime::currentDateTime();
    ItemPtr oldLink =
        makeTextItem(QStringLiteral("https://example.com"), now.addDays(-2), QStringLiteral("link"));
    // No period is stored for text, so only the budget can remove this item. It is older than
    // "recent" and goes first, and after that the store is within 512 MB again.
    ItemPtr large = makeTextItem(QStringLiteral("large"), now.addSecs(-60));
    large->setStoredDataByteCount(600 * 1024 * 1024);
    ItemPtr recent = makeTextItem(QStringLiteral("recent"), now);
    for (const ItemPtr &item : {oldLink, large, recent})
        context.insert(item);
    ASSERT_FALSE(context.save());

    RetentionManager::performCleanup(standard, budget, context);
    EXPECT_TRUE(oldLink->isDeleted());
    EXPECT_TRUE(large->isDeleted());
    EXPECT_FALSE(recent->isDeleted());
}

} // namespace
