#include "model/StorageBudgetManager.h"

#include "model/AutomaticCleanup.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

constexpr qint64 megabyte = 1024 * 1024;
// The smallest limit the Storage page offers ("500 MB"), in bytes.
constexpr qint64 limit = 512 * megabyte;
const QString persistenceCategory = QStringLiteral("app.kestrova.Kestrova.Persistence");

class StorageBudgetManagerTest : public ::testing::Test {
protected:
    void TearDown() override { setAutomaticCleanupEnabled(true); }

    // A saved text item whose stored byte count is set by hand.
    ItemPtr add(const QString &text, qint64 seconds, qint64 bytes, bool pinned = false) {
        ItemPtr item = makeTextItem(text, testTime(seconds));
        item->setStoredDataByteCount(bytes);
        item->setPinned(pinned);
        context.insert(item);
        EXPECT_FALSE(context.save());
        notices.clear();
        notices.clear(); // the notices a test counts are its operation's
        return item;
    }
    QStringList liveTexts() {
        QStringList texts;
        const auto items = context.fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        for (const ItemPtr &item : *items)
            texts << item->textContent().value_or(QString());
        return texts;
    }
    void setBudget(const QVariant &megabytes) { defaults.setValue(SettingsKeys::storageBudgetMB, megabytes); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    FakeClock clock;
    StorageBudgetManager manager{defaults, clock};
    TestStore store;
    ModelContext &context = store.context();
    // Sync as the application has it: it hears the context's saves (never allowed to run a pass).
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    QSignalSpy notices{attachedTo(sync, context), &CloudSyncService::changeNoticeReceived};
};

TEST(StorageBudgetConversionTest, MegabytesBecomeWholeBytesOrNoLimit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double megabytes;
        qint64 bytes;
    } cases[] = {
        {0.0, 0},
        {-512.0, 0},
        {1.0, megabyte},
        {512.0, 512 * megabyte},
        {0.5, megabyte / 2},
        {1.0000001, megabyte}, // the fraction of a byte is dropped
        {1e-7, 0},             // below one byte: no limit
        {nan, 0},
        {infinity, 0},
        {-infinity, 0},
        {1e300, 0},
        {8796093022207.0, 8796093022207 * megabyte}, // the largest whole number of megabytes that fits
        {8796093022208.0, 0},                        // 2^63 bytes does not fit
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StorageBudgetManager::budgetBytes(c.megabytes), c.bytes) << c.megabytes;
    }
}

TEST_F(StorageBudgetManagerTest, OnlyTheNumbersTheStoragePageOffersSetALimit) {
    EXPECT_EQ(manager.budgetBytes(), 0); // absent
    setBudget(qlonglong(2048));
    EXPECT_EQ(manager.budgetBytes(), 2048 * megabyte);
    setBudget(1024.0);
    EXPECT_EQ(manager.budgetBytes(), 1024 * megabyte);
    for (const QVariant &refused : {QVariant(QStringLiteral("512")), QVariant(2.0), QVariant(true)}) {
        setBudget(refused);
        EXPECT_EQ(manager.budgetBytes(), 0) << refused.toString().toStdString();
    }
}

