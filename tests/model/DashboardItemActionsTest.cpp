/*
 * Exercises deleting, restoring, appending and pinning items on a test store. Delete, restore and
 * append share one shape: a first save commits whatever was pending, the work follows, and a
 * second save commits that work, so a failure of the second can return to the state of the first
 * without losing earlier edits. Delete answers snapshots, and restore takes them later. Pinning
 * saves once and writes the old states back if that fails. The tests script which save or fetch
 * fails, then check items, log, pending changes and notices.
 */
#include "model/DashboardItemActions.h"

#include "model/CategoryDefinition.h"

#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The operations run on this one context. The helpers save what they add, so a test has no pending
// changes until it makes some itself.
class DashboardItemActionsTest : public ::testing::Test {
protected:
    // Saves the whole context and not just the new item, so an edit made before a later add() is
    // committed by it. The check is an EXPECT because GoogleTest's ASSERT macros can't be used in
    // a function that returns a value.
    ItemPtr add(const QString &text, qint64 seconds, const QString &type = QStringLiteral("text")) {
        ItemPtr item = makeTextItem(text, testTime(seconds), type);
        context.insert(item);
        EXPECT_FALSE(context.save());
        notices.clear();
        notices.clear(); // the notices a test counts are its operation's
        return item;
    }
    CategoryDefinitionPtr addCollection(const QString &name) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, QStringLiteral("#123456"), false);
        context.insert(collection);
        EXPECT_FALSE(context.save());
        notices.clear();
        notices.clear(); // the notices a test counts are its operation's
        return collection;
    }
    // Texts of the items the store holds (saved state only), oldest first.
    QStringList savedTexts() { return ::savedTexts(context, QStringLiteral("<none>")); }
    // Follows the order of the snapshots; one without text gives an empty string, so the list
    // keeps its length.
    static QStringList texts(const QList<DeletedItemSnapshot> &snapshots) {
        QStringList out;
        for (const DeletedItemSnapshot &snapshot : snapshots)
            out << snapshot.values.textContent.value_or(QString());
        return out;
    }

    TestStore store;
    ModelContext &context = store.context();
    // Sync as the application has it: it hears the context's saves (never allowed to run a pass).
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    QSignalSpy notices{attachedTo(sync, context), &CloudSyncService::changeNoticeReceived};
};

// ---- delete ------------------------------------------------------------------------------------

TEST_F(DashboardItemActionsTest, DeleteSavesFirstThenRemovesTheItemsAndAnswersSnapshotsInOrder) {
    CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    ItemPtr a = add(QStringLiteral("a"), 1);
    ItemPtr b = add(QStringLiteral("b"), 2);
    ItemPtr c = add(QStringLiteral("c"), 3);
    // This membership is unsaved as well, so the first save has two changes to write.
    b->setCategories({work});
    a->setNote(QStringLiteral("unsaved note")); // an earlier change, saved by the first save
    FailureScript script;
    script.install(context);

    // c is passed before b although b is older, which tells the given order from an order by time.
    const auto snapshots = DashboardItemActions::deleteItems({c, b}, context);
    ASSERT_TRUE(snapshots.has_value());
    EXPECT_EQ(texts(*snapshots), (QStringList{"c", "b"}));
    EXPECT_TRUE(snapshots->at(0).categoryIDs.isEmpty());
    EXPECT_EQ(snapshots->at(1).categoryIDs, QSet<QUuid>{work->id()});
    EXPECT_EQ(savedTexts(), (QStringList{"a"}));
    EXPECT_TRUE(work->items().isEmpty()); // the deleted item left its collection
    EXPECT_EQ(a->note(), QStringLiteral("unsaved note"));
    EXPECT_FALSE(context.hasChanges());
    // One save for what was pending and one for the deletions. Both wrote something, so there are
    // two notices as well.
    EXPECT_EQ(script.saves(), 2);
    EXPECT_EQ(notices.count(), 2);
}

