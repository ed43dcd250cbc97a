/*
 * Checks that clearing the clipboard history removes the items from the store and their bytes from
 * its files, keeps the collections, and changes nothing when a step fails. The fixture fills a
 * file-backed store with four saved items and a fifth that an undoable deletion has set aside; the
 * tests then start a HistoryClearing on that store and undo. clearAndWait turns its signals into
 * one answer: finished tells whether the items went, rebuildFinished whether the file was then
 * rebuilt. The byte checks read the store file and its write-ahead log directly, not through
 * SQLite.
 */
#include "model/HistoryClearing.h"

#include "model/CategoryDefinition.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "support/AttachedSync.h"

#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

constexpr int signalWait = 60'000;

// Texts and image bytes no other part of the store can hold by chance.
const QString checkpointedSecret = QStringLiteral("checkpointed secret 7f3a9c");
const QString loggedSecret = QStringLiteral("logged secret 51be02");
const QByteArray imageSecret = QByteArray("image secret d4e8a1 ").repeated(1000); // overflow pages

class HistoryClearingTest : public ::testing::Test {
protected:
    // The three texts with "needle" are a pinned item, a member of a collection and one marked as
    // deleted, so a search for that word shows whether a clearing spared one of these kinds. The
    // fifth item is saved first and then deleted through the undo, which hides it from fetches
    // while its row stays in the store.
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
    // Adds the items set aside for an undo to the ones a fetch counts, because the fetch leaves
    // them out: after the constructor that is 4 + 1 = 5.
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
    // An empty suffix names the store file itself, "-wal" its log. A file that cannot be opened
    // reads as empty, so an absent log and a truncated one look the same to the callers.
    QByteArray fileBytes(const QString &suffix) {
        QFile file(store.path() + suffix);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Saves items holding the secrets: one written on into the store file itself, one left in the
    // write-ahead log, as a running application leaves them.
    void addSecrets() {
        Item::Values values{.id = QUuid::createUuid(),
                            .contentType = QStringLiteral("image"),
                            .textContent = checkpointedSecret,
                            .imageData = imageSecret,
                            .timestamp = testTime(7)};
        context().insert(Item::create(values));
        ASSERT_FALSE(context().save());
        // The truncating checkpoint moves the log's content into the store file and empties the
        // log. The second item is saved after it and so stays in the log; swapping these steps
        // would put both secrets in the same file.
        ASSERT_FALSE(
            store.container().database().executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        context().insert(makeTextItem(loggedSecret, testTime(8)));
        ASSERT_FALSE(context().save());
        // The secrets must be visible before a clearing, or their absence afterwards would prove
        // nothing.
        ASSERT_TRUE(fileBytes(QString()).contains(checkpointedSecret.toUtf8()));
        // The value is 20 bytes repeated 1000 times, and its 20,000 bytes are split over pages, so
        // a prefix of 100 bytes is looked for instead of the whole.
        ASSERT_TRUE(fileBytes(QString()).contains(imageSecret.left(100)));
        ASSERT_TRUE(fileBytes(QStringLiteral("-wal")).contains(loggedSecret.toUtf8()));
    }
    void expectNoSecretInTheFiles() {
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            SCOPED_TRACE(suffix.isEmpty() ? "store file" : "write-ahead log");
            const QByteArray bytes = fileBytes(suffix);
            EXPECT_FALSE(bytes.contains(checkpointedSecret.toUtf8()));
            EXPECT_FALSE(bytes.contains(loggedSecret.toUtf8()));
            // The short prefix also finds a leftover fragment of the repeated image bytes, and
            // "needle" covers the items the constructor saved.
            EXPECT_FALSE(bytes.contains(QByteArray("image secret")));
            EXPECT_FALSE(bytes.contains(QByteArray("needle")));
        }
    }
    // Runs a clearing to its end (the rebuild of the file included) and answers whether it cleared.
    bool clearAndWait(HistoryClearing &clearing) {
        // Both spies exist before the start, so a signal sent early is still recorded.
        QSignalSpy finished(&clearing, &HistoryClearing::finished);
        QSignalSpy rebuilt(&clearing, &HistoryClearing::rebuildFinished);
        EXPECT_TRUE(clearing.start());
        EXPECT_TRUE(clearing.isRunning());
        EXPECT_FALSE(clearing.start()); // one at a time
        if (!finished.wait(signalWait))
            return false;
        const bool cleared = finished.first().first().toBool();
        // The rebuild may have been reported while the wait for finished was still running.
        // QSignalSpy::wait looks for a further signal, so it is called only when none has come
        // yet. A clearing that failed has no rebuild to wait for.
        if (cleared && rebuilt.isEmpty()) {
            EXPECT_TRUE(rebuilt.wait(signalWait));
        }
        // Expected after a failed clearing and while a rebuild is still owed, too: the other
        // writers must not stay held in either case.
        EXPECT_FALSE(clearing.isRunning());
        EXPECT_FALSE(store.container().otherWritersHeld());
        return cleared;
    }

    // The order matters: the undo and the sync service refer to the clock, so it is declared
    // before them and destroyed after them.
    TestStore store{TestStore::Kind::File};
    FakeClock clock;
    ClipboardDeletionUndo undo{clock};
    CloudSyncService sync{[] { return false; }, [] { return false; }, &clock};
    CategoryDefinitionPtr work;
    ItemPtr undoable;
};

TEST_F(HistoryClearingTest, DeletesEveryItemKeepsCollectionsAndEndsTheUndo) {
    ASSERT_EQ(itemCount(), 5);
    ASSERT_FALSE(undo.snapshots().isEmpty());
    // Held across the clearing, to see that an object the main context has already handed out
    // turns Removed along with its row.
    const auto member = context().fetch(
        FetchDescriptor<Item>(Predicate::containsText({Item::TextContent}, QStringLiteral("member"))));
    ASSERT_EQ(member->size(), 1);
    ASSERT_EQ(work->items().size(), 1); // the main context knows the membership
    // Both spies start after the fixture's own saves, so what they count comes from the clearing.
    QSignalSpy notices(attachedTo(sync, context()), &CloudSyncService::changeNoticeReceived);
    QSignalSpy announced(&context(), &ModelContext::didSave);

    HistoryClearing clearing(store.container(), undo);
    ASSERT_TRUE(clearAndWait(clearing));

    EXPECT_EQ(itemCount(), 0);
    EXPECT_TRUE(found(QStringLiteral("needle")).isEmpty());
    EXPECT_EQ(member->first()->state(), PersistentModel::State::Removed);
    EXPECT_TRUE(undo.snapshots().isEmpty());
    EXPECT_FALSE(undo.undo(context()));
    const auto collections = context().fetch(FetchDescriptor<CategoryDefinition>());
    ASSERT_EQ(collections->size(), 1);
    EXPECT_TRUE(collections->first()->items().isEmpty());
    EXPECT_TRUE(work->items().isEmpty());
    // The bulk deletion is one announcement, which sync hears as its change notice.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(notices.size(), 1);
    // Five, not four: the item set aside for the undo is among the deleted ones.
    EXPECT_EQ(announced.first().first().value<ModelChanges>().deleted.size(), 5);

    // The store works on: a new copy is saved and found, and an empty history clears too.
    context().insert(makeTextItem(QStringLiteral("fresh needle"), testTime(9)));
    ASSERT_FALSE(context().save());
    EXPECT_EQ(found(QStringLiteral("needle")), QStringList{QStringLiteral("fresh needle")});
    // The first run removes the fresh item; the second finds no items and must still report
    // success.
    EXPECT_TRUE(clearAndWait(clearing));
    EXPECT_TRUE(clearAndWait(clearing));
    EXPECT_EQ(itemCount(), 0);
    // Read after three clearings, each with its rebuild: a first row of "ok" is SQLite's answer
    // for a file without damage.
    SqliteStatement check(store.container().database(), QStringLiteral("PRAGMA integrity_check"));
    ASSERT_EQ(check.step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
}

TEST_F(HistoryClearingTest, AFailureKeepsEverything) {
    // One step of the clearing that is made to fail, through the main context or through the
    // clearing's own injectors.
    struct Case {
        const char *name;
        std::function<void(HistoryClearing &)> arrange;
    };
    const Case cases[] = {
        {"the save of pending changes",
         [&](HistoryClearing &) { FailureScript().failSave(1).install(context()); }},
        {"the deletion",
         [](HistoryClearing &clearing) {
             clearing.setSaveFailureInjector([](StoreOperation) { return FailureScript::injectedError(); });
         }},
        {"the commit",
         [](HistoryClearing &clearing) {
             clearing.setCommitFailureInjector([] { return FailureScript::injectedError(); });
         }},
    };
    // The cases share one store, so something lost in one round would also show in the counts of
    // the next. The clearing and the log capture are new each time, which keeps the injectors and
    // the logged failures of the rounds apart.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HistoryClearing clearing(store.container(), undo);
        c.arrange(clearing);
        QSignalSpy rebuilt(&clearing, &HistoryClearing::rebuildFinished);
        EXPECT_FALSE(clearAndWait(clearing));
        // The context outlives the round, so its injector has to be removed here; the other two go
        // with their clearing.
        context().setFailureInjector({});
        EXPECT_TRUE(rebuilt.isEmpty());
        EXPECT_EQ(itemCount(), 5);
        EXPECT_EQ(found(QStringLiteral("needle")).size(), 3);
        EXPECT_EQ(work->items().size(), 1);
        EXPECT_FALSE(undo.snapshots().isEmpty());
        const QStringList failures = persistenceFailures(log);
        // A failure is logged once, whichever step it came from, and under the name of the
        // clearing's source file.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.first().startsWith(QStringLiteral("save HistoryClearing.cpp ")));
    }
    // What the failures kept is still whole: the undo brings the set-aside item back.
    EXPECT_TRUE(undo.undo(context()));
    EXPECT_TRUE(liveTexts(context()).contains(QStringLiteral("recently deleted")));
}

TEST_F(HistoryClearingTest, NoDeletedContentStaysInTheStoreFiles) {
    addSecrets();
    HistoryClearing clearing(store.container(), undo);
    ASSERT_TRUE(clearAndWait(clearing));
    // With no other reader on the store the first rebuild succeeds, so nothing is owed and the log
    // is left empty.
    EXPECT_FALSE(clearing.isRebuildOwed());
    expectNoSecretInTheFiles();
    EXPECT_EQ(fileBytes(QStringLiteral("-wal")).size(), 0);
}

TEST_F(HistoryClearingTest, AReaderOfAnOlderStatePutsTheRebuildOffUntilItLetsGo) {
    addSecrets();
    // A reader elsewhere (an export, the usage figures) still reads the history as it was.
    StoreError error;
    // The read session keeps the state at its beginning, so it has to begin after the secrets are
    // saved and before the clearing.
    auto reader = StoreSession::begin(store.container().connectionSource(), StoreSession::Mode::Read, &error);
    ASSERT_TRUE(reader) << error.description().toStdString();

    HistoryClearing clearing(store.container(), undo);
    // With no time to wait for readers the first rebuild gives up at once, and the short delay
    // makes the next attempts follow quickly.
    clearing.setReaderWait(std::chrono::milliseconds(0));
    clearing.setRetryDelay(std::chrono::milliseconds(1));
    QSignalSpy rebuilt(&clearing, &HistoryClearing::rebuildFinished);
    ASSERT_TRUE(clearAndWait(clearing));
    // Cleared all the same, and the other writers go on meanwhile.
    ASSERT_EQ(rebuilt.size(), 1);
    EXPECT_FALSE(rebuilt.first().first().toBool());
    EXPECT_TRUE(clearing.isRebuildOwed());
    EXPECT_EQ(itemCount(), 0);
    context().insert(makeTextItem(QStringLiteral("copied meanwhile"), testTime(9)));
    EXPECT_FALSE(context().save());
    // The five items of the fixture and the two secrets: the set-aside item still has its row in
    // this older state.
    EXPECT_EQ(savedTexts(reader->context()).size(), 7); // the reader's state holds the secrets

    // Tried again until the reader lets go.
    ASSERT_TRUE(rebuilt.wait(signalWait));
    // Let go only after a second report has arrived, which shows that attempts are repeated while
    // the reader is still there.
    reader.reset();
    // An attempt made before the reader's end may still report a failure, so the loop goes by the
    // debt and not by the number of signals.
    while (clearing.isRebuildOwed())
        ASSERT_TRUE(rebuilt.wait(signalWait));
    EXPECT_TRUE(rebuilt.last().first().toBool());
    expectNoSecretInTheFiles();
    EXPECT_EQ(savedTexts(context()), QStringList{QStringLiteral("copied meanwhile")});
}

} // namespace
