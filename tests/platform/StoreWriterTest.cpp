/*
 * Drives the writer that saves new items and deletes set-aside rows on its own thread, and checks
 * that the main context ends up with the same state as the file. A test queues work, waits until
 * the writer is idle or a signal arrives, and only then looks at counts, objects and rows.
 * Failures come from an injected function that can refuse a save, which shows what stays queued
 * and what is given up. Several tests reopen the store at the end to see what really reached the
 * disk.
 */
#include "platform/store/StoreWriter.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"

#include "support/TestStore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

class StoreWriterTest : public ::testing::Test {
protected:
    // Dereferenced without a check, which holds because the fixture uses a store file; an
    // in-memory store has no writer and gives null.
    StoreWriter &writer() { return *store.container().storeWriter(); }
    ModelContext &context() { return store.context(); }

    // A failed fetch gives an empty list as well, so an empty result alone does not prove that the
    // store has no rows.
    QList<ItemPtr> storedItems() {
        auto fetched = context().fetch(FetchDescriptor<Item>());
        return fetched ? *fetched : QList<ItemPtr>();
    }

    TestStore store{TestStore::Kind::File};
};

TEST(StoreWriterSetupTest, OnlyAWritableStoreFileHasAWriter) {
    TestStore memory;
    EXPECT_EQ(memory.container().storeWriter(), nullptr);
    TestStore file(TestStore::Kind::File);
    EXPECT_NE(file.container().storeWriter(), nullptr);
}

TEST_F(StoreWriterTest, WritesInOrderAndTheContextTakesTheSameObjects) {
    QSignalSpy saved(&context(), &ModelContext::didSave);
    QList<ItemPtr> inserted;
    QStringList completed;
    for (const QString &text : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
        inserted << makeTextItem(text, testTime(inserted.size()));
        writer().insert(inserted.last(), [&completed](const PersistentModelPtr &object) {
            completed << std::static_pointer_cast<Item>(object)->textContent().value_or(QString());
        });
    }
    Item::Values image;
    image.id = QUuid::createUuid();
    image.contentType = QStringLiteral("image");
    image.imageData = QByteArray(300'000, 'x');
    image.timestamp = testTime(10);
    inserted << Item::create(image);
    writer().insert(inserted.last());

    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(completed, (QStringList{"first", "second", "third"}));
    EXPECT_EQ(writer().pendingCount(), 0);
    qsizetype announced = 0;
    // The writer may save several rows together, so the inserted objects are added up over all
    // signals instead of counting signals. The total is 4 although three callbacks ran, as the
    // image was queued without one.
    for (const QList<QVariant> &arguments : saved)
        announced += arguments.first().value<ModelChanges>().inserted.size();
    EXPECT_EQ(announced, 4);

    const QList<ItemPtr> stored = storedItems();
    ASSERT_EQ(stored.size(), 4);
    for (int i = 0; i < stored.size(); ++i) {
        // Compares pointers, not contents: the context must have taken over the very objects
        // handed to the writer, not made its own from the rows.
        EXPECT_EQ(stored[i], inserted[i]) << "row " << i << " is not the object that was written";
        EXPECT_EQ(stored[i]->state(), PersistentModel::State::Registered);
        EXPECT_FALSE(stored[i]->hasChanges());
        EXPECT_GT(stored[i]->persistentKey(), 0);
    }
    EXPECT_FALSE(context().hasChanges());
    // The image bytes are read from the store now.
    EXPECT_EQ(inserted[3]->imageData(), image.imageData);
    EXPECT_EQ(inserted[3]->imageDataByteCount(), 300'000);

    // A change through the object is an ordinary update of its row.
    inserted[0]->setNote(QStringLiteral("noted"));
    ASSERT_FALSE(context().save());
    store.reopen();
    EXPECT_EQ(savedTexts(store.context()), (QStringList{"first", "second", "third", QString()}));
}

TEST_F(StoreWriterTest, AnObjectFetchedBeforeTheContextTookTheWrittenOneGivesWay) {
    const ItemPtr written = makeTextItem(QStringLiteral("raced"), testTime(1));
    writer().insert(written);
    // The row is committed before the main thread hears of it: a fetch meanwhile makes its own object.
    ItemPtr early;
    // Tries for about five seconds, 500 times 10 ms. The plain sleep runs no event loop, so news
    // posted to this thread stays undelivered and the fetch has the chance to build its own object
    // first.
    for (int attempt = 0; attempt < 500 && !early; ++attempt) {
        const QList<ItemPtr> stored = storedItems();
        if (!stored.isEmpty())
            early = stored.first();
        else
            QThread::msleep(10);
    }
    ASSERT_TRUE(early);
    EXPECT_NE(early, written);
    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(storedItems(), (QList<ItemPtr>{written}));
    EXPECT_EQ(written->persistentKey(), early->persistentKey());
}

TEST_F(StoreWriterTest, AFailedWriteIsToldKeptAndWrittenByALaterTry) {
    // Atomic because the injector runs for saves on the writer's thread while the test changes the
    // flag on this one.
    std::atomic<bool> failing{true};
    writer().setFailureInjector([&failing](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save && failing)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk gone"));
        return std::nullopt;
    });
    writer().setRetryInterval(1h); // only an explicit try goes
    QSignalSpy failed(&context(), &ModelContext::saveFailed);
    const ItemPtr first = makeTextItem(QStringLiteral("kept"), testTime(1));
    writer().insert(first);
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(failed.first().first().value<StoreError>().message, QStringLiteral("disk gone"));
    EXPECT_EQ(writer().pendingCount(), 1);
    EXPECT_TRUE(storedItems().isEmpty());

    // A copy made meanwhile waits behind the failed one.
    const ItemPtr second = makeTextItem(QStringLiteral("after"), testTime(2));
    writer().insert(second);
    // A timeout is the expected outcome: the failed write stays at the head of the queue, so
    // neither item can be finished within the 300 ms.
    EXPECT_FALSE(writer().waitUntilIdle(300ms));
    EXPECT_TRUE(storedItems().isEmpty());

    // Cleared before the retry. The other way round, the retry could fail again and the next one
    // would be an hour away.
    failing = false;
    writer().retryNow();
    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(storedItems(), (QList<ItemPtr>{first, second}));
}

TEST_F(StoreWriterTest, ClosingTheStoreWritesWhatIsQueued) {
    std::atomic<bool> failing{true};
    writer().setFailureInjector([&failing](StoreOperation operation) -> std::optional<StoreError> {
        // exchange returns the old value, so the first save sees true and fails, and later ones
        // see false. The operation is tested first, so that another kind of operation does not use
        // up the single failure.
        if (operation == StoreOperation::Save && failing.exchange(false))
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("once"));
        return std::nullopt;
    });
    writer().setRetryInterval(1h);
    for (int i = 0; i < 5; ++i)
        writer().insert(makeTextItem(QStringLiteral("copy %1").arg(i), testTime(i)));
    store.reopen(); // the first write fails; closing tries again instead of waiting for the interval
    EXPECT_EQ(savedTexts(store.context()), (QStringList{"copy 0", "copy 1", "copy 2", "copy 3", "copy 4"}));
}