TEST_F(StorageBudgetManagerTest, WithoutALimitNothingIsReadOrChanged) {
    add(QStringLiteral("big"), 1, 100 * megabyte);
    ItemPtr uncounted = add(QStringLiteral("uncounted"), 2, 0);
    FailureScript script;
    script.install(context);
    // Absent, none, and values the Storage page does not offer (5 MB would delete the big item).
    for (const QVariant &value : {QVariant(), QVariant(0.0), QVariant(-3.0), QVariant(QStringLiteral("1")),
                                  QVariant(5.0), QVariant(qlonglong(5)), QVariant(511.0),
                                  QVariant(std::numeric_limits<double>::infinity()), QVariant(1e300)}) {
        if (value.isValid())
            setBudget(value);
        else
            defaults.remove(SettingsKeys::storageBudgetMB);
        manager.performCleanup(context);
    }
    EXPECT_EQ(script.fetches(), 0);
    EXPECT_EQ(script.saves(), 0);
    EXPECT_EQ(uncounted->storedDataByteCount(), 0);
    EXPECT_EQ(liveTexts().size(), 2);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(StorageBudgetManagerTest, ATotalExactlyAtTheLimitFits) {
    add(QStringLiteral("a"), 1, limit - 100);
    add(QStringLiteral("b"), 2, 100);
    setBudget(512.0);
    FailureScript script;
    script.install(context);
    manager.performCleanup(context);
    EXPECT_EQ(liveTexts(), (QStringList{"a", "b"}));
    EXPECT_EQ(script.saves(), 0);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(StorageBudgetManagerTest, OldestUnpinnedGoFirstUntilTheTotalFits) {
    ItemPtr marked = add(QStringLiteral("marked deleted"), 0, 50 * megabyte);
    marked->setDeletedAt(testTime(0));
    ItemPtr markedUncounted = add(QStringLiteral("marked uncounted"), 0, 0);
    markedUncounted->setDeletedAt(testTime(0));
    ASSERT_FALSE(context.save());
    notices.clear();
    add(QStringLiteral("pinned old"), 1, 200 * megabyte, true);
    add(QStringLiteral("b1"), 2, 150 * megabyte);
    add(QStringLiteral("b2"), 2, 150 * megabyte); // same time as b1, stored after it
    add(QStringLiteral("c"), 3, 10);
    add(QStringLiteral("d"), 4, 50 * megabyte);
    setBudget(512.0);

    // 550 MiB and 10 bytes live: b1 alone brings them to 400 MiB and 10 bytes; the pinned item
    // counts but stays, and the ones marked deleted are neither counted nor deleted.
    manager.performCleanup(context);
    EXPECT_EQ(liveTexts(), (QStringList{"marked deleted", "marked uncounted", "pinned old", "b2", "c", "d"}));
    EXPECT_EQ(markedUncounted->storedDataByteCount(), 0);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().first().value<ModelContext *>(), &context);
}

TEST_F(StorageBudgetManagerTest, DeletionStopsAtTheFirstItemAfterWhichTheTotalFits) {
    add(QStringLiteral("small old"), 1, 100);
    add(QStringLiteral("middle"), 2, 12 * megabyte);
    add(QStringLiteral("huge new"), 3, 500 * megabyte);
    setBudget(512.0);
    // 512 MiB + 100 bytes: dropping the oldest (100 bytes) is enough, even though deleting the
    // large new item would free more.
    manager.performCleanup(context);
    EXPECT_EQ(liveTexts(), (QStringList{"middle", "huge new"}));
}

TEST_F(StorageBudgetManagerTest, PinnedItemsAloneOverTheLimitLeaveNothingMoreToDelete) {
    add(QStringLiteral("pinned 1"), 1, 400 * megabyte, true);
    add(QStringLiteral("free 1"), 2, 10);
    add(QStringLiteral("pinned 2"), 3, 200 * megabyte, true);
    add(QStringLiteral("free 2"), 4, 10);
    setBudget(512.0);
    manager.performCleanup(context);
    EXPECT_EQ(liveTexts(), (QStringList{"pinned 1", "pinned 2"}));
    EXPECT_EQ(notices.count(), 1);

    FailureScript script;
    script.install(context);
    manager.performCleanup(context);
    EXPECT_EQ(liveTexts(), (QStringList{"pinned 1", "pinned 2"}));
    EXPECT_EQ(script.saves(), 0);
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(StorageBudgetManagerTest, ALargeCutTakesExactlyTheOldestNeeded) {
    // 1,000 items of 1,024,000 bytes: 476 of them must go to come under 512 MiB (reads several
    // pages).
    QList<ItemPtr> items;
    for (int i = 0; i < 1000; ++i) {
        items << makeTextItem(QStringLiteral("item %1").arg(i), testTime(i));
        items.last()->setStoredDataByteCount(1'024'000);
        context.insert(items.last());
    }
    ASSERT_FALSE(context.save());
    notices.clear();
    setBudget(512.0);
    manager.performCleanup(context);
    const QStringList left = liveTexts();
    ASSERT_EQ(left.size(), 524);
    EXPECT_EQ(left.first(), QStringLiteral("item 476"));
    EXPECT_EQ(left.last(), QStringLiteral("item 999"));
}

TEST_F(StorageBudgetManagerTest, UncountedItemsAreCountedSavedAndTakePartInTheTotal) {
    add(QStringLiteral("old"), 1, limit - 3);
    ItemPtr accented = add(QString::fromUtf8("héllo"), 2, 0); // six UTF-8 bytes
    setBudget(512.0);
    manager.performCleanup(context);
    // The recount brings the total to 512 MiB + 3 bytes: the old item goes.
    EXPECT_EQ(accented->storedDataByteCount(), 6);
    EXPECT_EQ(liveTexts(), (QStringList{QString::fromUtf8("héllo")}));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(StorageBudgetManagerTest, AnEmptyUncountedItemIsRecountedAndSavedOnEveryRun) {
    ItemPtr empty = Item::create(
        {.id = QUuid::createUuid(), .contentType = QStringLiteral("text"), .timestamp = testTime(1)});
    context.insert(empty);
    ASSERT_FALSE(context.save());
    notices.clear();
    ASSERT_EQ(empty->storedDataByteCount(), 0);
    setBudget(512.0);
    FailureScript script;
    script.install(context);
    manager.performCleanup(context);
    manager.performCleanup(context);
    EXPECT_EQ(script.saves(), 2);
    EXPECT_EQ(notices.count(), 0); // the recount changes nothing, so the saves tell sync nothing
    EXPECT_EQ(liveTexts().size(), 1);
}

TEST_F(StorageBudgetManagerTest, NothingHappensWhileAutomaticCleanupIsOff) {
    add(QStringLiteral("a"), 1, 600 * megabyte);
    ItemPtr uncounted = add(QStringLiteral("b"), 2, 0);
    setBudget(512.0);
    setAutomaticCleanupEnabled(false);
    FailureScript script;
    script.install(context);
    manager.performCleanup(context);
    EXPECT_EQ(script.fetches(), 0);
    EXPECT_EQ(uncounted->storedDataByteCount(), 0);
    EXPECT_EQ(liveTexts().size(), 2);
}

// Every read comes before any change: whichever read fails, the context is left as it was.
TEST_F(StorageBudgetManagerTest, AFailedFetchIsLoggedAndChangesNothing) {
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        TestStore fresh;
        ModelContext &c = fresh.context();
        ItemPtr old = makeTextItem(QStringLiteral("old"), testTime(1));
        old->setStoredDataByteCount(600 * megabyte);
        ItemPtr uncounted = makeTextItem(QStringLiteral("uncounted"), testTime(2));
        uncounted->setStoredDataByteCount(0);
        c.insert(old);
        c.insert(uncounted);
        ASSERT_FALSE(c.save());
        setBudget(512.0);

        FailureScript script;
        script.failFetch(failing).install(c);
        LogCapture log;
        const int before = int(notices.count());
        manager.performCleanup(c);
        EXPECT_EQ(script.saves(), 0);
        EXPECT_FALSE(c.hasChanges());
        EXPECT_EQ(uncounted->storedDataByteCount(), 0);
        EXPECT_FALSE(old->isDeleted());
        EXPECT_EQ(notices.count(), before);
        const auto messages = log.messages(persistenceCategory);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].text.startsWith(
            QStringLiteral("KestrovaStore fetch failed at Kestrova/StorageBudgetManager.cpp:")))
            << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral(" performCleanup: injected failure")));
    }
}

