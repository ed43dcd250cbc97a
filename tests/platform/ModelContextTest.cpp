/*
 * Tests the model context against a store in a real file: objects are inserted, changed or removed
 * in memory, stay pending until save() writes them, and can be taken back with rollback().
 * Fetches, counts, sums and group counts are expected to treat pending changes as if they were
 * saved, unless a descriptor excludes them. Many checks reopen the store, so that values come from
 * the file and not from objects still in memory. Failures are injected per kind of operation.
 * Since save() returns an error or nothing, ASSERT_FALSE on it means that the save succeeded.
 */
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"

#include "support/TestStore.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The empty predicate matches every item; false asks for descending order.
FetchDescriptor<Item> newestFirst() {
    return FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, false}});
}

QStringList texts(const QList<ItemPtr> &items) {
    QStringList out;
    for (const ItemPtr &item : items)
        out << item->textContent().value_or(QStringLiteral("<none>"));
    return out;
}

QStringList names(const QList<CategoryDefinitionPtr> &categories) {
    QStringList out;
    for (const auto &category : categories)
        out << category->name();
    return out;
}

// Leaves pending changes out, so it tells what has reached the store. The result is dereferenced
// unchecked: do not call this while fetches are made to fail.
qint64 savedCount(ModelContext &context, const Predicate &predicate = Predicate()) {
    FetchDescriptor<Item> descriptor(predicate);
    descriptor.includePendingChanges = false;
    return *context.fetchCount(descriptor);
}

// Returns an optional so that an injector can choose between this and std::nullopt, which lets the
// operation go ahead.
std::optional<StoreError> injected() {
    return StoreError::make(StoreError::Kind::Injected, QStringLiteral("injected"));
}

// The context reference is bound to the first context. After store.reopen() that one is gone, so
// tests that reopen must go through store.context() from then on.
class ModelContextTest : public ::testing::Test {
protected:
    TestStore store{TestStore::Kind::File};
    ModelContext &context = store.context();
};

