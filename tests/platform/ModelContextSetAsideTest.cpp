/*
 * Covers rows that are set aside: they stay in the store untouched, yet reads by predicate leave
 * them out until they are put back. The tests save items through add(), set rows aside by key, and
 * compare what the reads return with what didSave announces. To observers, setting aside looks
 * like a deletion and putting back like an insertion. Further tests follow the set-aside keys
 * through deletion, reopening, read-only opening, a store without their table and a failing write.
 * Calls that write return an error or nothing, so a false result means success.
 */
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContext.h"

#include "support/FailureScript.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ModelContextSetAsideTest : public ::testing::Test {
protected:
    // Saves must happen only where a test asks for them, or the didSave counts would be off. The
    // setting belongs to the context, so tests that reopen the store turn it off again.
    ModelContextSetAsideTest() { context().setAutosaveEnabled(false); }

    // Asked of the store on each call, because reopen() replaces the context and a kept reference
    // would dangle.
    ModelContext &context() { return store.context(); }

    // Saves at once, so the returned item has a persistent key to set aside. The byte count is the
    // text's length: "a", "bb" and "ccc" weigh 1, 2 and 3, and a sum shows which rows were
    // counted.
    ItemPtr add(const QString &text, qint64 seconds, const QList<CategoryDefinitionPtr> &collections = {}) {
        ItemPtr item = makeTextItem(text, testTime(seconds));
        item->setStoredDataByteCount(text.size());
        item->setCategories(collections);
        context().insert(item);
        EXPECT_FALSE(context().save());
        return item;
    }

    // What every kind of read by predicate sees of the history.
    struct Seen {
        QStringList fetched;
        QList<qint64> valueKeys;
        qint64 count = 0;
        qint64 byteSum = 0;
        qint64 textGroup = 0;
        qint64 inWork = 0;
    };
    // Runs the different reads over the same predicate, so that a read which forgets to leave out
    // set-aside rows stands out. A group that is not returned leaves its count at 0.
    Seen seen() {
        Seen result;
        const Predicate live = Predicate::isNull(Item::DeletedAt);
        result.fetched = liveTexts(context());
        FetchRequest request;
        request.entity = Item::entityIndex();
        request.predicate = live;
        const auto values = context().fetchValues(request, {{Item::TextContent}});
        EXPECT_TRUE(values.ok());
        if (values)
            result.valueKeys = QList<qint64>(values->keys.cbegin(), values->keys.cend());
        result.count = *context().fetchCount(FetchDescriptor<Item>(live));
        result.byteSum = *context().fetchSum(FetchDescriptor<Item>(live), Item::StoredDataByteCount);
        const auto types = context().fetchGroupCounts(FetchDescriptor<Item>(live), {Item::ContentType});
        for (const auto &group : *types) {
            if (group.values.value(0).toString() == QLatin1String("text"))
                result.textGroup = group.count;
        }
        const auto collections =
            context().fetchRelatedGroupCounts(FetchDescriptor<Item>(live), 0, CategoryDefinition::Name);
        for (const auto &group : *collections) {
            if (group.values.value(0).toString() == QLatin1String("Work"))
                result.inWork = group.count;
        }
        return result;
    }

    TestStore store{TestStore::Kind::File};
};