TEST_F(StorageBudgetManagerTest, AFailedSaveIsLoggedAndLeavesTheChangesPending) {
    ItemPtr old = add(QStringLiteral("old"), 1, 600 * megabyte);
    ItemPtr uncounted = add(QStringLiteral("four"), 2, 0);
    setBudget(512.0);
    FailureScript script;
    script.failSave(1).install(context);
    LogCapture log;
    manager.performCleanup(context);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_TRUE(old->isDeleted());
    EXPECT_EQ(uncounted->storedDataByteCount(), 4);
    EXPECT_TRUE(context.hasChanges());
    const auto messages = log.messages(persistenceCategory);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("KestrovaStore save failed at")));

    // The next successful save of the context writes them.
    ASSERT_FALSE(context.save());
    notices.clear();
    FetchDescriptor<Item> saved;
    saved.includePendingChanges = false;
    EXPECT_EQ(*context.fetchCount(saved), 1);
}

TEST_F(StorageBudgetManagerTest, RequestsWithinASecondMergeIntoOneRunASecondAfterTheFirst) {
    add(QStringLiteral("old"), 1, 600 * megabyte);
    add(QStringLiteral("new"), 2, 10);
    setBudget(512.0);
    FailureScript script;
    script.install(context);

    manager.scheduleCleanup(context);
    EXPECT_TRUE(manager.cleanupScheduled());
    clock.advance(100ms);
    manager.scheduleCleanup(context);
    clock.advance(100ms);
    manager.scheduleCleanup(context);
    clock.advance(799ms);
    EXPECT_EQ(script.fetches(), 0);
    EXPECT_EQ(liveTexts().size(), 2);
    EXPECT_EQ(clock.pendingCount(), 1);

    clock.advance(1ms);
    EXPECT_FALSE(manager.cleanupScheduled());
    EXPECT_EQ(liveTexts(), (QStringList{"new"}));
    EXPECT_EQ(script.saves(), 1);
    clock.advance(5s);
    EXPECT_EQ(script.saves(), 1);

    // After the run a new request starts a new wait.
    manager.scheduleCleanup(context);
    EXPECT_TRUE(manager.cleanupScheduled());
    EXPECT_EQ(clock.pendingCount(), 1);
}

TEST_F(StorageBudgetManagerTest, AWaitingRunStillEndsWhileAutomaticCleanupIsOff) {
    add(QStringLiteral("old"), 1, 600 * megabyte);
    setBudget(512.0);
    manager.scheduleCleanup(context);
    setAutomaticCleanupEnabled(false);
    FailureScript script;
    script.install(context);
    clock.advance(1s);
    EXPECT_FALSE(manager.cleanupScheduled());
    EXPECT_EQ(script.fetches(), 0);
    EXPECT_EQ(liveTexts().size(), 1);
}

} // namespace
