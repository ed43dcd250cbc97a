/*
 * Exercises a write of one attribute to many rows by key, through a context that may also hold
 * some of those rows as objects. Each test saves its rows first, since the call finds them by
 * persistentKey and is refused while a change is pending. The outcome is then read in three
 * places: the live texts of the store, the objects still in memory, and the didSave or saveFailed
 * signal. As with save(), a false result means success.
 */
#include "model/Item.h"
#include "platform/store/ModelContext.h"

#include "support/FailureScript.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ModelContextUpdateStoredRowsTest : public ::testing::Test {
protected:
    ItemPtr add(const QString &text, qint64 seconds) {
        ItemPtr item = makeTextItem(text, testTime(seconds));
        context.insert(item);
        EXPECT_FALSE(context.save());
        return item;
    }

    TestStore store;
    ModelContext &context = store.context();
};

TEST_F(ModelContextUpdateStoredRowsTest, SetsTheValueInTheStoreAndInObjectsInMemoryAndAnnouncesTheRows) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    ItemPtr b = add(QStringLiteral("b"), 2);
    add(QStringLiteral("c"), 3);
    // Both are read while b still exists, because its row can be named only by these values after
    // the reset.
    const qint64 bKey = b->persistentKey();
    const QUuid bId = b->id();
    b.reset(); // not in memory: only the store changes

    QSignalSpy saves(&context, &ModelContext::didSave);
    ASSERT_FALSE(context.updateStoredRows(Item::entityIndex(), {a->persistentKey(), bKey, 9999},
                                          Item::DeletedAt, testTime(50)));
    ASSERT_EQ(saves.count(), 1);
    const auto changes = saves.first().first().value<ModelChanges>();
    ASSERT_EQ(changes.updated.size(), 2); // the missing row is passed over
    EXPECT_EQ(changes.updated[0].id, a->id());
    EXPECT_EQ(changes.updated[1].id, bId);
    EXPECT_EQ(a->deletedAt(), testTime(50));
    // The new date on a is already stored, so it must not count as an edit waiting for save().
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(liveTexts(context), QStringList{QStringLiteral("c")});

    // Back to none.
    ASSERT_FALSE(
        context.updateStoredRows(Item::entityIndex(), {a->persistentKey(), bKey}, Item::DeletedAt, {}));
    EXPECT_FALSE(a->deletedAt().has_value());
    EXPECT_EQ(liveTexts(context), (QStringList{"a", "b", "c"}));
}

TEST_F(ModelContextUpdateStoredRowsTest,
       RefusesPendingChangesBinaryValuesAndInjectedFailuresChangingNothing) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    QSignalSpy failures(&context, &ModelContext::saveFailed);

    a->setNote(QStringLiteral("unsaved"));
    EXPECT_TRUE(
        context.updateStoredRows(Item::entityIndex(), {a->persistentKey()}, Item::DeletedAt, testTime(5)));
    // Saving the note clears the pending change, so the next refusal can only come from the binary
    // value.
    ASSERT_FALSE(context.save());

    EXPECT_TRUE(context.updateStoredRows(Item::entityIndex(), {a->persistentKey()}, Item::ImageData,
                                         QByteArray("x")));

    FailureScript script;
    script.failEverySave().install(context);
    EXPECT_TRUE(
        context.updateStoredRows(Item::entityIndex(), {a->persistentKey()}, Item::DeletedAt, testTime(5)));
    // One signal for each refusal: pending change, binary value, injected failure.
    EXPECT_EQ(failures.count(), 3);
    EXPECT_FALSE(a->deletedAt().has_value());
    EXPECT_EQ(liveTexts(context), QStringList{QStringLiteral("a")});
}

} // namespace