TEST_F(ModelContextTest, SavedItemsComeBackWithEveryFieldAfterReopening) {
    const QUuid id = QUuid::createUuid();
    // The values are picked to expose loss on the way to the file: a non-ASCII letter, a time with
    // 123 ms that rounding to seconds would drop, and a note and social preview that are present
    // but empty.
    ItemPtr item = Item::create({.id = id,
                                 .contentType = QStringLiteral("image"),
                                 .textContent = QString::fromUtf8("caption é"),
                                 .imageData = QByteArray(300'000, '\x7f'),
                                 .sourceApp = QStringLiteral("Preview"),
                                 .timestamp = QDateTime::fromMSecsSinceEpoch(1'765'000'000'123, Qt::UTC),
                                 .fileSize = QStringLiteral("300 KB"),
                                 .note = QString(),
                                 .extractedText = QStringLiteral("ocr"),
                                 .socialPreviewImageData = QByteArray(),
                                 .previewImageData = QByteArray(10, 'p'),
                                 .isPinned = true});
    item->setDeletedAt(QDateTime::fromMSecsSinceEpoch(1'765'000'100'000, Qt::UTC));
    context.insert(item);
    ASSERT_FALSE(context.save());
    store.reopen();

    // The item has a deletion date, yet a fetch without a predicate returns it: deletedAt is an
    // ordinary field here, and hiding such items is up to the caller's predicate.
    auto fetched = store.context().fetch(FetchDescriptor<Item>());
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched->size(), 1);
    ItemPtr back = fetched->first();
    EXPECT_EQ(back->id(), id);
    EXPECT_EQ(back->contentType(), QStringLiteral("image"));
    EXPECT_EQ(back->textContent(), QString::fromUtf8("caption é"));
    EXPECT_EQ(back->imageDataByteCount(), 300'000);
    EXPECT_EQ(back->imageData(), QByteArray(300'000, '\x7f'));
    EXPECT_EQ(back->sourceApp(), QStringLiteral("Preview"));
    EXPECT_EQ(back->timestamp().toMSecsSinceEpoch(), 1'765'000'000'123);
    EXPECT_EQ(back->fileSize(), QStringLiteral("300 KB"));
    // An empty text and empty bytes stay distinct from nothing.
    EXPECT_EQ(back->note(), QString());
    // These getters return optionals. Had the empty bytes been stored as nothing, the result would
    // be std::nullopt, which equals neither 0 nor an empty array.
    EXPECT_EQ(back->socialPreviewImageDataByteCount(), 0);
    EXPECT_EQ(back->socialPreviewImageData(), QByteArray());
    EXPECT_EQ(back->extractedText(), QStringLiteral("ocr"));
    EXPECT_EQ(back->previewImageData(), QByteArray(10, 'p'));
    // The original item is still held and keeps its values though its context is gone, so it can
    // serve as the expected value.
    EXPECT_EQ(back->storedDataByteCount(), item->storedDataByteCount());
    EXPECT_TRUE(back->isPinned());
    EXPECT_EQ(back->deletedAt()->toMSecsSinceEpoch(), 1'765'000'100'000);
}

TEST_F(ModelContextTest, ImageBytesAreReadOnlyWhenAskedFor) {
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("image"),
                                 .imageData = QByteArray(1000, 'i'),
                                 .timestamp = testTime(0)});
    context.insert(item);
    ASSERT_FALSE(context.save());
    // The item is still held, and the old context would hand out that same object. A new context
    // has to build one from the stored row.
    store.reopen();
    ModelContext &reopened = store.context();
    ItemPtr fetched = reopened.fetch(FetchDescriptor<Item>())->first();

    // Remove the bytes behind the store layer's back: the count came with the fetch, while the
    // bytes themselves were never read into the object.
    ASSERT_FALSE(store.container().database().executeScript(QStringLiteral("DELETE FROM Z_BINARYDATA")));
    EXPECT_EQ(fetched->imageDataByteCount(), 1000);
    // With the row gone, the read on demand finds no bytes and yields nothing.
    EXPECT_EQ(fetched->imageData(), std::nullopt);
}

TEST_F(ModelContextTest, ReplacedAndDeletedImagesLeaveNoBytesBehind) {
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("image"),
                                 .imageData = QByteArray(1000, 'a'),
                                 .timestamp = testTime(0),
                                 .previewImageData = QByteArray(10, 'p')});
    context.insert(item);
    ASSERT_FALSE(context.save());
    item->setImageData(QByteArray(2000, 'b'));
    ASSERT_FALSE(context.save());
    EXPECT_EQ(item->imageData(), QByteArray(2000, 'b'));

    auto rows = [&] {
        // Prepared anew on each call, so the count reflects the latest save. step() must come
        // first, as it moves to the single result row that the column is read from.
        SqliteStatement count(store.container().database(),
                              QStringLiteral("SELECT count(*) FROM Z_BINARYDATA"));
        count.step();
        return count.columnInt64(0);
    };
    // One row for the new image and one for the preview. A third would be the replaced image's
    // 1000 bytes.
    EXPECT_EQ(rows(), 2);
    context.remove(item);
    ASSERT_FALSE(context.save());
    EXPECT_EQ(rows(), 0);
}

TEST_F(ModelContextTest, FetchFiltersSortsAndWindows) {
    // Odd numbers become "Code" and even ones "text", five of each. The capital letter lets the
    // checks below tell a lowercased comparison from an exact one.
    for (int i = 0; i < 10; ++i)
        context.insert(makeTextItem(QStringLiteral("t%1").arg(i), testTime(i),
                                    i % 2 ? QStringLiteral("Code") : QStringLiteral("text")));
    ASSERT_FALSE(context.save());

    FetchDescriptor<Item> newest = newestFirst();
    newest.fetchLimit = 3;
    EXPECT_EQ(texts(*context.fetch(newest)), (QStringList{"t9", "t8", "t7"}));
    // The limit of 3 still applies, but skipping 8 of 10 items leaves only two.
    newest.fetchOffset = 8;
    EXPECT_EQ(texts(*context.fetch(newest)), (QStringList{"t1", "t0"}));

    FetchDescriptor<Item> code(Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("code")) &&
                                   Predicate::less(Item::Timestamp, testTime(5)),
                               {{Item::Timestamp, true}});
    // Of the odd items t1 to t9, those before time 5 are t1 and t3. The comparison is strict, so
    // t5, which lies exactly on the bound, stays out.
    EXPECT_EQ(texts(*context.fetch(code)), (QStringList{"t1", "t3"}));
    EXPECT_EQ(*context.fetchCount(code), 2);

    auto groups = context.fetchLowercasedGroupCounts(FetchDescriptor<Item>(), Item::ContentType);
    ASSERT_TRUE(groups.ok());
    // Groups are keyed by the lowercased value, so the "Code" items are found under "code".
    EXPECT_EQ(groups->value(QStringLiteral("code")), 5);
    EXPECT_EQ(groups->value(QStringLiteral("text")), 5);
}

