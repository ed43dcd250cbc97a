#include "model/HistoryClearing.h"

#include "model/CategoryDefinition.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/store/ModelContext.h"
#include "sync/CloudKitSyncService.h"

#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class HistoryClearingTest : public ::testing::Test {
protected:
    HistoryClearingTest() {
        work = CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
        context().insert(work);
        ItemPtr pinned = makeTextItem(QStringLiteral("pinned needle"), testTime(1));
        pinned->setPinned(true);
        ItemPtr member = makeTextItem(QStringLiteral("member needle"), testTime(2));
        member->setCategories({work});
        ItemPtr marked = makeTextItem(QStringLiteral("marked needle"), testTime(3));
        marked->setDeletedAt(testTime(4));
        for (const ItemPtr &item :
             {pinned, member, marked, makeTextItem(QStringLiteral("undoable"), testTime(5))})
            context().insert(item);
        EXPECT_FALSE(context().save());
        undoable = makeTextItem(QStringLiteral("recently deleted"), testTime(6));
        context().insert(undoable);
        EXPECT_FALSE(context().save());
        EXPECT_TRUE(undo.deleteItems({undoable}, context())); // set aside, can be undone
    }

    ModelContext &context() { return store.context(); }
    qint64 itemCount() {
        FetchDescriptor<Item> all;
        return *context().fetchCount(all) + context().setAsideKeys(Item::entityIndex())->size();
    }
    QStringList found(const QString &needle) {
        const auto items =
            context().fetch(FetchDescriptor<Item>(Predicate::containsText({Item::TextContent}, needle)));
        QStringList texts;
        for (const ItemPtr &item : *items)
            texts << *item->textContent();
        return texts;
    }

    TestStore store{TestStore::Kind::File};
    FakeClock clock;
    ClipboardDeletionUndo undo{clock};
    CloudKitSyncService sync{[] { return false; }, [] { return false; }, &clock};
    CategoryDefinitionPtr work;
    ItemPtr undoable;
};

TEST_F(HistoryClearingTest, DeletesEveryItemKeepsCollectionsAndEndsTheUndo) {
    ASSERT_EQ(itemCount(), 5);
    ASSERT_FALSE(undo.snapshots().isEmpty());
    QSignalSpy notices(attachedTo(sync, context()), &CloudKitSyncService::changeNoticeReceived);
    QSignalSpy announced(&context(), &ModelContext::didSave);

    HistoryClearing clearing(context(), undo, store.container().storeWriter());
    ASSERT_TRUE(clearing.clear());

    EXPECT_EQ(itemCount(), 0);
    EXPECT_TRUE(found(QStringLiteral("needle")).isEmpty());
    EXPECT_TRUE(undo.snapshots().isEmpty());
    EXPECT_FALSE(undo.undo(context()));
    const auto collections = context().fetch(FetchDescriptor<CategoryDefinition>());
    ASSERT_EQ(collections->size(), 1);
    EXPECT_TRUE(collections->first()->items().isEmpty());
    // The bulk deletion is one announcement, which sync hears as its change notice.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(announced.first().first().value<ModelChanges>().deleted.size(), 5);

    // An empty history clears too.
    EXPECT_TRUE(clearing.clear());
}

TEST_F(HistoryClearingTest, AFailureKeepsEverything) {
    for (const int failingSave : {1, 2}) {
        SCOPED_TRACE(failingSave == 1 ? "the first save" : "the deletion");
        LogCapture log;
        FailureScript().failSave(failingSave).install(context());
        HistoryClearing clearing(context(), undo);
        EXPECT_FALSE(clearing.clear());
        context().setFailureInjector({});
        EXPECT_EQ(itemCount(), 5);
        EXPECT_EQ(found(QStringLiteral("needle")).size(), 3);
        EXPECT_FALSE(undo.snapshots().isEmpty());
        EXPECT_EQ(persistenceFailures(log), QStringList{QStringLiteral("save HistoryClearing.cpp clear")});
    }
    // What the failure kept is still whole: the undo brings the set-aside item back.
    EXPECT_TRUE(undo.undo(context()));
    EXPECT_TRUE(liveTexts(context()).contains(QStringLiteral("recently deleted")));
}

} // namespace
