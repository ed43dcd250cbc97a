// Which objects the context keeps alive: only those with unsaved changes. Everything else belongs
// to whoever fetched it, and the context must neither keep it nor lose track of it while it is held.

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"

#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

ItemPtr onlyItem(ModelContext &context) {
    auto items = context.fetch(FetchDescriptor<Item>());
    EXPECT_TRUE(items.ok());
    EXPECT_EQ(items->size(), 1);
    return items->isEmpty() ? nullptr : items->first();
}

class ModelContextOwnershipTest : public ::testing::Test {
protected:
    // A saved item that nobody but the caller holds.
    ItemPtr savedItem(const QString &text = QStringLiteral("saved")) {
        ItemPtr item = makeTextItem(text, testTime(0));
        context.insert(item);
        EXPECT_FALSE(context.save());
        return item;
    }

    TestStore store{TestStore::Kind::File};
    ModelContext &context = store.context();
};

TEST_F(ModelContextOwnershipTest, AnObjectWithoutChangesIsFreedOnceNobodyHoldsIt) {
    std::weak_ptr<Item> watched;
    {
        ItemPtr item = savedItem();
        item->setNote(QStringLiteral("edited"));
        ASSERT_FALSE(context.save());
        watched = item;
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(context.registeredObjectCount(), 0);

    // Its row is still there: a new fetch makes a new object with the saved values.
    ItemPtr again = onlyItem(context);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->note(), QStringLiteral("edited"));
    EXPECT_EQ(context.registeredObjectCount(), 1);
}

TEST_F(ModelContextOwnershipTest, AFetchOfManyObjectsLeavesNoEntriesBehindOnceDropped) {
    for (int i = 0; i < 3000; ++i)
        context.insert(makeTextItem(QStringLiteral("t%1").arg(i), testTime(i)));
    ASSERT_FALSE(context.save());
    EXPECT_EQ(context.registeredObjectCount(), 0);

    auto all = context.fetch(FetchDescriptor<Item>());
    ASSERT_EQ(all->size(), 3000);
    EXPECT_EQ(context.registeredObjectCount(), 3000);
    const ItemPtr kept = all->at(1234);
    all = QList<ItemPtr>();
    EXPECT_EQ(context.registeredObjectCount(), 1);
    EXPECT_EQ(kept->textContent(), QStringLiteral("t1234"));
}

// Each kind of unsaved change keeps its object alive until the change is saved or rolled back.
TEST_F(ModelContextOwnershipTest, AnObjectWithPendingChangesIsKeptUntilSavedOrRolledBack) {
    // What the store holds, one line per item.
    auto storedState = [&] {
        QStringList lines;
        const auto items = context.fetch(FetchDescriptor<Item>());
        for (const ItemPtr &item : *items) {
            lines << QStringLiteral("%1 note=%2 preview=%3")
                         .arg(item->textContent().value_or(QString()),
                              item->note().value_or(QStringLiteral("-")))
                         .arg(item->previewImageDataByteCount().value_or(-1));
        }
        return lines;
    };
    struct Case {
        const char *name;
        std::function<ItemPtr()> change;
        QStringList saved;
        QStringList rolledBack;
    };
    const QList<Case> cases = {
        {"changed",
         [&] {
             ItemPtr item = savedItem();
             item->setNote(QStringLiteral("pending"));
             return item;
         },
         {"saved note=pending preview=-1"},
         {"saved note=- preview=-1"}},
        {"changed binary value",
         [&] {
             ItemPtr item = savedItem();
             item->setPreviewImageData(QByteArray(100, 'p'));
             return item;
         },
         {"saved note=- preview=100"},
         {"saved note=- preview=-1"}},
        {"deleted",
         [&] {
             ItemPtr item = savedItem();
             context.remove(item);
             return item;
         },
         {},
         {"saved note=- preview=-1"}},
        {"inserted",
         [&] {
             ItemPtr item = makeTextItem(QStringLiteral("new"), testTime(1));
             context.insert(item);
             return item;
         },
         {"new note=- preview=-1"},
         {}},
    };
    for (const Case &change : cases) {
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::string(change.name) + (save ? ", then saved" : ", then rolled back"));
            const std::weak_ptr<Item> watched = change.change();
            ASSERT_TRUE(context.hasChanges());
            EXPECT_FALSE(watched.expired()) << "the context let go of an unsaved change";

            if (save)
                ASSERT_FALSE(context.save());
            else
                context.rollback();
            EXPECT_TRUE(watched.expired());
            EXPECT_FALSE(context.hasChanges());
            EXPECT_EQ(storedState(), save ? change.saved : change.rolledBack);

            const auto items = context.fetch(FetchDescriptor<Item>());
            for (const ItemPtr &item : *items)
                context.remove(item);
            ASSERT_FALSE(context.save());
        }
    }
}