// A predicate must select the same objects whether they are saved or still pending.
TEST_F(ModelContextTest, PendingChangesTakePartInFetchesAndCountsAsIfSaved) {
    QList<ItemPtr> items;
    for (int i = 0; i < 6; ++i) {
        items << makeTextItem(QStringLiteral("t%1").arg(i), testTime(i));
        context.insert(items.last());
    }
    ASSERT_FALSE(context.save());

    // Each of these edits can upset a fetch in its own way: a new place in the sort order, a
    // changed match with the predicate, a row that must vanish, an object that has no row yet, and
    // a change that amounts to none.
    items[0]->setTimestamp(testTime(100)); // moves from oldest to newest
    items[1]->setContentType(QStringLiteral("Link"));
    context.remove(items[2]);
    ItemPtr added = makeTextItem(QStringLiteral("new"), testTime(50));
    context.insert(added);
    items[3]->setPinned(true);
    items[3]->setPinned(false); // changed back: no difference

    // The predicates cover equality, ranges, negation with or, null checks and lists. Each has to
    // be judged both on objects in memory and on stored rows, with the same outcome.
    const QList<Predicate> predicates = {
        Predicate(),
        Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("text")),
        Predicate::greater(Item::Timestamp, testTime(3)),
        !Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("text")) ||
            Predicate::less(Item::Timestamp, testTime(2)),
        Predicate::isNull(Item::DeletedAt) && Predicate::isNotNull(Item::TextContent),
        Predicate::inList(Item::TextContent, {QStringLiteral("t1"), QStringLiteral("new")}),
    };
    // Results are collected before the save because the pending state cannot be observed
    // afterwards. The loop after the save must build the same descriptors, or the comparison means
    // nothing.
    QList<QStringList> pendingResults;
    QList<qint64> pendingCounts;
    for (const Predicate &predicate : predicates) {
        FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
        descriptor.fetchLimit = 4;
        descriptor.fetchOffset = 1;
        pendingResults << texts(*context.fetch(descriptor));
        pendingCounts << *context.fetchCount(descriptor);
    }
    // Newest first the items are t0 at 100, new at 50, then t5, t4, t3 and t1. The offset skips t0
    // and the limit of 4 ends at t3; t2 is removed.
    EXPECT_EQ(pendingResults[0], (QStringList{"new", "t5", "t4", "t3"}));
    const auto pendingGroups =
        *context.fetchLowercasedGroupCounts(FetchDescriptor<Item>(), Item::ContentType);

    ASSERT_FALSE(context.save());
    for (int i = 0; i < predicates.size(); ++i) {
        FetchDescriptor<Item> descriptor(predicates[i], {{Item::Timestamp, false}});
        descriptor.fetchLimit = 4;
        descriptor.fetchOffset = 1;
        EXPECT_EQ(texts(*context.fetch(descriptor)), pendingResults[i]) << "predicate " << i;
        EXPECT_EQ(*context.fetchCount(descriptor), pendingCounts[i]) << "predicate " << i;
    }
    EXPECT_EQ(*context.fetchLowercasedGroupCounts(FetchDescriptor<Item>(), Item::ContentType), pendingGroups);
}