TEST_F(DashboardItemActionsTest, DeletingNothingStillSavesTwiceAndAnswersAnEmptyList) {
    FailureScript script;
    script.install(context);
    // An empty list isn't a failure: the optional has a value, and that value is an empty list.
    const auto snapshots = DashboardItemActions::deleteItems({}, context);
    ASSERT_TRUE(snapshots.has_value());
    EXPECT_TRUE(snapshots->isEmpty());
    EXPECT_EQ(script.saves(), 2);
    EXPECT_EQ(notices.count(), 0); // saves that write nothing tell sync nothing
}

TEST_F(DashboardItemActionsTest, DeleteWhoseFirstSaveFailsDeletesNothingAndKeepsEarlierChanges) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    // Changed after add() saved the item, so this is what the failing first save would have
    // written.
    a->setNote(QStringLiteral("pending"));
    FailureScript script;
    script.failSave(1).install(context);
    LogCapture log;
    EXPECT_FALSE(DashboardItemActions::deleteItems({a}, context).has_value());
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save DashboardItemActions.cpp deleteItems"}));
    // The deletion stops at the failed save without a rollback, since that would throw the pending
    // note away too.
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(a->note(), QStringLiteral("pending"));
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(DashboardItemActionsTest, DeleteWhoseFinalSaveFailsRollsBackToTheFirstSave) {
    CategoryDefinitionPtr work = addCollection(QStringLiteral("Work"));
    ItemPtr a = add(QStringLiteral("a"), 1);
    ItemPtr b = add(QStringLiteral("b"), 2);
    a->setCategories({work});
    a->setNote(QStringLiteral("saved by the first save"));
    FailureScript script;
    // The first save passes and commits the note and the membership; the second, with the two
    // deletions, fails.
    script.failSave(2).install(context);
    LogCapture log;
    EXPECT_FALSE(DashboardItemActions::deleteItems({a, b}, context).has_value());
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save DashboardItemActions.cpp deleteItems"}));
    EXPECT_FALSE(a->isDeleted());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_FALSE(context.hasChanges());
    // The rollback reaches back to the first save and no further, so the note is kept although the
    // call failed.
    EXPECT_EQ(a->note(), QStringLiteral("saved by the first save"));
    EXPECT_EQ(work->items().size(), 1);
    const auto all = context.fetch(FetchDescriptor<Item>());
    EXPECT_EQ(all->size(), 2);
    EXPECT_EQ(notices.count(), 1); // the first save's
}

// ---- restore -----------------------------------------------------------------------------------

TEST_F(DashboardItemActionsTest, RestoreBringsItemsBackIntoTheCollectionsThatStillExist) {
    CategoryDefinitionPtr kept = addCollection(QStringLiteral("Kept"));
    CategoryDefinitionPtr removed = addCollection(QStringLiteral("Removed"));
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("image"),
                                 .imageData = QByteArray(4000, 'x'),
                                 .timestamp = testTime(7),
                                 .note = QStringLiteral("note"),
                                 .extractedText = QStringLiteral("ocr"),
                                 .socialPreviewImageData = QByteArray(2, 's'),
                                 .previewImageData = QByteArray(9, 'p'),
                                 .isPinned = true});
    // Differs from the sizes of the data above, so a recount during restore would change it.
    item->setStoredDataByteCount(777);
    context.insert(item);
    item->setCategories({kept, removed});
    ASSERT_FALSE(context.save());
    notices.clear();
    const QUuid id = item->id();

    const auto snapshots = DashboardItemActions::deleteItems({item}, context);
    ASSERT_TRUE(snapshots.has_value());
    // The snapshot still lists this collection's id, but restore will find no collection for it.
    context.remove(removed);
    ASSERT_FALSE(context.save());
    notices.clear();

    EXPECT_TRUE(DashboardItemActions::restore(*snapshots, context));
    EXPECT_EQ(notices.count(), 1); // the first save has nothing to write
    EXPECT_FALSE(context.hasChanges());
    const auto back =
        context.fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, QVariant::fromValue(id))));
    ASSERT_EQ(back->size(), 1);
    const ItemPtr restored = back->first();
    EXPECT_EQ(restored->timestamp(), testTime(7));
    EXPECT_TRUE(restored->isPinned());
    EXPECT_EQ(restored->note(), QStringLiteral("note"));
    EXPECT_EQ(restored->extractedText(), QStringLiteral("ocr"));
    EXPECT_EQ(restored->imageData(), QByteArray(4000, 'x'));
    EXPECT_EQ(restored->socialPreviewImageData(), QByteArray(2, 's'));
    EXPECT_EQ(restored->previewImageData(), QByteArray(9, 'p'));
    EXPECT_EQ(restored->storedDataByteCount(), 777);
    EXPECT_FALSE(restored->deletedAt().has_value());
    ASSERT_EQ(restored->categories().size(), 1);
    EXPECT_EQ(restored->categories().first()->name(), QStringLiteral("Kept"));
    EXPECT_EQ(kept->items().size(), 1);
}