TEST_F(ModelContextOwnershipTest, AChangeTakenBackBeforeSavingLetsTheObjectGo) {
    std::weak_ptr<Item> watched;
    {
        ItemPtr item = savedItem();
        item->setPinned(true);
        item->setPinned(false);
        watched = item;
    }
    EXPECT_FALSE(watched.expired());
    ASSERT_FALSE(context.save()); // nothing to write
    EXPECT_TRUE(watched.expired());
}

TEST_F(ModelContextOwnershipTest, TheSameRowFetchedTwiceWhileHeldIsTheSameObject) {
    ItemPtr item = savedItem();
    CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    context.insert(work);
    item->setCategories({work});
    ASSERT_FALSE(context.save());
    store.reopen();
    ModelContext &reopened = store.context();

    FetchDescriptor<Item> partial;
    partial.propertiesToFetch = QVector<int>{Item::Timestamp};
    const ItemPtr first = onlyItem(reopened);
    const ItemPtr second = reopened.fetch(partial)->first();
    EXPECT_EQ(first, second);
    const CategoryDefinitionPtr category = reopened.fetch(FetchDescriptor<CategoryDefinition>())->first();
    ASSERT_EQ(category->items().size(), 1);
    EXPECT_EQ(category->items().first(), first);
    EXPECT_EQ(first->categories().first(), category);
    EXPECT_EQ(reopened.registeredObject(Item::entityIndex(), first->persistentKey()), first);

    // A change made through one reference is seen through the other.
    second->setNote(QStringLiteral("seen"));
    EXPECT_EQ(first->note(), QStringLiteral("seen"));
}

TEST_F(ModelContextOwnershipTest, BinaryValuesAreReadFromTheStoreOnDemandOnceSaved) {
    const QByteArray image(5000, 'a');
    std::weak_ptr<Item> watched;
    {
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("image"),
                                     .imageData = image,
                                     .timestamp = testTime(0)});
        context.insert(item);
        ASSERT_FALSE(context.save());
        watched = item;
    }
    EXPECT_TRUE(watched.expired());

    // Changing the stored bytes behind the store layer's back shows which reads reach the store.
    auto zeroStoredBytes = [&] {
        ASSERT_FALSE(store.container().database().executeScript(
            QStringLiteral("UPDATE Z_BINARYDATA SET ZBYTES = zeroblob(ZLENGTH)")));
    };
    ItemPtr item = onlyItem(context);
    EXPECT_EQ(item->imageDataByteCount(), 5000);
    EXPECT_EQ(item->imageData(), image);
    zeroStoredBytes();
    EXPECT_EQ(item->imageData(), QByteArray(5000, '\0')) << "the object kept bytes it had read";

    // An unsaved value is the object's own until it is saved; then it is dropped and read again.
    const QByteArray edited(3000, 'e');
    item->setImageData(edited);
    EXPECT_EQ(item->imageData(), edited);
    ASSERT_FALSE(context.save());
    EXPECT_EQ(item->imageData(), edited);
    zeroStoredBytes();
    EXPECT_EQ(item->imageData(), QByteArray(3000, '\0')) << "the object kept bytes after saving them";

    // Rolling a change back returns to reading the store.
    item->setImageData(QByteArray(10, 'r'));
    context.rollback();
    EXPECT_EQ(item->imageDataByteCount(), 3000);
    EXPECT_EQ(item->imageData(), QByteArray(3000, '\0'));
}

// The other end of a changed relationship may be an object nobody holds any more: the change is
// still saved and the save still names it.
TEST_F(ModelContextOwnershipTest, ARelationshipChangeOfAnObjectNobodyHoldsIsSavedAndReported) {
    const ItemPtr held = savedItem();
    const QUuid itemId = held->id();
    QUuid workId;
    {
        CategoryDefinitionPtr work =
            CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
        workId = work->id();
        context.insert(work);
        ASSERT_FALSE(context.save());
        held->setCategories({work});
    }
    EXPECT_EQ(context.registeredObjectCount(), 1); // only the item, which the test holds
    QSignalSpy saved(&context, &ModelContext::didSave);
    ASSERT_FALSE(context.save());
    ASSERT_EQ(saved.count(), 1);
    QSet<QUuid> updated;
    for (const auto &entry : saved.first().first().value<ModelChanges>().updated)
        updated.insert(entry.id);
    EXPECT_EQ(updated, (QSet<QUuid>{itemId, workId}));

    store.reopen();
    const ItemPtr item = onlyItem(store.context());
    ASSERT_EQ(item->categories().size(), 1);
    EXPECT_EQ(item->categories().first()->name(), QStringLiteral("Work"));
}

TEST_F(ModelContextOwnershipTest, AnObjectMayOutliveItsContext) {
    ItemPtr item = savedItem(QStringLiteral("outlives"));
    store.reopen(); // the old context is gone
    EXPECT_EQ(item->modelContext(), nullptr);
    EXPECT_EQ(item->textContent(), QStringLiteral("outlives"));
    item.reset();
    EXPECT_EQ(store.context().registeredObjectCount(), 0);
}

} // namespace