TEST_F(ModelContextTest, SumsTakePendingChangesAsIfSaved) {
    // Sets the byte count by hand, so that the sums below are made of known numbers and do not
    // depend on the text.
    auto itemWithCount = [&](const QString &text, qint64 bytes) {
        ItemPtr item = makeTextItem(text, testTime(0));
        item->setStoredDataByteCount(bytes);
        context.insert(item);
        return item;
    };
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    FetchDescriptor<Item> liveItems(live);
    // SQL's own SUM gives NULL over no rows; the context is expected to answer 0 and not an error.
    EXPECT_EQ(*context.fetchSum(liveItems, Item::StoredDataByteCount), 0); // nothing to sum

    ItemPtr grows = itemWithCount(QStringLiteral("grows"), 10);
    ItemPtr goes = itemWithCount(QStringLiteral("goes"), 20);
    ItemPtr revived = itemWithCount(QStringLiteral("revived"), 30);
    revived->setDeletedAt(testTime(1));
    ItemPtr marked = itemWithCount(QStringLiteral("marked"), 40);
    ASSERT_FALSE(context.save());
    // The 30 bytes of revived are missing because it carries a deletion date at this point.
    EXPECT_EQ(*context.fetchSum(liveItems, Item::StoredDataByteCount), 10 + 20 + 40);

    grows->setStoredDataByteCount(100);
    context.remove(goes);
    revived->setDeletedAt(std::nullopt); // enters the predicate
    marked->setDeletedAt(testTime(2));   // leaves it
    itemWithCount(QStringLiteral("new"), 5);
    // From the saved 70, grows goes from 10 to 100, goes takes away 20, revived brings 30, marked
    // takes away 40 and the new item adds 5, which makes 135.
    EXPECT_EQ(*context.fetchSum(liveItems, Item::StoredDataByteCount), 100 + 30 + 5);
    FetchDescriptor<Item> savedOnly(live);
    savedOnly.includePendingChanges = false;
    // Without pending changes the sum is still that of the last save, 70.
    EXPECT_EQ(*context.fetchSum(savedOnly, Item::StoredDataByteCount), 10 + 20 + 40);

    ASSERT_FALSE(context.save());
    EXPECT_EQ(*context.fetchSum(liveItems, Item::StoredDataByteCount), 100 + 30 + 5);

    // A total beyond the 64-bit range is an error, never a wrapped number.
    itemWithCount(QStringLiteral("huge"), std::numeric_limits<qint64>::max());
    // The largest 64-bit value is added to 135. The first check has the huge item pending, the
    // second has it saved, so both ways of reaching the total must notice the overflow.
    EXPECT_FALSE(context.fetchSum(liveItems, Item::StoredDataByteCount).ok());
    ASSERT_FALSE(context.save());
    EXPECT_FALSE(context.fetchSum(liveItems, Item::StoredDataByteCount).ok());

    context.setFailureInjector([](StoreOperation operation) {
        return operation == StoreOperation::Fetch ? injected() : std::nullopt;
    });
    EXPECT_FALSE(context.fetchSum(savedOnly, Item::StoredDataByteCount).ok());
}

TEST_F(ModelContextTest, FailedSaveKeepsChangesPendingAndRollbackRestoresSavedState) {
    ItemPtr kept = makeTextItem(QStringLiteral("kept"), testTime(1));
    ItemPtr doomed = makeTextItem(QStringLiteral("doomed"), testTime(2));
    CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    context.insert(kept);
    context.insert(doomed);
    context.insert(work);
    kept->setCategories({work});
    ASSERT_FALSE(context.save());
    EXPECT_FALSE(context.hasChanges());

    // An edit, a relationship change, a removal and an insertion are pending together, so the
    // failed save and the rollback have to deal with all four.
    kept->setTextContent(QStringLiteral("edited"));
    kept->setCategories({});
    context.remove(doomed);
    ItemPtr added = makeTextItem(QStringLiteral("added"), testTime(3));
    context.insert(added);
    EXPECT_TRUE(context.hasChanges());

    // Only saving fails; the fetches below must still work to show what is pending.
    context.setFailureInjector([](StoreOperation operation) {
        return operation == StoreOperation::Save ? injected() : std::nullopt;
    });
    const auto error = context.save();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, StoreError::Kind::Injected);
    EXPECT_TRUE(context.hasChanges());
    // The store still holds kept and doomed, while the fetch that follows shows the pending
    // picture: added is there, doomed is not and kept has its edited text.
    EXPECT_EQ(savedCount(context), 2);
    EXPECT_EQ(texts(*context.fetch(newestFirst())), (QStringList{"added", "edited"}));

    context.setFailureInjector({});
    QSignalSpy rolledBack(&context, &ModelContext::didRollback);
    context.rollback();
    EXPECT_EQ(rolledBack.count(), 1);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(kept->textContent(), QStringLiteral("kept"));
    // The rollback has to mend both ends of the relationship: the item lists Work again, and Work
    // lists the item.
    EXPECT_EQ(names(kept->categories()), (QStringList{"Work"}));
    EXPECT_EQ(work->items().size(), 1);
    EXPECT_FALSE(doomed->isDeleted());
    // This object never had a row, so undoing its insertion leaves it detached from the context.
    // The removed object, in contrast, is in use again.
    EXPECT_EQ(added->state(), PersistentModel::State::Detached);
    EXPECT_EQ(texts(*context.fetch(newestFirst())), (QStringList{"doomed", "kept"}));
}