TEST_F(DashboardItemActionsTest, RestorePassesOverIdsTheStoreAlreadyHoldsAlsoWhenMarkedDeleted) {
    ItemPtr live = add(QStringLiteral("live"), 1);
    ItemPtr marked = add(QStringLiteral("marked"), 2);
    ItemPtr gone = add(QStringLiteral("gone"), 3);
    const auto snapshots = DashboardItemActions::deleteItems({live, marked, gone}, context);
    ASSERT_TRUE(snapshots.has_value());
    // Two of the ids come back meanwhile, with other values; one of them marked deleted.
    ItemPtr again = makeTextItem(QStringLiteral("live, edited elsewhere"), testTime(10));
    again->setId(live->id());
    ItemPtr markedAgain = makeTextItem(QStringLiteral("marked, edited elsewhere"), testTime(11));
    markedAgain->setId(marked->id());
    // A deletion mark doesn't free the id: restore counts this item as present and leaves it as it
    // is.
    markedAgain->setDeletedAt(testTime(12));
    context.insert(again);
    context.insert(markedAgain);
    ASSERT_FALSE(context.save());
    notices.clear();

    // Passing over two of three snapshots still counts as success. "gone" returns with its own
    // time 3, so it sorts ahead of the two newcomers at 10 and 11.
    EXPECT_TRUE(DashboardItemActions::restore(*snapshots, context));
    EXPECT_EQ(savedTexts(), (QStringList{"gone", "live, edited elsewhere", "marked, edited elsewhere"}));
}

TEST_F(DashboardItemActionsTest, RestoreOfManySnapshotsLooksUpEveryId) {
    QList<ItemPtr> items;
    for (int i = 0; i < 1200; ++i) {
        // Four digits with leading zeros: 7 gives "item 0007", so each text names its position in
        // the list.
        items << makeTextItem(QStringLiteral("item %1").arg(i, 4, 10, QLatin1Char('0')), testTime(i));
        context.insert(items.last());
    }
    // One save for the whole batch, where add() would save 1200 times.
    ASSERT_FALSE(context.save());
    notices.clear();
    const auto snapshots = DashboardItemActions::deleteItems(items, context);
    ASSERT_TRUE(snapshots.has_value());
    // Items from several lookups are back already: 3, 700 and 1199.
    for (int i : {3, 700, 1199})
        context.insert(snapshots->at(i).makeItem({}));
    ASSERT_FALSE(context.save());
    notices.clear();

    ASSERT_TRUE(DashboardItemActions::restore(*snapshots, context));
    const QStringList back = savedTexts();
    // Three ids were present and 1197 come from the snapshots; 1203 would mean the present ones
    // had been inserted again.
    ASSERT_EQ(back.size(), 1200);
    EXPECT_EQ(back.first(), QStringLiteral("item 0000"));
    EXPECT_EQ(back.last(), QStringLiteral("item 1199"));
}