TEST_F(ModelContextSetAsideTest, RowsSetAsideAreLeftOutOfEveryReadUntilPutBack) {
    const CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    context().insert(work);
    ItemPtr a = add(QStringLiteral("a"), 1, {work});
    ItemPtr bb = add(QStringLiteral("bb"), 2, {work});
    ItemPtr ccc = add(QStringLiteral("ccc"), 3);
    const qint64 aKey = a->persistentKey();
    const qint64 bKey = bb->persistentKey();

    const Seen before = seen();
    EXPECT_EQ(before.fetched, (QStringList{"a", "bb", "ccc"}));
    EXPECT_EQ(before.inWork, 2);

    QSignalSpy saves(&context(), &ModelContext::didSave);
    // The keys come out of order, with one that has no row and one given twice. The announcement
    // still names a before bb, each once.
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {bKey, aKey, 9999, aKey}));
    ASSERT_EQ(saves.count(), 1);
    auto changes = saves.takeFirst().first().value<ModelChanges>();
    ASSERT_EQ(changes.deleted.size(), 2); // the missing row and the repeated key are passed over
    EXPECT_EQ(changes.deleted[0].id, a->id());
    EXPECT_EQ(changes.deleted[1].id, bb->id());
    EXPECT_EQ(*context().setAsideKeys(Item::entityIndex()), (QVector<qint64>{aKey, bKey}));
    // Given a list of keys, the call answers only for those: ccc is not aside, so bKey alone
    // remains.
    EXPECT_EQ(*context().setAsideKeys(Item::entityIndex(), QVector<qint64>{ccc->persistentKey(), bKey}),
              QVector<qint64>{bKey});

    const Seen aside = seen();
    // Only ccc is left, with its 3 bytes. Both members of Work are aside, so that group counts 0.
    EXPECT_EQ(aside.fetched, QStringList{"ccc"});
    EXPECT_EQ(aside.valueKeys, QList<qint64>{ccc->persistentKey()});
    EXPECT_EQ(aside.count, 1);
    EXPECT_EQ(aside.byteSum, 3);
    EXPECT_EQ(aside.textGroup, 1);
    EXPECT_EQ(aside.inWork, 0);
    // The rows themselves are untouched, and still reachable by key.
    EXPECT_FALSE(a->deletedAt().has_value());
    // A fetch by key does not apply the filter that reads by predicate do.
    EXPECT_EQ(context().fetch<Item>(QVector<qint64>{aKey}, QVector<int>{Item::Id})->size(), 1);

    // Setting aside again announces nothing new; putting back announces insertions of what was aside.
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {aKey}));
    // Either no signal or one with empty changes is accepted. Taking it also empties the spy, so
    // the count of 1 below belongs to putBackRows alone.
    EXPECT_TRUE(saves.isEmpty() || saves.takeFirst().first().value<ModelChanges>().isEmpty());
    // ccc was never aside, so two insertions are announced for three keys.
    ASSERT_FALSE(context().putBackRows(Item::entityIndex(), {aKey, bKey, ccc->persistentKey()}));
    ASSERT_EQ(saves.count(), 1);
    changes = saves.takeFirst().first().value<ModelChanges>();
    EXPECT_EQ(changes.inserted.size(), 2);
    EXPECT_TRUE(changes.deleted.isEmpty());

    const Seen back = seen();
    EXPECT_EQ(back.fetched, before.fetched);
    EXPECT_EQ(back.valueKeys, before.valueKeys);
    EXPECT_EQ(back.count, before.count);
    EXPECT_EQ(back.byteSum, before.byteSum);
    EXPECT_EQ(back.inWork, before.inWork);
    EXPECT_TRUE(context().setAsideKeys(Item::entityIndex())->isEmpty());
}

TEST_F(ModelContextSetAsideTest, DeletingARowSetAsideTakesItsKeyAlong) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    const qint64 key = a->persistentKey();
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {key}));
    context().remove(a);
    ASSERT_FALSE(context().save());
    EXPECT_TRUE(context().setAsideKeys(Item::entityIndex())->isEmpty());
    // A later row never inherits the key's place aside.
    add(QStringLiteral("b"), 2);
    // Should the store give the freed key to the new row, an entry left behind would hide "b"
    // here.
    EXPECT_EQ(liveTexts(context()), QStringList{"b"});
}

TEST_F(ModelContextSetAsideTest, RowsStayAsideAcrossAReopenAndForAReadOnlyOpening) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    add(QStringLiteral("b"), 2);
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {a->persistentKey()}));
    a.reset();
    store.reopen();
    context().setAutosaveEnabled(false);
    EXPECT_EQ(liveTexts(context()), QStringList{"b"});
    EXPECT_EQ(context().setAsideKeys(Item::entityIndex())->size(), 1);

    auto readOnly = store.openReadOnly();
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(liveTexts(readOnly->mainContext()), QStringList{"b"});
    // On a read-only store the call must return an error.
    EXPECT_TRUE(readOnly->mainContext().setAsideRows(Item::entityIndex(), {1}));
}

TEST_F(ModelContextSetAsideTest, AStoreWrittenBeforeRowsCouldBeSetAsideGetsTheirTableWhenOpened) {
    add(QStringLiteral("a"), 1);
    {
        // A separate connection takes the table and its trigger away, leaving the store as it was
        // before rows could be set aside. The block closes that connection before the store is
        // opened again.
        SqliteDatabase db;
        ASSERT_FALSE(db.open(store.path(), SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_FALSE(db.executeScript(
            QStringLiteral("DROP TRIGGER ZITEM_SETASIDE_DELETED; DROP TABLE ZITEM_SETASIDE")));
    }
    // Opened read-only first: reads work without the table.
    auto readOnly = store.openReadOnly();
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(liveTexts(readOnly->mainContext()), QStringList{"a"});
    readOnly.reset();

    // Opening for writing is what creates the table; without it setAsideRows below would have
    // nowhere to record the key.
    store.reopen();
    context().setAutosaveEnabled(false);
    ItemPtr b = add(QStringLiteral("b"), 2);
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {b->persistentKey()}));
    EXPECT_EQ(liveTexts(context()), QStringList{"a"});
}

TEST_F(ModelContextSetAsideTest, AFailedWriteIsReportedAndChangesNothing) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    QSignalSpy failures(&context(), &ModelContext::saveFailed);
    FailureScript script;
    script.failEverySave().install(context());
    // The injected save failure reaches setAsideRows too: it returns the error and saveFailed is
    // emitted once.
    EXPECT_TRUE(context().setAsideRows(Item::entityIndex(), {a->persistentKey()}));
    EXPECT_EQ(failures.count(), 1);
    context().setFailureInjector({});
    EXPECT_EQ(liveTexts(context()), QStringList{"a"});
}

} // namespace
