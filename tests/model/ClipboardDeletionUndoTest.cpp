/*
 * Exercises the undo window that opens when clipboard items are deleted. A deletion sets the rows
 * aside in the store and leaves light snapshots with a six-second deadline in the buffer; an undo
 * within that time makes the rows live again. When the window ends or the buffer is cleared, the
 * snapshots go at once and the rows are purged later, on turns of the event loop or by the store
 * writer. Time comes from a fake clock, so a test has to advance it for a window to end, and has
 * to let events run before it can see a purge.
 */
#include "model/ClipboardDeletionUndo.h"

#include "model/CategoryDefinition.h"
#include "platform/store/ModelContext.h"

#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A clock whose time moves without running what is due, as when the main thread is busy past a
// deadline.
class StalledClock : public MonotonicClock {
public:
    // A handle that is tied to no callback. It only remembers whether it was cancelled, which is
    // all the buffer can ask of it.
    class Call : public DelayedCall {
    public:
        void cancel() override { pending = false; }
        bool isPending() const override { return pending; }
        bool pending = true;
    };
    Duration now() const override { return current; }
    // The callback is dropped, so an expiry scheduled here can never run. The buffer can then
    // learn of a passed deadline only by comparing it with now().
    std::shared_ptr<DelayedCall> callAfter(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_shared<Call>();
    }
    Duration current{std::chrono::seconds(50)};
};

class ClipboardDeletionUndoTest : public ::testing::Test {
protected:
    // Each item gets a later time than the one before, so the order of the add() calls is also the
    // order in which storedTexts() lists them. The result of save() is true on failure, hence the
    // EXPECT_FALSE.
    ItemPtr add(const QString &text) {
        ItemPtr item = makeTextItem(text, testTime(++m_time));
        context.insert(item);
        EXPECT_FALSE(context.save());
        return item;
    }
    // The live items: deleted ones stay in the store, set aside, until the window ends.
    QStringList storedTexts() {
        // Sorting by timestamp makes the order comparable, so a restored item has to come back
        // with its old time to land in its old place.
        const auto items = context.fetch(
            FetchDescriptor<Item>(Predicate::isNull(Item::DeletedAt), {{Item::Timestamp, true}}));
        QStringList texts;
        // An item without text adds an empty string, so the list still has one entry for each live
        // item.
        for (const ItemPtr &item : *items)
            texts << item->textContent().value_or(QString());
        return texts;
    }

    // The order of these members matters: the buffer is built on the clock, the context is taken
    // from the store and the spy watches the buffer, so each has to come after what it uses.
    FakeClock clock;
    ClipboardDeletionUndo buffer{clock};
    TestStore store;
    ModelContext &context = store.context();
    QSignalSpy changes{&buffer, &ClipboardDeletionUndo::snapshotsChanged};

private:
    qint64 m_time = 0;
};