TEST_F(DashboardItemActionsTest, AFailedRestoreInsertsNothing) {
    const struct {
        const char *name;
        // Number of the save to fail, counted from the installation of the script; 0 stands for no
        // failing save.
        int failingSave;
        // Fetches are counted apart from saves: the first reads the collections, the second looks
        // up the items.
        int failingFetch;
        const char *logged;
        int notices;
    } cases[] = {
        // The first save has nothing to write, so no case tells sync anything.
        {"first save", 1, 0, "save DashboardItemActions.cpp restore", 0},
        {"collections fetch", 0, 1, "fetch DashboardItemActions.cpp restore", 0},
        {"items fetch", 0, 2, "fetch DashboardItemActions.cpp restore", 0},
        {"final save", 2, 0, "save DashboardItemActions.cpp restore", 0},
    };
    ItemPtr item = add(QStringLiteral("doomed"), 1);
    const auto snapshots = DashboardItemActions::deleteItems({item}, context);
    ASSERT_TRUE(snapshots.has_value());
    // One set of snapshots serves all the cases, which works because each failed restore leaves
    // the store empty for the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FailureScript script;
        if (c.failingSave)
            script.failSave(c.failingSave);
        if (c.failingFetch)
            script.failFetch(c.failingFetch);
        script.install(context);
        notices.clear();
        LogCapture log;
        EXPECT_FALSE(DashboardItemActions::restore(*snapshots, context));
        EXPECT_EQ(persistenceFailures(log), QStringList{QString::fromLatin1(c.logged)});
        EXPECT_EQ(notices.count(), c.notices);
        EXPECT_FALSE(context.hasChanges());
        // Takes the script out before the store is read, so the checking fetches run without it.
        context.setFailureInjector({});
        EXPECT_TRUE(savedTexts().isEmpty());
        EXPECT_TRUE(context.fetch(FetchDescriptor<Item>())->isEmpty());
    }
}

// ---- append ------------------------------------------------------------------------------------

TEST_F(DashboardItemActionsTest, AppendJoinsTheTextsMakesTheTargetNewestAndDeletesTheSource) {
    ItemPtr target = add(QStringLiteral("first"), 1);
    // Outer whitespace and a content type of "Code": the whitespace is trimmed when the texts are
    // joined, and the type doesn't prevent the append.
    ItemPtr source = add(QStringLiteral("  second\n"), 2, QStringLiteral("Code"));
    ItemPtr newer = add(QStringLiteral("newer"), 3);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(DashboardItemActions::append(source, target, context));
    EXPECT_EQ(target->textContent(), QStringLiteral("first\n\nsecond"));
    // 5 bytes of "first", 2 line breaks and 6 bytes of the trimmed "second" make 13; the untrimmed
    // source would give 16.
    EXPECT_EQ(target->storedDataByteCount(), 13);
    EXPECT_EQ(target->fileSize(), QStringLiteral("13 bytes"));
    // The lower bound was read just before the call, so the target must have received the current
    // time. That moves it behind "newer" in the oldest-first list below.
    EXPECT_GE(target->timestamp(), before);
    EXPECT_EQ(savedTexts(), (QStringList{"newer", "first\n\nsecond"}));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 1); // the first save has nothing to write
}