TEST_F(ModelContextTest, FetchFailureIsReported) {
    context.setFailureInjector([](StoreOperation operation) {
        return operation == StoreOperation::Fetch ? injected() : std::nullopt;
    });
    EXPECT_FALSE(context.fetch(FetchDescriptor<Item>()).ok());
    EXPECT_FALSE(context.fetchCount(FetchDescriptor<Item>()).ok());
    // Nothing is pending, and the injector lets operations other than Fetch through.
    EXPECT_FALSE(context.save()); // saving is unaffected
}

TEST_F(ModelContextTest, RelationshipKeepsBothEndsInStepAndNullifiesOnDelete) {
    ItemPtr a = makeTextItem(QStringLiteral("a"), testTime(1));
    ItemPtr b = makeTextItem(QStringLiteral("b"), testTime(2));
    CategoryDefinitionPtr x =
        CategoryDefinition::create(QStringLiteral("X"), QStringLiteral("#000001"), false);
    CategoryDefinitionPtr y =
        CategoryDefinition::create(QStringLiteral("Y"), QStringLiteral("#000002"), false);
    // The list holds base class pointers, so one loop can insert items and categories alike.
    for (const auto &object : QList<PersistentModelPtr>{a, b, x, y})
        context.insert(object);
    // The second y is dropped and the first keeps its place, giving Y, X. That differs from
    // alphabetical and insertion order, so the check after reopening proves that the order itself
    // is stored.
    a->setCategories({y, x, y}); // order kept, duplicates dropped
    b->setCategories({x});
    EXPECT_EQ(names(a->categories()), (QStringList{"Y", "X"}));
    EXPECT_EQ(names(b->categories()), (QStringList{"X"}));
    ASSERT_FALSE(context.save());
    store.reopen();

    ModelContext &reopened = store.context();
    // Both fetches are sorted so that the indexes below are fixed: items[0] is a, items[1] is b,
    // categories[0] is X and categories[1] is Y.
    auto items = *reopened.fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
    auto categories =
        *reopened.fetch(FetchDescriptor<CategoryDefinition>(Predicate(), {{CategoryDefinition::Name, true}}));
    ASSERT_EQ(items.size(), 2);
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(names(items[0]->categories()), (QStringList{"Y", "X"}));
    EXPECT_EQ(texts(categories[0]->items()), (QStringList{"a", "b"}));

    // Deleting a collection takes it out of its items; deleting an item takes it out of its collections.
    reopened.remove(categories[0]);
    // The removal is not saved yet, but the other end must already show it.
    EXPECT_EQ(names(items[0]->categories()), (QStringList{"Y"}));
    reopened.remove(items[0]);
    // Y had a as its only item, so it is empty once a is removed.
    EXPECT_TRUE(categories[1]->items().isEmpty());
    ASSERT_FALSE(reopened.save());
    store.reopen();

    auto remaining = *store.context().fetch(FetchDescriptor<Item>());
    ASSERT_EQ(remaining.size(), 1);
    // b belonged to X alone. Deleting the category must clear that link and leave the item in
    // place.
    EXPECT_TRUE(remaining[0]->categories().isEmpty());
    auto remainingCategories = *store.context().fetch(FetchDescriptor<CategoryDefinition>());
    ASSERT_EQ(remainingCategories.size(), 1);
    EXPECT_TRUE(remainingCategories[0]->items().isEmpty());
}

TEST_F(ModelContextTest, AnObjectInsertedWithAnExistingIdReplacesThatRow) {
    ItemPtr first = makeTextItem(QStringLiteral("first"), testTime(1));
    context.insert(first);
    ASSERT_FALSE(context.save());

    ItemPtr second = makeTextItem(QStringLiteral("second"), testTime(2));
    // Taking over the id before the insertion makes second collide with a row that is already
    // saved.
    second->setId(first->id());
    context.insert(second);
    QSignalSpy saved(&context, &ModelContext::didSave);
    ASSERT_FALSE(context.save());

    EXPECT_EQ(savedCount(context), 1);
    EXPECT_EQ(texts(*context.fetch(FetchDescriptor<Item>())), (QStringList{"second"}));
    // The object that stood for the row before must not go on as a second owner of it, so it ends
    // up as removed.
    EXPECT_EQ(first->state(), PersistentModel::State::Removed);
    const auto changes = saved.first().first().value<ModelChanges>();
    // To observers the id existed before and still does, so the save reports an update, neither an
    // insertion nor a deletion.
    EXPECT_TRUE(changes.inserted.isEmpty());
    ASSERT_EQ(changes.updated.size(), 1);
    EXPECT_EQ(changes.updated[0].id, first->id());
}