TEST_F(ClipboardDeletionUndoTest, UndoWithinTheWindowRestoresEverythingAndEmptiesTheBuffer) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    add(QStringLiteral("c"));
    ASSERT_TRUE(buffer.deleteItems({a, b}, context));
    EXPECT_EQ(buffer.snapshots().size(), 2);
    EXPECT_EQ(storedTexts(), (QStringList{"c"}));
    EXPECT_EQ(changes.count(), 1);

    // The last millisecond before the deadline: the undo still works at 5999 ms, while at 6000 ms
    // the buffer has emptied itself.
    clock.advance(5999ms);
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(storedTexts(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    EXPECT_FALSE(buffer.deadline().has_value());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(clock.pendingCount(), 0); // the expiry went with the undo
    EXPECT_FALSE(buffer.undo(context));
}

TEST_F(ClipboardDeletionUndoTest, SixSecondsAfterTheDeletionTheBufferEmptiesItself) {
    ItemPtr a = add(QStringLiteral("a"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    clock.advance(6s);
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    // One signal for the deletion and one for the expiry, so a view that follows the signal also
    // learns that the undo is no longer on offer.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(buffer.undo(context));
    EXPECT_TRUE(storedTexts().isEmpty());
}

// With the deletions at 0 s and 4 s, the end moves from 6 s to 10 s. The checks fall at 6 s and
// 9.999 s, where both snapshots are held, and at 10 s, where both are gone.
TEST_F(ClipboardDeletionUndoTest, EachDeletionMovesTheEndOfTheWindowForEverySnapshot) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    clock.advance(4s);
    ASSERT_TRUE(buffer.deleteItems({b}, context));
    clock.advance(2s); // six seconds after the first deletion: nothing is dropped
    EXPECT_EQ(buffer.snapshots().size(), 2);
    // The second deletion replaces the scheduled expiry instead of adding another. A call left
    // over from the first would empty the buffer at 6 s.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(3999ms);
    EXPECT_EQ(buffer.snapshots().size(), 2);
    clock.advance(1ms); // six seconds after the second
    EXPECT_TRUE(buffer.snapshots().isEmpty());
}

TEST_F(ClipboardDeletionUndoTest, DeletionsInOneWindowAreUndoneTogether) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    clock.advance(4s);
    ASSERT_TRUE(buffer.deleteItems({b}, context));
    clock.advance(1s);
    // One call at 5 s brings back the items of both deletions, since the buffer holds a single
    // list of snapshots and not a stack of steps.
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(storedTexts(), (QStringList{"a", "b"}));
}

TEST_F(ClipboardDeletionUndoTest, APassedDeadlineCountsAsEmptyBeforeTheExpiryHasRun) {
    StalledClock stalled;
    ClipboardDeletionUndo late(stalled);
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(late.deleteItems({a}, context));
    // Exactly six seconds on, which already counts as passed. No expiry has run, so undo() has to
    // check the deadline itself and empties the buffer as it refuses.
    stalled.current += 6s;
    EXPECT_FALSE(late.undo(context));
    EXPECT_TRUE(late.snapshots().isEmpty());
    EXPECT_FALSE(late.deadline().has_value());

    // A deletion after a passed deadline starts a new window without the old snapshots.
    ASSERT_TRUE(late.deleteItems({b}, context));
    // This window also passes unnoticed, but now the next call is a deletion. It has to drop the
    // snapshot of b before adding c; otherwise the new deadline would make b undoable again.
    stalled.current += 6s;
    ItemPtr c = add(QStringLiteral("c"));
    ASSERT_TRUE(late.deleteItems({c}, context));
    ASSERT_EQ(late.snapshots().size(), 1);
    EXPECT_EQ(late.snapshots().first().values.id, c->id());
}

TEST_F(ClipboardDeletionUndoTest, AnEmptyDeletionAnswersFalseAndLeavesAnOpenWindowOpen) {
    ItemPtr a = add(QStringLiteral("a"));
    EXPECT_FALSE(buffer.deleteItems({}, context));
    EXPECT_FALSE(buffer.deadline().has_value());
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    // Taken before the clock moves, so that an empty deletion which restarted the window would
    // show as a deadline three seconds later.
    const auto deadline = buffer.deadline();
    clock.advance(3s);
    EXPECT_FALSE(buffer.deleteItems({}, context));
    EXPECT_EQ(buffer.snapshots().size(), 1);
    EXPECT_EQ(buffer.deadline(), deadline);
}

TEST_F(ClipboardDeletionUndoTest, AFailedDeletionAddsNothing) {
    ItemPtr a = add(QStringLiteral("a"));
    ItemPtr b = add(QStringLiteral("b"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    const auto deadline = buffer.deadline();
    FailureScript script;
    // Installed after the first deletion, so that one succeeds and the script applies to the
    // second.
    script.failEverySave().install(context);
    // Without this step a deadline wrongly renewed by the failed deletion would equal the old one
    // and go unseen.
    clock.advance(1s);
    EXPECT_FALSE(buffer.deleteItems({b}, context));
    EXPECT_EQ(buffer.snapshots().size(), 1);
    EXPECT_EQ(buffer.deadline(), deadline);
    // The failed save must not leave the item marked as deleted in memory, or it would be hidden
    // without a snapshot to bring it back.
    EXPECT_FALSE(b->isDeleted());
}

TEST_F(ClipboardDeletionUndoTest, AFailedUndoKeepsTheBufferOpenUntilItsDeadline) {
    ItemPtr a = add(QStringLiteral("a"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    const auto deadline = buffer.deadline();
    FailureScript script;
    script.failSave(2).install(context);
    clock.advance(1s);
    // A failed undo answers false but gives nothing up: the snapshot and deadline stay, and the
    // item stays hidden. The retry at 2 s is therefore still inside the window.
    EXPECT_FALSE(buffer.undo(context));
    EXPECT_EQ(buffer.snapshots().size(), 1);
    EXPECT_EQ(buffer.deadline(), deadline);
    EXPECT_TRUE(storedTexts().isEmpty());

    // The user tries again within the window; the saves succeed this time.
    clock.advance(1s);
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(storedTexts(), (QStringList{"a"}));

    // A failed undo that is not retried ends with the window.
    ItemPtr again = context.fetch(FetchDescriptor<Item>())->first();
    ASSERT_TRUE(buffer.deleteItems({again}, context));
    script.failEverySave().install(context);
    EXPECT_FALSE(buffer.undo(context));
    // The clock did not move since this deletion, so six seconds reach its deadline exactly. The
    // snapshots go even though the undo never succeeded.
    clock.advance(6s);
    EXPECT_TRUE(buffer.snapshots().isEmpty());
}

TEST_F(ClipboardDeletionUndoTest, ClearLeavesNothingToUndo) {
    ItemPtr a = add(QStringLiteral("a"));
    ASSERT_TRUE(buffer.deleteItems({a}, context));
    buffer.clear();
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    EXPECT_FALSE(buffer.deadline().has_value());
    // Clearing cancels the scheduled expiry too. If it stayed, it could fire into a window opened
    // later and end that one early.
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_FALSE(buffer.undo(context));
    EXPECT_TRUE(storedTexts().isEmpty());
}

// ---- Items with binary values stay in the store during the window --------------------------

class ClipboardDeletionUndoKeptRowsTest : public ClipboardDeletionUndoTest {
protected:
    // Every byte value, so that any re-encoding or truncation shows.
    static QByteArray everyByte(int repeats) {
        // Each run of 256 bytes holds every value once, in an order that depends on r: run 0
        // starts 0, 1, 2, 3 and run 1 starts 1, 0, 3, 2. Swapped or repeated runs therefore show
        // as well.
        QByteArray bytes;
        for (int r = 0; r < repeats; ++r)
            for (int b = 0; b < 256; ++b)
                bytes.append(char(b ^ r));
        return bytes;
    }
    ItemPtr addImage(const QByteArray &bytes, bool pinned, const QList<CategoryDefinitionPtr> &collections) {
        // The social preview has a zero byte inside, so its length of 12 is given explicitly; read
        // as a C string it would end after "social". The preview is at most 300 bytes, and for
        // everyByte(1) it is all 256 bytes of the image.
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("image"),
                                     .imageData = bytes,
                                     .timestamp = testTime(++m_imageTime),
                                     .socialPreviewImageData = QByteArray("social\0bytes", 12),
                                     .previewImageData = bytes.left(300),
                                     .isPinned = pinned});
        context.insert(item);
        item->setCategories(collections);
        EXPECT_FALSE(context.save());
        return item;
    }
    // Every row the store holds, those set aside for the undo window included.
    QHash<QUuid, ItemPtr> rows() {
        QHash<QUuid, ItemPtr> byId;
        // This fetch is joined with the rows looked up by their set-aside keys. The hash is keyed
        // by id, so a row found by both would count once.
        const auto items = context.fetch(FetchDescriptor<Item>());
        const auto aside = context.fetch<Item>(*context.setAsideKeys(Item::entityIndex()));
        for (const ItemPtr &item : *items + *aside)
            byId.insert(item->id(), item);
        return byId;
    }
    // Asks for a count and not for the items, so it gives the caller no item to hold while a test
    // checks how many objects the context has registered.
    qint64 liveCount() {
        return *context.fetchCount(FetchDescriptor<Item>(Predicate::isNull(Item::DeletedAt)));
    }
    CategoryDefinitionPtr addCollection(const QString &name) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, QStringLiteral("#112233"), false);
        context.insert(collection);
        EXPECT_FALSE(context.save());
        return collection;
    }

    // Starts well above the counter that add() uses, so images and the few text items of a test
    // get different times.
    qint64 m_imageTime = 100;
};

TEST_F(ClipboardDeletionUndoKeptRowsTest, SnapshotsHoldNoImageBytesAndUndoRestoresEveryImageBitExactly) {
    const CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    const CategoryDefinitionPtr home = addCollection(QStringLiteral("Home"));
    const QByteArray firstBytes = everyByte(40);
    const QByteArray secondBytes = everyByte(3);
    ItemPtr first = addImage(firstBytes, true, {work, home});
    ItemPtr second = addImage(secondBytes, false, {});
    ItemPtr text = add(QStringLiteral("plain"));
    const QUuid firstId = first->id();
    const QUuid secondId = second->id();
    const qint64 firstCount = first->storedDataByteCount();

    // Created after the setup has saved, so that it counts only the save made by the deletion.
    QSignalSpy saves(&context, &ModelContext::didSave);
    ASSERT_TRUE(buffer.deleteItems({first, second, text}, context));
    EXPECT_EQ(saves.count(), 1); // the whole batch in one transaction
    // The test lets go of its own references; otherwise the items would stay registered and the
    // object count below would say nothing about what the buffer holds.
    first.reset();
    second.reset();
    text.reset();

    ASSERT_EQ(buffer.snapshots().size(), 3);
    // A snapshot keeps the row's key but neither image bytes nor text. The contents exist only in
    // the store during the window, which is why the row must not be purged before it ends.
    for (const DeletedItemSnapshot &snapshot : buffer.snapshots()) {
        EXPECT_TRUE(snapshot.keptInStore);
        EXPECT_GT(snapshot.storeKey, 0);
        EXPECT_FALSE(snapshot.values.imageData.has_value());
        EXPECT_FALSE(snapshot.values.socialPreviewImageData.has_value());
        EXPECT_FALSE(snapshot.values.previewImageData.has_value());
        EXPECT_FALSE(snapshot.values.textContent.has_value());
    }
    EXPECT_EQ(buffer.snapshots()[0].values.id, firstId);
    EXPECT_EQ(liveCount(), 0);                     // hidden from every list meanwhile
    EXPECT_EQ(context.registeredObjectCount(), 2); // the collections; no item is held in memory

    clock.advance(5s);
    saves.clear();
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(liveCount(), 3);
    // The items were released earlier, so these are read from the store again and the comparisons
    // below test the stored bytes, not objects left in memory.
    const QHash<QUuid, ItemPtr> byId = rows();
    ASSERT_TRUE(byId.contains(firstId));
    ASSERT_TRUE(byId.contains(secondId));
    const ItemPtr restored = byId[firstId];
    EXPECT_FALSE(restored->deletedAt().has_value());
    EXPECT_EQ(restored->imageData(), firstBytes);
    EXPECT_EQ(restored->socialPreviewImageData(), QByteArray("social\0bytes", 12));
    EXPECT_EQ(restored->previewImageData(), firstBytes.left(300));
    EXPECT_TRUE(restored->isPinned());
    EXPECT_EQ(restored->storedDataByteCount(), firstCount);
    QStringList names;
    for (const CategoryDefinitionPtr &collection : restored->categories())
        names << collection->name();
    // Sorted because the test makes no demand on the order in which the collections come back.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Home", "Work"}));
    EXPECT_EQ(byId[secondId]->imageData(), secondBytes);
    EXPECT_FALSE(byId[secondId]->isPinned());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ClipboardDeletionUndoKeptRowsTest, TheEndOfTheWindowAndClearDeleteTheKeptRowsForGood) {
    ItemPtr expiring = addImage(everyByte(2), false, {});
    ItemPtr cleared = addImage(everyByte(1), false, {});
    ItemPtr kept = add(QStringLiteral("kept"));
    ASSERT_TRUE(buffer.deleteItems({expiring}, context));
    expiring.reset();
    EXPECT_EQ(rows().size(), 3); // still in the store, set aside
    clock.advance(6s);
    EXPECT_TRUE(buffer.snapshots().isEmpty());
    // Expiry empties the snapshots immediately but only queues the row. Between the two the item
    // can no longer be undone, yet it still takes up space in the store.
    EXPECT_EQ(buffer.pendingPurgeCount(), 1);
    QCoreApplication::processEvents(); // the purge runs on the next turn
    EXPECT_EQ(rows().size(), 2);

    ASSERT_TRUE(buffer.deleteItems({cleared}, context));
    cleared.reset();
    buffer.clear();
    QCoreApplication::processEvents();
    // The cleared row is gone like the expired one, which leaves only the item that was never
    // deleted.
    EXPECT_EQ(rows().keys(), QList<QUuid>{kept->id()});
    EXPECT_FALSE(buffer.undo(context));
}

TEST_F(ClipboardDeletionUndoKeptRowsTest, ALargePurgeRunsInBatchesOverSeveralTurns) {
    QList<ItemPtr> items;
    // Five more than one batch holds, so a single batch cannot finish the purge and the remainder
    // has to be carried over to another turn.
    for (int i = 0; i < ClipboardDeletionUndo::purgeBatchSize + 5; ++i)
        items << makeTextItem(QStringLiteral("t%1").arg(i), testTime(i));
    for (const ItemPtr &item : items)
        context.insert(item);
    ASSERT_FALSE(context.save());
    ASSERT_TRUE(buffer.deleteItems(items, context));
    items.clear();
    buffer.clear();
    EXPECT_EQ(buffer.pendingPurgeCount(), ClipboardDeletionUndo::purgeBatchSize + 5);
    EXPECT_EQ(rows().size(), ClipboardDeletionUndo::purgeBatchSize + 5); // nothing at once
    // The limit of ten turns makes a purge that never finishes fail the checks below instead of
    // hanging the test.
    for (int turn = 0; turn < 10 && buffer.pendingPurgeCount() > 0; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(buffer.pendingPurgeCount(), 0);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ClipboardDeletionUndoKeptRowsTest,
       RowsAnEarlierRunLeftAsideArePurgedInTheBackgroundButNotTheBuffersOwn) {
    ItemPtr leftover = add(QStringLiteral("left aside by the last run"));
    ItemPtr held = add(QStringLiteral("deleted just now"));
    ItemPtr kept = add(QStringLiteral("kept"));
    const QUuid heldId = held->id();
    // Set aside directly in the context, past the buffer, so the buffer has no snapshot of this
    // row, just as after a restart.
    ASSERT_FALSE(context.setAsideRows(Item::entityIndex(), {leftover->persistentKey()}));
    leftover.reset();
    ASSERT_TRUE(buffer.deleteItems({held}, context));
    held.reset();

    // In the store both rows are set aside alike; only the snapshots in the buffer tell them
    // apart. Purging the held row as well would leave the open window with nothing to restore.
    buffer.purgeLeftovers(context);
    EXPECT_EQ(rows().size(), 3); // nothing at once
    for (int turn = 0; turn < 10 && buffer.pendingPurgeCount() > 0; ++turn)
        QCoreApplication::processEvents();
    // The row held for the undo and the one never deleted. The undo below then makes both live.
    EXPECT_EQ(rows().size(), 2);
    ASSERT_TRUE(buffer.undo(context));
    EXPECT_EQ(liveCount(), 2);
    EXPECT_TRUE(rows().contains(heldId));
}

TEST_F(ClipboardDeletionUndoKeptRowsTest, ACollectionDeletedDuringTheWindowIsLeftOutOfTheRestoredImage) {
    // A collection that went during the window is not brought back; the others are.
    const CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    const CategoryDefinitionPtr gone = addCollection(QStringLiteral("Gone"));
    ItemPtr image = addImage(everyByte(1), false, {work, gone});
    const QUuid id = image->id();
    ASSERT_TRUE(buffer.deleteItems({image}, context));
    image.reset();
    // Removed while the image is set aside, so the undo meets a link to a collection that no
    // longer exists. It still has to succeed and not fail as a whole.
    context.remove(gone);
    ASSERT_FALSE(context.save());
    ASSERT_TRUE(buffer.undo(context));
    const ItemPtr restored = rows().value(id);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->categories().size(), 1);
    EXPECT_EQ(restored->categories().first()->name(), QStringLiteral("Work"));
}

// With the store writer of the context, what an ended window kept goes on the writer's thread;
// the lists learn of it as deletions.
TEST(ClipboardDeletionUndoWriterTest, TheWriterPurgesTheRowsOfAnEndedWindow) {
    FakeClock clock;
    // Kept in a file so that the store can be reopened at the end and read afresh.
    TestStore store(TestStore::Kind::File);
    ModelContext &context = store.context();
    ClipboardDeletionUndo buffer(clock, store.container().storeWriter());
    QList<ItemPtr> items;
    for (int i = 0; i < 120; ++i) {
        items << makeTextItem(QStringLiteral("t%1").arg(i), testTime(i));
        context.insert(items.last());
    }
    items << makeTextItem(QStringLiteral("kept"), testTime(200));
    context.insert(items.last());
    ASSERT_FALSE(context.save());
    // The first 120 items, which leaves out "kept" at index 120. This list also keeps the deleted
    // items alive, so their ids can be compared with the announced ones.
    const QList<ItemPtr> deleted = items.mid(0, 120);
    ASSERT_TRUE(buffer.deleteItems(deleted, context));

    // Attached after the deletion has saved, so the entries it collects come from the purge.
    QSignalSpy saved(&context, &ModelContext::didSave);
    buffer.clear();
    EXPECT_EQ(buffer.pendingPurgeCount(), 120);
    // The work is done on another thread, so the test waits with the event loop running, for up to
    // ten seconds, until the buffer reports nothing pending.
    ASSERT_TRUE(QTest::qWaitFor([&buffer] { return buffer.pendingPurgeCount() == 0; }, 10000));
    // A set over all the signals, so it does not matter into how many saves the purge is split,
    // and an id announced twice counts once.
    QSet<QUuid> announced;
    for (const QList<QVariant> &arguments : saved) {
        for (const ModelChanges::Entry &entry : arguments.first().value<ModelChanges>().deleted)
            announced.insert(entry.id);
    }
    EXPECT_EQ(announced.size(), 120);
    for (const ItemPtr &item : deleted)
        EXPECT_TRUE(announced.contains(item->id()));
    EXPECT_TRUE(context.setAsideKeys(Item::entityIndex())->isEmpty());

    // What an earlier run left aside goes the same way.
    const ItemPtr leftover = items.last();
    ASSERT_FALSE(context.setAsideRows(Item::entityIndex(), {leftover->persistentKey()}));
    buffer.purgeLeftovers(context);
    ASSERT_TRUE(QTest::qWaitFor([&buffer] { return buffer.pendingPurgeCount() == 0; }, 10000));
    // The test still holds this object while its row is deleted elsewhere. Its state has to change
    // all the same, or a holder would go on using an item that has no row.
    EXPECT_EQ(leftover->state(), PersistentModel::State::Removed);
    // Reading from the reopened file shows that the deletions reached the disk and not just the
    // objects in memory. The context is asked for again, as the earlier reference belongs to the
    // store before it was reopened.
    store.reopen();
    EXPECT_TRUE(savedTexts(store.context()).isEmpty());
}

} // namespace