TEST_F(DashboardItemActionsTest, AppendRefusesWhatCannotBeAppended) {
    ItemPtr target = add(QStringLiteral("target"), 1);
    // Has text, yet its content type rules it out as a source.
    ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                  .contentType = QStringLiteral("image"),
                                  .textContent = QStringLiteral("caption"),
                                  .imageData = QByteArray(10, 'i'),
                                  .timestamp = testTime(2)});
    ItemPtr file = add(QStringLiteral("/tmp/a.txt"), 3, QStringLiteral("file"));
    ItemPtr withoutText = Item::create(
        {.id = QUuid::createUuid(), .contentType = QStringLiteral("text"), .timestamp = testTime(4)});
    ItemPtr sameId = makeTextItem(QStringLiteral("same id"), testTime(5));
    // Another object with the target's id, which has to be refused like the target itself.
    sameId->setId(target->id());
    context.insert(image);
    context.insert(withoutText);
    ASSERT_FALSE(context.save());
    notices.clear();
    FailureScript script;
    script.install(context);
    LogCapture log;
    for (const ItemPtr &source : {image, file, withoutText, target, sameId}) {
        EXPECT_FALSE(DashboardItemActions::append(source, target, context));
    }
    // A refusal comes before the first save, so a call that does nothing doesn't commit pending
    // edits either.
    EXPECT_EQ(script.saves(), 0);
    EXPECT_TRUE(persistenceFailures(log).isEmpty());
    EXPECT_EQ(target->textContent(), QStringLiteral("target"));
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(DashboardItemActionsTest, AppendWhoseFirstSaveFailsChangesNothing) {
    ItemPtr target = add(QStringLiteral("target"), 1);
    ItemPtr source = add(QStringLiteral("source"), 2);
    FailureScript script;
    // Nothing is pending here, yet the first save still takes place and can fail; the append then
    // stops before it touches either item.
    script.failSave(1).install(context);
    LogCapture log;
    EXPECT_FALSE(DashboardItemActions::append(source, target, context));
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save DashboardItemActions.cpp append"}));
    EXPECT_EQ(target->textContent(), QStringLiteral("target"));
    EXPECT_FALSE(source->isDeleted());
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(DashboardItemActionsTest, AppendWhoseFinalSaveFailsPutsTargetAndSourceBack) {
    ItemPtr target = add(QStringLiteral("target"), 1);
    // Committed by the add() below, so it belongs to the state that the failed append returns to.
    target->setFileSize(QStringLiteral("6 bytes"));
    ItemPtr source = add(QStringLiteral("source"), 2);
    // Taken before the append, because joining the texts changes the count.
    const qint64 count = target->storedDataByteCount();
    FailureScript script;
    script.failSave(2).install(context);
    LogCapture log;
    EXPECT_FALSE(DashboardItemActions::append(source, target, context));
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save DashboardItemActions.cpp append"}));
    EXPECT_EQ(target->textContent(), QStringLiteral("target"));
    EXPECT_EQ(target->fileSize(), QStringLiteral("6 bytes"));
    EXPECT_EQ(target->timestamp(), testTime(1));
    EXPECT_EQ(target->storedDataByteCount(), count);
    EXPECT_FALSE(source->isDeleted());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 0); // the first save has nothing to write, the second fails
}

// ---- pin ---------------------------------------------------------------------------------------

TEST_F(DashboardItemActionsTest, SetPinnedSavesTheNewStateForEveryItem) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    ItemPtr b = add(QStringLiteral("b"), 2);
    b->setPinned(true);
    ASSERT_FALSE(context.save());
    notices.clear();
    // b is pinned already and stays so: the call sets the given state and doesn't flip it.
    EXPECT_TRUE(DashboardItemActions::setPinned(true, {a, b}, context));
    EXPECT_TRUE(a->isPinned());
    EXPECT_TRUE(b->isPinned());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(DashboardItemActions::setPinned(false, {b}, context));
    EXPECT_FALSE(b->isPinned());
    EXPECT_TRUE(a->isPinned());
}

// Before the call a is unpinned and b is pinned. Undoing by negating the requested state would
// wrongly pin a, so the old state has to be remembered for each item.
TEST_F(DashboardItemActionsTest, AFailedPinSaveWritesEachItemsPreviousStateBack) {
    ItemPtr a = add(QStringLiteral("a"), 1);
    ItemPtr b = add(QStringLiteral("b"), 2);
    b->setPinned(true);
    ASSERT_FALSE(context.save());
    notices.clear();
    // Unsaved, so it would be lost if the failed save were answered with a rollback of the
    // context.
    a->setNote(QStringLiteral("other pending change"));
    FailureScript script;
    script.failSave(1).install(context);
    LogCapture log;
    EXPECT_FALSE(DashboardItemActions::setPinned(false, {a, b}, context));
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save DashboardItemActions.cpp setPinned"}));
    EXPECT_FALSE(a->isPinned());
    EXPECT_TRUE(b->isPinned());
    EXPECT_EQ(a->note(), QStringLiteral("other pending change")); // not rolled back
    EXPECT_EQ(notices.count(), 0);
}

} // namespace