TEST_F(ModelContextTest, DidSaveNamesInsertedUpdatedAndDeletedObjects) {
    ItemPtr a = makeTextItem(QStringLiteral("a"));
    ItemPtr b = makeTextItem(QStringLiteral("b"));
    CategoryDefinitionPtr x =
        CategoryDefinition::create(QStringLiteral("X"), QStringLiteral("#000001"), false);
    context.insert(a);
    context.insert(b);
    context.insert(x);
    QSignalSpy saved(&context, &ModelContext::didSave);
    ASSERT_FALSE(context.save());
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.last().first().value<ModelChanges>().inserted.size(), 3);

    a->setNote(QStringLiteral("note"));
    context.remove(b);
    // x itself is not edited. It counts as updated only because the relationship changes its other
    // end, which is why its id is expected below.
    a->setCategories({x});
    ItemPtr c = makeTextItem(QStringLiteral("c"));
    context.insert(c);
    ASSERT_FALSE(context.save());
    ASSERT_EQ(saved.count(), 2);
    const auto changes = saved.last().first().value<ModelChanges>();
    // Collects ids into a set, so the checks do not depend on the order in which the save lists
    // its entries.
    auto ids = [](const QVector<ModelChanges::Entry> &entries) {
        QSet<QUuid> out;
        for (const auto &entry : entries)
            out.insert(entry.id);
        return out;
    };
    EXPECT_EQ(ids(changes.inserted), (QSet<QUuid>{c->id()}));
    EXPECT_EQ(ids(changes.updated), (QSet<QUuid>{a->id(), x->id()}));
    EXPECT_EQ(ids(changes.deleted), (QSet<QUuid>{b->id()}));

    // Nothing changed: no save, no signal.
    ASSERT_FALSE(context.save());
    EXPECT_EQ(saved.count(), 2);
}

TEST_F(ModelContextTest, AutosaveSavesOnTheNextTurnOfTheEventLoop) {
    context.setAutosaveEnabled(true);
    context.insert(makeTextItem(QStringLiteral("later")));
    // Inserting only schedules the save; until the event loop turns, the store has no row.
    EXPECT_EQ(savedCount(context), 0);
    // Stands in for the running application's event loop and gives the scheduled save its turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(savedCount(context), 1);
    EXPECT_FALSE(context.hasChanges());

    context.setAutosaveEnabled(false);
    context.insert(makeTextItem(QStringLiteral("held")));
    QCoreApplication::processEvents();
    // The same turn of the loop now writes nothing: the count stays at 1 and the second item
    // remains pending.
    EXPECT_EQ(savedCount(context), 1);
    EXPECT_TRUE(context.hasChanges());
}

TEST_F(ModelContextTest, ReadOnlyStoreRefusesToSave) {
    context.insert(makeTextItem(QStringLiteral("saved")));
    ASSERT_FALSE(context.save());

    // The writing store stays open meanwhile, so this is a second opening of the same file.
    auto readOnly = store.openReadOnly();
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(texts(*readOnly->mainContext().fetch(FetchDescriptor<Item>())), (QStringList{"saved"}));
    // The insertion itself is accepted, since it only touches memory. The refusal comes with
    // save(), and its kind lets a caller tell it from other failures.
    readOnly->mainContext().insert(makeTextItem(QStringLiteral("refused")));
    const auto saveError = readOnly->mainContext().save();
    ASSERT_TRUE(saveError);
    EXPECT_EQ(saveError->kind, StoreError::Kind::ReadOnly);
}

TEST_F(ModelContextTest, PartialFetchLoadsTheRestOnFirstRead) {
    context.insert(makeTextItem(QStringLiteral("full text"), testTime(1)));
    ASSERT_FALSE(context.save());
    store.reopen();
    FetchDescriptor<Item> descriptor;
    // The text is left out on purpose, so that reading it later has to go back to the store.
    descriptor.propertiesToFetch = QVector<int>{Item::Timestamp, Item::StoredDataByteCount};
    ItemPtr item = store.context().fetch(descriptor)->first();
    // "full text" has 9 characters of one byte each. This value came with the fetch, whereas the
    // text on the next line is loaded when it is read.
    EXPECT_EQ(item->storedDataByteCount(), 9);
    EXPECT_EQ(item->textContent(), QStringLiteral("full text"));
}

} // namespace