// Rows set aside go for good on the writer's thread: only those still aside when their batch
// comes, announced by id as deletions the main context takes, and without touching the collection
// lists of the rows that stay.
TEST_F(StoreWriterTest, PurgingDeletesOnlyRowsStillAsideAndKeepsTheOthersCollections) {
    const CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    context().insert(work);
    QList<ItemPtr> items;
    for (const QString &text :
         {QStringLiteral("purged"), QStringLiteral("stays"), QStringLiteral("put back")}) {
        items << makeTextItem(text, testTime(items.size()));
        context().insert(items.last());
        items.last()->setCategories({work});
    }
    ASSERT_FALSE(context().save());
    QVector<qint64> keys;
    for (const ItemPtr &item : items)
        keys << item->persistentKey();
    // Rows 0 and 2 are set aside and row 2 is put back, yet the purge below is given both keys.
    // Only row 0 may go, which shows that the writer looks at the state of the rows and not just
    // at the list.
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {keys[0], keys[2]}));
    ASSERT_FALSE(context().putBackRows(Item::entityIndex(), {keys[2]}));
    ASSERT_EQ(work->items().size(), 3); // the main context's list is loaded before the purge

    QSignalSpy saved(&context(), &ModelContext::didSave);
    writer().purgeSetAside(Item::entityIndex(), {keys[0], keys[2]});
    EXPECT_GT(writer().pendingPurgeCount(), 0);
    // qWaitFor keeps processing events while it polls, so signals meant for this thread can arrive
    // before the spy is read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return writer().pendingPurgeCount() == 0; }, 10000));

    ASSERT_EQ(saved.size(), 1);
    const ModelChanges changes = saved.first().first().value<ModelChanges>();
    ASSERT_EQ(changes.deleted.size(), 1);
    EXPECT_EQ(changes.deleted.first().id, items[0]->id());
    EXPECT_TRUE(changes.explainsNewerVersion);
    EXPECT_EQ(items[0]->state(), PersistentModel::State::Removed);
    // The list loaded before the purge held three items; it must drop the purged one without being
    // fetched anew by the test.
    const QList<ItemPtr> members = work->items();
    EXPECT_EQ(members.size(), 2);
    EXPECT_FALSE(members.contains(items[0]));

    store.reopen();
    EXPECT_EQ(savedTexts(store.context()), (QStringList{"stays", "put back"}));
    auto collections = store.context().fetch(FetchDescriptor<CategoryDefinition>());
    ASSERT_TRUE(collections && collections->size() == 1);
    QStringList stored;
    for (const ItemPtr &item : collections->first()->items())
        stored << item->textContent().value_or(QString());
    // Sorted because the order of a collection's items is not what is checked here, only who is
    // left in it.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"put back", "stays"}));
    EXPECT_TRUE(store.context().setAsideKeys(Item::entityIndex())->isEmpty());
}

TEST_F(StoreWriterTest, AFailedPurgeIsToldAndLeavesTheRowsAside) {
    writer().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk gone"));
        return std::nullopt;
    });
    ItemPtr item = makeTextItem(QStringLiteral("aside"), testTime(1));
    context().insert(item);
    // This save succeeds although the injector refuses each save: it was given to the writer, and
    // the context's own saves do not pass through it.
    ASSERT_FALSE(context().save());
    const qint64 key = item->persistentKey();
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {key}));

    QSignalSpy failed(&context(), &ModelContext::saveFailed);
    writer().purgeSetAside(Item::entityIndex(), {key});
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(failed.first().first().value<StoreError>().message, QStringLiteral("disk gone"));
    // A failed purge leaves the count at 0 and is not kept for another try, unlike a failed
    // insert, which stays pending. The row is still aside, so a purge can be asked for again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return writer().pendingPurgeCount() == 0; }, 10000));
    EXPECT_EQ(*context().setAsideKeys(Item::entityIndex()), (QVector<qint64>{key}));
    EXPECT_EQ(item->state(), PersistentModel::State::Registered);
}

} // namespace
