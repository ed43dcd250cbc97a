/*
 * Makes saves fail in a test store and checks what the user is told and what becomes of the
 * unsaved items. The notifier listens to a context, sorts the error into a kind, posts one
 * notification for a run of failures and retries at a fixed interval until a save works. A fake
 * clock drives the retries and a fake notification center records what was posted. The last test
 * sends the failure through the store's writer instead of context.save().
 */
#include "model/SaveFailureNotifier.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreWriter.h"

#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

#include <sqlite3.h>

namespace {

using Kind = SaveFailureNotifier::FailureKind;

TEST(SaveFailureNotifierTest, FailuresAreToldByKind) {
    // Extended SQLite codes must count like their primary code, which is in the low byte:
    // SQLITE_READONLY_DBMOVED is 1032, and 1032 & 255 = 8, SQLITE_READONLY. A busy database still
    // has a kind, Other, while errors that are not about writing the store have none.
    const std::pair<StoreError, std::optional<Kind>> cases[] = {
        {StoreError::sqlite(SQLITE_FULL, QStringLiteral("database or disk is full")), Kind::DiskFull},
        {StoreError::sqlite(SQLITE_READONLY, QStringLiteral("attempt to write a readonly database")),
         Kind::ReadOnly},
        {StoreError::sqlite(SQLITE_READONLY_DBMOVED, QStringLiteral("moved")), Kind::ReadOnly},
        {StoreError::make(StoreError::Kind::ReadOnly, QStringLiteral("opened read-only")), Kind::ReadOnly},
        {StoreError::sqlite(SQLITE_IOERR_WRITE, QStringLiteral("disk I/O error")), Kind::Io},
        {StoreError::sqlite(SQLITE_BUSY, QStringLiteral("database is locked")), Kind::Other},
        {StoreError::make(StoreError::Kind::Injected, QStringLiteral("injected")), std::nullopt},
        {StoreError::make(StoreError::Kind::InvalidObject, QStringLiteral("gone")), std::nullopt},
    };
    for (const auto &[error, expected] : cases)
        EXPECT_EQ(SaveFailureNotifier::kind(error), expected) << error.description().toStdString();
    EXPECT_TRUE(SaveFailureNotifier::body(Kind::DiskFull).startsWith(QStringLiteral("The disk is full. ")));
}

// The store refuses writes for a while (as when its files become read-only during a run): the
// copies wait in the context, the user is told once, and they are saved once writing works again.
TEST(SaveFailureNotifierTest, StoreThatStopsWritingKeepsCopiesTellsOnceAndSavesThemLater) {
    TestStore store(TestStore::Kind::File);
    ModelContext &context = store.context();
    // With autosave off, the saves are those made here and the notifier's retries, so the
    // notifications can be counted exactly.
    context.setAutosaveEnabled(false);
    FakeNotificationCenter center;
    FakeClock clock;
    SaveFailureNotifier notifier(context, center, clock);
    SqliteDatabase &db = store.container().database();
    auto setWritable = [&](bool writable) {
        // query_only makes SQLite refuse writes on this connection while reads go on, and it can
        // be switched back without touching the file.
        ASSERT_FALSE(db.executeScript(writable ? QStringLiteral("PRAGMA query_only = OFF")
                                               : QStringLiteral("PRAGMA query_only = ON")));
    };

    context.insert(makeTextItem(QStringLiteral("first"), testTime(1)));
    ASSERT_FALSE(context.save());
    setWritable(false);
    context.insert(makeTextItem(QStringLiteral("second"), testTime(2)));
    // A returned error is what is wanted here. The item stays in the context as an unsaved change,
    // and the third one joins it below.
    EXPECT_TRUE(context.save());
    context.insert(makeTextItem(QStringLiteral("third"), testTime(3)));
    EXPECT_TRUE(context.save());
    // Two refused saves but one notification: the second failure belongs to the same run.
    ASSERT_EQ(center.added().size(), 1);
    EXPECT_EQ(center.added()[0].request.content.title, SaveFailureNotifier::title());
    EXPECT_EQ(center.added()[0].request.content.body, SaveFailureNotifier::body(Kind::ReadOnly));

    clock.advance(SaveFailureNotifier::retryInterval); // still refused: tried, not told again
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(center.added().size(), 1);

    setWritable(true);
    // The refused retry before must have arranged another one, because nothing here calls save();
    // the clock alone brings the waiting items into the store.
    clock.advance(SaveFailureNotifier::retryInterval);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(savedTexts(context), (QStringList{"first", "second", "third"}));
    // No timer is left once the save has worked, so the notifier does not go on retrying with
    // nothing to write.
    EXPECT_EQ(clock.pendingCount(), 0);

    // Saves worked in between: the next refusal is told again.
    setWritable(false);
    context.insert(makeTextItem(QStringLiteral("fourth"), testTime(4)));
    EXPECT_TRUE(context.save());
    EXPECT_EQ(center.added().size(), 2);
}

TEST(SaveFailureNotifierTest, AFailedWriteOfTheStoreWriterIsToldLikeAFailedSave) {
    TestStore store(TestStore::Kind::File);
    FakeNotificationCenter center;
    FakeClock clock;
    SaveFailureNotifier notifier(store.context(), center, clock);
    StoreWriter &writer = *store.container().storeWriter();
    // Atomic because the writer may call the injector from another thread while the test changes
    // the flag.
    std::atomic<bool> failing{true};
    writer.setFailureInjector([&failing](StoreOperation) -> std::optional<StoreError> {
        if (failing)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("I/O error"));
        return std::nullopt;
    });
    // Long enough that the writer does not retry by itself during the test; retryNow() decides
    // when the second try comes.
    writer.setRetryInterval(std::chrono::hours(1));
    QSignalSpy failed(&store.context(), &ModelContext::saveFailed);

    writer.insert(makeTextItem(QStringLiteral("copied"), testTime(1)));
    // The writer's failure arrives later as the context's saveFailed signal, so the test has to
    // run an event loop until it comes.
    ASSERT_TRUE(failed.wait(5000));
    ASSERT_EQ(center.added().size(), 1);
    EXPECT_EQ(center.added()[0].request.content.body, SaveFailureNotifier::body(Kind::Io));

    failing = false;
    writer.retryNow();
    // The insert is done in the background, so the store is read only after the writer has nothing
    // left to do.
    ASSERT_TRUE(writer.waitUntilIdle(std::chrono::seconds(5)));
    EXPECT_EQ(savedTexts(store.context()), (QStringList{"copied"}));
}

} // namespace
