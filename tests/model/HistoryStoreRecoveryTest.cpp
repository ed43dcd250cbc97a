/*
 * Exercises the recovery of older history stores into the current one, from choosing the candidate
 * files to the marker that ends later searches. A search copies the candidates into a private work
 * folder under Recovery and counts what the current store lacks; a restore backs up the current
 * store, then commits the missing collections and items in batches and announces them to the main
 * context. Dropping the pending result cleans up its copies. Most tests call prepare and perform
 * directly through the fixture's search and restore, while a few drive LegacyHistoryImport, which
 * does the same work on its own thread and answers with signals.
 */
#include "model/HistoryStoreRecovery.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "model/LegacyHistoryImport.h"
#include "model/LegacyHistoryLocations.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "support/LogCapture.h"
#include "support/TestStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <thread>

namespace {

using Recovery = HistoryStoreRecovery;
using RecoveryKind = HistoryStoreRecovery::RecoveryError::Kind;

// Opens or creates a store with the application's migration plan, making its folder first.
// Autosave is off, so nothing reaches the file until a test saves. A failure is recorded in the
// test and answered with null, which the callers have to check.
std::unique_ptr<ModelContainer> openStore(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ModelContainer::Configuration configuration;
    configuration.path = path;
    StoreError error;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    EXPECT_TRUE(container) << error.description().toStdString();
    if (container)
        container->mainContext().setAutosaveEnabled(false);
    return container;
}

// Turns a small number into a fixed id by padding it to the last twelve digits: 102 gives an id
// that ends in 000000000102. Equal numbers in two stores therefore mean the same item or
// collection.
QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Inserts without saving. The number serves as both id and timestamp, so items with rising numbers
// also have rising times, and a deleted item carries the far later time 1000.
ItemPtr addItem(ModelContext &context, int id, const QString &text, bool deleted = false,
                const QList<CategoryDefinitionPtr> &categories = {}) {
    ItemPtr item = makeTextItem(text, testTime(id));
    item->setId(uuid(id));
    context.insert(item);
    if (deleted)
        item->setDeletedAt(testTime(1000));
    if (!categories.isEmpty())
        item->setCategories(categories);
    return item;
}

// The id is replaced after creation, so that tests can give collections in different stores the
// same id or deliberately different ones.
CategoryDefinitionPtr addCollection(ModelContext &context, int id, const QString &name,
                                    const QString &color = QStringLiteral("#112233")) {
    CategoryDefinitionPtr collection = CategoryDefinition::create(name, color, false);
    collection->setId(uuid(id));
    context.insert(collection);
    return collection;
}

// A digest of the whole file, for comparing its bytes before and after a search. A file that
// cannot be opened fails the test.
QByteArray digestOf(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A file with an item table from some other program: it lacks the deletion-date column.
void writeForeignStore(const QString &path) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE ZITEM (Z_PK INTEGER PRIMARY KEY, ZID BLOB, ZCONTENTTYPE TEXT, "
                           "ZTEXTCONTENT TEXT); INSERT INTO ZITEM VALUES (1, x'00', 'text', 'foreign');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// Reads saved collections only, leaving out pending changes, and sorts the names so that the
// comparisons do not depend on the order of the fetch.
QStringList collectionNames(ModelContext &context) {
    FetchDescriptor<CategoryDefinition> all;
    all.includePendingChanges = false;
    const auto collections = context.fetch(all);
    QStringList names;
    for (const CategoryDefinitionPtr &collection : collections.value())
        names << collection->name();
    names.sort();
    return names;
}

// Looks through the saved items and answers null when none has the id; pending changes do not
// count.
ItemPtr savedItem(ModelContext &context, int id) {
    FetchDescriptor<Item> all;
    all.includePendingChanges = false;
    const auto items = context.fetch(all);
    for (const ItemPtr &item : items.value()) {
        if (item->id() == uuid(id))
            return item;
    }
    return nullptr;
}

class HistoryStoreRecoveryTest : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so the path is complete when the
    // store is opened.
    HistoryStoreRecoveryTest() { current = openStore(currentPath); }

    ModelContext &context() { return current->mainContext(); }
    QString recoveryFolder() const { return historyFolder + QStringLiteral("/Recovery"); }
    // The names of the work folders that exist now. A missing Recovery folder gives an empty list
    // as well.
    QStringList workFolders() const {
        return QDir(recoveryFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    bool markerExists() const { return QFileInfo::exists(Recovery::markerPath(currentPath)); }
    SqliteDatabase &connection() { return current->database(); }
    // The order of the candidates matters: when both stores hold an item with the same id, the one
    // from firstPath is imported.
    Recovery::SearchResult search(const Recovery::Limits &limits = {}) {
        return Recovery::prepare({firstPath, secondPath}, currentPath, connection(), limits);
    }
    // Restores through the store's own connection; the context learns of each committed batch, as
    // the application's main context does.
    std::optional<Recovery::RecoveryError> restore(Recovery::PendingRecovery &pending,
                                                   const Recovery::Limits &limits = {}) {
        return Recovery::perform(
            pending, currentPath, connection(),
            [this](const ModelChanges &changes) {
                // Kept for the tests that look at the order of the announcements, then passed to
                // the context, which did not make these changes itself.
                announced.append(changes);
                context().adoptExternalChanges(changes);
            },
            limits);
    }

    // A legacy store at the path, filled by the function and closed again.
    template <typename Fill> void writeLegacy(const QString &path, Fill fill) {
        // Legacy stores are made with the current schema. The container is closed when the
        // function returns, so a search finds a file that no connection of the test holds open.
        auto legacy = openStore(path);
        ASSERT_TRUE(legacy);
        fill(legacy->mainContext());
        ASSERT_FALSE(legacy->mainContext().save());
    }

    // Declared first because the paths below are built from it, and so destroyed last, after the
    // current store has been closed.
    QTemporaryDir root;
    const QString historyFolder = root.filePath(QStringLiteral("Kestrova/History"));
    const QString currentPath = historyFolder + QStringLiteral("/default.store");
    const QString firstPath = root.filePath(QStringLiteral("default.store"));
    const QString secondPath =
        root.filePath(QStringLiteral(".var/app/app.kestrova.Kestrova/data/default.store"));
    // The store that the recovery adds to. It stays open for the whole test, and searches and
    // restores use its own connection.
    std::unique_ptr<ModelContainer> current;
    QList<ModelChanges> announced;
};

// Neither candidate path exists here. No marker is written for that, so an old store that turns up
// later is still found.
TEST_F(HistoryStoreRecoveryTest, WithoutCandidatesNothingIsCreatedAndTheSearchRunsAgainNextTime) {
    const auto result = search();
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
    EXPECT_FALSE(markerExists());
}

// The legacy store holds an item the current one lacks, so the marker alone can be the reason that
// nothing is pending.
TEST_F(HistoryStoreRecoveryTest, TheMarkerEndsTheSearchBeforeAnythingIsCopied) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    ASSERT_FALSE(Recovery::writeImportMarker(currentPath));
    const auto result = search();
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
}

TEST_F(HistoryStoreRecoveryTest, TheCurrentStoreIsNeverACandidate) {
    addItem(context(), 1, QStringLiteral("current"));
    ASSERT_FALSE(context().save());
    // Three spellings of one file: a path with dot segments, a symbolic link and the plain path.
    // Comparing the strings would let the first two through.
    const QString roundabout = historyFolder + QStringLiteral("/../History/./default.store");
    const QString link = root.filePath(QStringLiteral("link.store"));
    ASSERT_TRUE(QFile::link(currentPath, link));
    const auto result = Recovery::prepare({roundabout, link, currentPath}, currentPath, connection());
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
}

// An item counts as missing when the current store has no item of that id, deleted or not, and the
// legacy one is not deleted. A collection counts when neither its id nor its exact name is held.
// Items 2 and 4 and the names "work" and "Fresh" remain, so both counts are 2.
TEST_F(HistoryStoreRecoveryTest, CountsWhatIsMissingOnceAcrossBothCandidates) {
    addCollection(context(), 100, QStringLiteral("Work"));
    // A deletion in the current store still holds the id, so the legacy copy of item 1 must not
    // bring it back.
    addItem(context(), 1, QStringLiteral("held, deleted"), true);
    ASSERT_FALSE(context().save());

    writeLegacy(firstPath, [](ModelContext &legacy) {
        addItem(legacy, 1, QStringLiteral("the current store has it"));
        addItem(legacy, 2, QStringLiteral("missing"));
        addItem(legacy, 3, QStringLiteral("deleted in the old store"), true);
        addCollection(legacy, 101, QStringLiteral("Work"));    // same name as a current one
        addCollection(legacy, 102, QStringLiteral("work"));    // differs in letter case: missing
        addCollection(legacy, 100, QStringLiteral("Renamed")); // same id as a current one
    });
    writeLegacy(secondPath, [](ModelContext &legacy) {
        addItem(legacy, 2, QStringLiteral("missing, seen in the first store"));
        addItem(legacy, 4, QStringLiteral("missing too"));
        addCollection(legacy, 103, QStringLiteral("Fresh"));
        addCollection(legacy, 104, QStringLiteral("Fresh")); // same new name: counted once
    });
    // Taken after the legacy store is closed and before the search, so a difference later could
    // only come from the search.
    const QByteArray firstBefore = digestOf(firstPath);

    auto result = search();
    ASSERT_FALSE(result.error) << result.error->description().toStdString();
    ASSERT_TRUE(result.pending);
    EXPECT_EQ(result.pending->missingItems, 2);
    EXPECT_EQ(result.pending->missingCollections, 2);
    EXPECT_EQ(result.pending->sources.size(), 2u);
    // Finding something does not end the matter: the marker is written when a restore succeeds or
    // nothing is missing.
    EXPECT_FALSE(markerExists());

    const QDir workFolder(result.pending->directory);
    // The copies are complete files of their own, numbered in the order of the candidates, with no
    // log or other file beside them.
    EXPECT_EQ(workFolder.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("legacy-0.store"), QStringLiteral("legacy-1.store")}));
    // Qt keeps four groups of permission bits, for owner, current user, group and others, and the
    // mask takes in all of them. The folder must come out as mode 0700, with nothing for group and
    // others.
    EXPECT_EQ(QFileInfo(workFolder.path()).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // The copies hold clipboard content, so they are mode 0600: the owner may read and write,
    // nobody else anything.
    EXPECT_EQ(QFileInfo(workFolder.filePath(QStringLiteral("legacy-0.store"))).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    // The folder name has to survive being read as a UUID and written again in capitals without
    // braces. A name that is no UUID would turn into the null UUID and differ.
    EXPECT_EQ(QUuid::fromString(workFolder.dirName()).toString(QUuid::WithoutBraces).toUpper(),
              workFolder.dirName());
    EXPECT_EQ(digestOf(firstPath), firstBefore);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(HistoryStoreRecoveryTest, CopiesAreOpenedDefensivelyWithAnUntrustedSchema) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    auto result = search();
    ASSERT_TRUE(result.pending);
    sqlite3 *db = result.pending->sources.front()->handle();
    // Passing -1 to sqlite3_db_config asks for a setting without changing it. The results start at
    // -1 too, so a query that filled in nothing would fail both checks.
    int defensive = -1;
    int trusted = -1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
    EXPECT_TRUE(result.pending->sources.front()->isReadOnly());
}

TEST_F(HistoryStoreRecoveryTest, AStoreWithoutTheDeletionDateIsRejected) {
    writeForeignStore(firstPath);
    // A file of the wrong shape is skipped, not reported as an error, and no marker is written, so
    // other candidates still get their chance.
    auto rejected = search();
    EXPECT_FALSE(rejected.error);
    EXPECT_FALSE(rejected.pending);
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(workFolders().isEmpty()); // nothing restored: the copy goes with its folder

    // The foreign file is still at the first path, so this search has to pass over it and go on to
    // the second.
    writeLegacy(secondPath, [](ModelContext &legacy) { addItem(legacy, 5, QStringLiteral("old")); });
    auto accepted = search();
    ASSERT_TRUE(accepted.pending);
    EXPECT_EQ(accepted.pending->sources.size(), 1u);
    EXPECT_EQ(accepted.pending->missingItems, 1);
    // The accepted copy took the number of the rejected one.
    EXPECT_EQ(QDir(accepted.pending->directory).entryList(QDir::Files),
              QStringList{QStringLiteral("legacy-0.store")});
    SqliteStatement count(*accepted.pending->sources.front(), QStringLiteral("SELECT count(*) FROM ZITEM"));
    ASSERT_EQ(count.step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(count.columnInt64(0), 1);
}

// The legacy store has an item deleted there and a collection the current store already holds, so
// both counts are zero. That settles the question for good: the marker is written at once and the
// copies go, while the legacy file itself stays.
TEST_F(HistoryStoreRecoveryTest, NothingMissingWritesTheMarkerAndKeepsNoCopies) {
    addCollection(context(), 100, QStringLiteral("Work"));
    ASSERT_FALSE(context().save());
    writeLegacy(firstPath, [](ModelContext &legacy) {
        addItem(legacy, 1, QStringLiteral("deleted"), true);
        addCollection(legacy, 100, QStringLiteral("Work"));
    });
    const auto result = search();
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(markerExists());
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(firstPath));
}

TEST_F(HistoryStoreRecoveryTest, ALockedStoreEndsTheSearchWithItsResultCode) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    // Another program holds the file in rollback-journal mode with a write lock.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(firstPath.toUtf8().constData(), &other), SQLITE_OK);
    // Leaving WAL mode matters here: in WAL mode others could read on beside a writer, while an
    // exclusive transaction in rollback-journal mode keeps them out and the backup gets
    // SQLITE_BUSY.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto result = search();
    // The lock is released before the checks, because a failed ASSERT returns from the test and
    // would leave the connection open.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, RecoveryKind::DatabaseBackup);
    EXPECT_EQ(result.error->code, SQLITE_BUSY);
    // The description is the kind with SQLite's number in brackets; SQLITE_BUSY is 5.
    EXPECT_EQ(result.error->description(), QStringLiteral("databaseBackup(5)"));
    EXPECT_FALSE(result.pending);
    // A locked store may be free at the next launch, so the failed search must not write the
    // marker.
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(HistoryStoreRecoveryTest, FileFailuresCarryTheirResultCodes) {
    std::optional<Recovery::RecoveryError> error;
    // A file that does not exist is an error with its code, not merely a file without the columns,
    // and the error goes into the optional argument.
    EXPECT_FALSE(Recovery::hasRequiredItemColumns(root.filePath(QStringLiteral("absent.store")), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("databaseBackup(%1)").arg(SQLITE_CANTOPEN));

    QFile notADatabase(root.filePath(QStringLiteral("text.store")));
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    // As many bytes as a database page may have, but without SQLite's header, so the file opens
    // and the first read of it fails with SQLITE_NOTADB.
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    const auto backupError =
        Recovery::backupDatabase(notADatabase.fileName(), root.filePath(QStringLiteral("copy.store")));
    ASSERT_TRUE(backupError);
    EXPECT_EQ(backupError->kind, RecoveryKind::DatabaseBackup);
    EXPECT_EQ(backupError->code, SQLITE_NOTADB);
}

TEST_F(HistoryStoreRecoveryTest, ADeclinedOfferLeavesNoWorkFolderAndNoMarker) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    for (int launch = 0; launch < 3; ++launch) {
        // The result lives for one round of the loop, and its destruction removes the work folder.
        // With no marker written the same offer comes back, three times in all.
        auto result = search();
        ASSERT_TRUE(result.pending);
        EXPECT_TRUE(QFileInfo(result.pending->directory).isDir());
    } // each launch's offer is declined: the pending recovery is dropped
    // The Recovery folder goes as well once its last work folder is gone.
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(QFileInfo::exists(firstPath));
}

TEST_F(HistoryStoreRecoveryTest, RestoreAddsOnlyWhatIsMissingAndMergesCollections) {
    // Kept to see that a restore does not take over the legacy colour of a collection it merges.
    CategoryDefinitionPtr work =
        addCollection(context(), 100, QStringLiteral("Work"), QStringLiteral("#AA0000"));
    addCollection(context(), 200, QStringLiteral("Home"), QStringLiteral("#00AA00"));
    addItem(context(), 1, QStringLiteral("current, deleted"), true);
    ASSERT_FALSE(context().save());

    // Three ways to match a collection: 101 by its name with the current Work, 200 by its id with
    // Home although it is called House there, and 102 with nothing, so it is new.
    writeLegacy(firstPath, [](ModelContext &legacy) {
        CategoryDefinitionPtr sameName =
            addCollection(legacy, 101, QStringLiteral("Work"), QStringLiteral("#FFFFFF"));
        CategoryDefinitionPtr sameId = addCollection(legacy, 200, QStringLiteral("House"));
        CategoryDefinitionPtr fresh =
            addCollection(legacy, 102, QStringLiteral("Recipes"), QStringLiteral("#0000AA"));
        // The id is in the current store, so neither this text nor its membership in Work may be
        // taken over.
        addItem(legacy, 1, QStringLiteral("legacy copy of a current id"), false, {sameName});
        // Carries a content type, a pin, a note and a byte count, to check below that more than
        // the text is imported.
        ItemPtr link = addItem(legacy, 2, QStringLiteral("https://example.com"), false, {fresh, sameName});
        link->setContentType(QStringLiteral("Link"));
        link->setPinned(true);
        link->setNote(QStringLiteral("a note"));
        link->setStoredDataByteCount(12345);
        addItem(legacy, 3, QStringLiteral("in the house"), false, {sameId});
        addItem(legacy, 4, QStringLiteral("deleted in the old store"), true);
        addItem(legacy, 5, QStringLiteral("from the first store"));
        // A second new collection of the same name, in the same copy, merges into the first.
        CategoryDefinitionPtr sameNewName = addCollection(legacy, 103, QStringLiteral("Recipes"));
        addItem(legacy, 7, QStringLiteral("in the second Recipes"), false, {sameNewName});
    });
    // Item 5 is in both stores with different texts, and Recipes has yet another id here, so this
    // store tests the merging with what the first one brought in.
    writeLegacy(secondPath, [](ModelContext &legacy) {
        addItem(legacy, 5, QStringLiteral("from the second store"));
        CategoryDefinitionPtr recipes = addCollection(legacy, 300, QStringLiteral("Recipes"));
        addItem(legacy, 6, QStringLiteral("second store only"), false, {recipes});
    });

    auto result = search();
    ASSERT_TRUE(result.pending);
    // Item 1 is held and item 4 was deleted in the old store; item 5 counts once. Collections 102,
    // 103 and 300 share one name and count once too.
    EXPECT_EQ(result.pending->missingItems, 5);       // 2, 3, 5, 6, 7
    EXPECT_EQ(result.pending->missingCollections, 1); // Recipes
    // Remembered because the pending recovery is dropped below, while its folder stays.
    const QString directory = result.pending->directory;
    const auto error = restore(*result.pending);
    ASSERT_FALSE(error) << error->description().toStdString();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(markerExists());

    EXPECT_EQ(collectionNames(context()),
              (QStringList{QStringLiteral("Home"), QStringLiteral("Recipes"), QStringLiteral("Work")}));
    EXPECT_EQ(work->colorHex(), QStringLiteral("#AA0000"));
    // These are items 1, 2, 3, 5, 6 and 7 in the order of their timestamps. Item 5 has the text of
    // the first store.
    EXPECT_EQ(savedTexts(context()),
              (QStringList{QStringLiteral("current, deleted"), QStringLiteral("https://example.com"),
                           QStringLiteral("in the house"), QStringLiteral("from the first store"),
                           QStringLiteral("second store only"), QStringLiteral("in the second Recipes")}));

    ItemPtr current = savedItem(context(), 1);
    ASSERT_TRUE(current);
    // The current item is left alone: it stays deleted and does not join Work through its legacy
    // copy.
    EXPECT_TRUE(current->categories().isEmpty());
    EXPECT_TRUE(current->deletedAt());

    ItemPtr link = savedItem(context(), 2);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->contentType(), QStringLiteral("Link"));
    EXPECT_TRUE(link->isPinned());
    EXPECT_EQ(link->timestamp(), testTime(2));
    EXPECT_EQ(link->note(), QStringLiteral("a note"));
    EXPECT_EQ(link->storedDataByteCount(), 12345);
    EXPECT_FALSE(link->deletedAt());
    QStringList linkCollections;
    for (const CategoryDefinitionPtr &collection : link->categories())
        linkCollections << collection->name();
    EXPECT_EQ(linkCollections, (QStringList{QStringLiteral("Recipes"), QStringLiteral("Work")}));
    // The new collection keeps the legacy id and colour, those of the first one of its name.
    const CategoryDefinitionPtr recipes = link->categories().first();
    EXPECT_EQ(recipes->id(), uuid(102));
    EXPECT_EQ(recipes->colorHex(), QStringLiteral("#0000AA"));
    // Membership of the legacy Work, id 101, has become membership of the current one, id 100.
    EXPECT_EQ(link->categories().last()->id(), uuid(100));

    ItemPtr inTheHouse = savedItem(context(), 3);
    ASSERT_TRUE(inTheHouse);
    ASSERT_EQ(inTheHouse->categories().size(), 1);
    // Matched by id, so the collection keeps its current name Home and House is not created.
    EXPECT_EQ(inTheHouse->categories().first()->name(), QStringLiteral("Home"));

    ItemPtr fromSecond = savedItem(context(), 6);
    ASSERT_TRUE(fromSecond);
    ASSERT_EQ(fromSecond->categories().size(), 1);
    EXPECT_EQ(fromSecond->categories().first()->id(), uuid(102)); // merged by name into the new one
    ItemPtr sameName = savedItem(context(), 7);
    ASSERT_TRUE(sameName);
    ASSERT_EQ(sameName->categories().size(), 1);
    EXPECT_EQ(sameName->categories().first()->id(), uuid(102));

    // The backup of the history as it was stays for the user, with its folder; the copies of the
    // legacy stores go.
    const QString backup = QDir(directory).filePath(Recovery::backupFileName);
    result.pending.reset();
    // Hidden files are listed too, so a leftover beside the backup would be noticed.
    EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden), QStringList{Recovery::backupFileName});
    EXPECT_TRUE(QFileInfo::exists(backup));
    EXPECT_EQ(QFileInfo(backup).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Opened read-only for the check, as a store of its own.
    ModelContainer::Configuration readOnly;
    readOnly.path = backup;
    readOnly.readOnly = true;
    auto before = ModelContainer::open(KestrovaMigrationPlan::plan(), readOnly, nullptr);
    ASSERT_TRUE(before);
    // Holds the one item from before the restore, so the backup was taken before the first batch
    // was committed.
    EXPECT_EQ(savedTexts(before->mainContext()), QStringList{QStringLiteral("current, deleted")});

    // A later launch finds the marker.
    auto again = search();
    EXPECT_FALSE(again.pending);
    EXPECT_FALSE(again.error);
    // The second search has made no folder of its own; the one with the backup is still the only
    // one.
    EXPECT_EQ(workFolders(), QStringList{QFileInfo(directory).fileName()});
}

// A restore first saves the main context, since the backup and the import work on what is in the
// file. When that save fails, the restore ends with a failed signal and no backup is made.
TEST_F(HistoryStoreRecoveryTest, UnsavedChangesThatCannotBeSavedRefuseTheRestoreBeforeAnyFileIsWritten) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    LegacyHistoryImport import(currentPath, {firstPath, secondPath}, context());
    QSignalSpy found(&import, &LegacyHistoryImport::found);
    QSignalSpy failed(&import, &LegacyHistoryImport::failed);
    import.search();
    ASSERT_TRUE(found.wait(30000));
    // Without a pending change there would be nothing to save, and the injected failure would not
    // be met.
    addItem(context(), 2, QStringLiteral("not saved yet"));
    // Fails saves only, so the context's other operations go on working.
    context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Injected, QStringLiteral("disk full"));
        return std::nullopt;
    });
    import.restore();
    ASSERT_TRUE(failed.wait(30000));
    context().setFailureInjector({});
    EXPECT_EQ(failed.first().first().toString(), QStringLiteral("unsavedChanges"));
    // The import still holds its pending recovery, so its work folder may be there; what must be
    // missing is a backup in it.
    for (const QString &folder : workFolders())
        EXPECT_FALSE(QFileInfo::exists(recoveryFolder() + QLatin1Char('/') + folder + QLatin1Char('/') +
                                       Recovery::backupFileName));
    EXPECT_FALSE(markerExists());
}

// An import stopped part way, as quitting stops it, keeps the batches it committed (quitting does
// not wait for them to be taken back) and writes no marker; the next restore adds the rest.
TEST_F(HistoryStoreRecoveryTest, AnImportStoppedPartWayKeepsItsBatchesAndTheNextRestoreAddsTheRest) {
    addCollection(context(), 100, QStringLiteral("Work"));
    ASSERT_FALSE(context().save());
    writeLegacy(firstPath, [](ModelContext &legacy) {
        CategoryDefinitionPtr fresh = addCollection(legacy, 101, QStringLiteral("New"));
        for (int id = 1; id <= 6; ++id)
            addItem(legacy, id, QStringLiteral("legacy %1").arg(id), false, {fresh});
    });
    auto result = search();
    ASSERT_TRUE(result.pending);
    Recovery::Limits oneAtATime;
    // With one item to a batch, each item is committed and announced by itself, so the test can
    // stop the import between two known items.
    oneAtATime.batchItems = 1;
    // A second owner of the copy's connection, for the callback to interrupt it.
    std::shared_ptr<SqliteDatabase> source = result.pending->sources.front();
    int batches = 0;
    const auto error = Recovery::perform(
        *result.pending, currentPath, connection(),
        [&](const ModelChanges &changes) {
            context().adoptExternalChanges(changes);
            // Collections are announced through the same callback, so only announcements that
            // begin with an item are counted. The increment stands last in the condition and runs
            // only for those. At the second one the reading of the legacy copy is interrupted.
            if (!changes.inserted.isEmpty() && changes.inserted.first().entity == Item::entityIndex() &&
                ++batches == 2)
                source->interrupt();
        },
        oneAtATime);
    ASSERT_TRUE(error);
    EXPECT_EQ(batches, 2);
    // Both committed items stay, and with them the new collection they belong to.
    EXPECT_EQ(savedTexts(context()), (QStringList{QStringLiteral("legacy 1"), QStringLiteral("legacy 2")}));
    EXPECT_EQ(collectionNames(context()), (QStringList{QStringLiteral("New"), QStringLiteral("Work")}));
    EXPECT_FALSE(markerExists());
    result.pending.reset();

    auto again = search();
    ASSERT_TRUE(again.pending);
    // Six items less the two already committed. The collection came in with the first run, so it
    // is no longer missing.
    EXPECT_EQ(again.pending->missingItems, 4);
    EXPECT_EQ(again.pending->missingCollections, 0);
    ASSERT_FALSE(restore(*again.pending));
    EXPECT_EQ(savedTexts(context()).size(), 6);
    ItemPtr last = savedItem(context(), 6);
    ASSERT_TRUE(last);
    // Item 6 arrives in the second run and joins the collection that the first run created, not a
    // second one of the same name.
    ASSERT_EQ(last->categories().size(), 1);
    EXPECT_EQ(last->categories().first()->name(), QStringLiteral("New"));
    EXPECT_TRUE(markerExists());
}

// A disk that fills part way fails the restore, which takes back every batch it committed (the
// context is told of the rows coming and going); the backup stays, and once there is room again,
// the next restore adds everything.
TEST_F(HistoryStoreRecoveryTest, AFullDiskPartWayTakesTheBatchesBackAndTheNextRestoreAddsEverything) {
    writeLegacy(firstPath, [](ModelContext &legacy) {
        // Six texts of 20,000 characters, each from another letter, "b" to "g", so that the items
        // are large and differ from one another.
        for (int id = 1; id <= 6; ++id)
            addItem(legacy, id, QString(20000, QLatin1Char('a' + id)));
    });
    auto result = search();
    ASSERT_TRUE(result.pending);
    SqliteStatement pages(connection(), QStringLiteral("PRAGMA page_count"));
    ASSERT_EQ(pages.step(), SqliteStatement::StepResult::Row);
    const qint64 pageCount = pages.columnInt64(0);
    // Ends the statement's read, so that it is not still open while the limit is set and the
    // restore runs.
    pages.reset();
    // Twelve more pages than now stand in for a nearly full disk. With pages of 4,096 bytes, for
    // instance, one text takes about five, so there is room for a batch but not for all six.
    ASSERT_FALSE(
        connection().executeScript(QStringLiteral("PRAGMA max_page_count = %1").arg(pageCount + 12)));
    Recovery::Limits oneAtATime;
    oneAtATime.batchItems = 1;
    const auto failed = restore(*result.pending, oneAtATime);
    // The limit belongs to the connection, which the second restore uses again. It is lifted
    // before the checks, so it does not depend on how they turn out.
    ASSERT_FALSE(connection().executeScript(QStringLiteral("PRAGMA max_page_count = 1073741823")));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->description().contains(QStringLiteral("full")))
        << failed->description().toStdString();
    // At least one announcement of a committed batch and one of its removal; with fewer, nothing
    // would have been taken back.
    ASSERT_GE(announced.size(), 2) << "a batch went in before the disk was full";
    // The first announcement brings rows in and the last one takes rows out, which is how the main
    // context ends up without the imported items.
    EXPECT_FALSE(announced.first().inserted.isEmpty());
    EXPECT_FALSE(announced.last().deleted.isEmpty());
    EXPECT_TRUE(savedTexts(context()).isEmpty());
    EXPECT_FALSE(markerExists());
    const QString directory = result.pending->directory;
    result.pending.reset();
    // A failed restore keeps the copy of the legacy store next to the backup, unlike a successful
    // one, which leaves the backup alone.
    EXPECT_EQ(QDir(directory).entryList({QStringLiteral("*.store")}, QDir::Files),
              (QStringList{Recovery::backupFileName, QStringLiteral("legacy-0.store")}));

    auto again = search();
    ASSERT_TRUE(again.pending);
    // All six again: the batches that were taken back do not count as held.
    EXPECT_EQ(again.pending->missingItems, 6);
    ASSERT_FALSE(restore(*again.pending));
    EXPECT_EQ(savedTexts(context()).size(), 6);
    EXPECT_TRUE(markerExists());
}

// The marker holds the time in seconds since the epoch, with the milliseconds as a fraction, so it
// is compared with a clock reading divided by 1000. It must lie between that reading and a minute
// later.
TEST_F(HistoryStoreRecoveryTest, TheMarkerIsOneCompactObjectWithTheTimeOfWriting) {
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ASSERT_FALSE(Recovery::writeImportMarker(currentPath));
    ASSERT_FALSE(Recovery::writeImportMarker(currentPath)); // an existing marker is replaced
    QFile file(Recovery::markerPath(currentPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonObject marker = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(marker.keys(), QStringList{QStringLiteral("completedAt")});
    EXPECT_GE(marker.value(QStringLiteral("completedAt")).toDouble(), before);
    EXPECT_LE(marker.value(QStringLiteral("completedAt")).toDouble(), before + 60);
    // The marker lies in the same folder as the store it speaks for.
    EXPECT_EQ(QFileInfo(file.fileName()).absolutePath(), QFileInfo(currentPath).absolutePath());
}

// Runs a search on a thread of its own and answers its result, or nothing when it did not return
// within the bound: a search that ran for ever would hold the test up too.
std::optional<Recovery::SearchResult>
searchWithinBound(const QStringList &candidates, const QString &currentPath, const Recovery::Limits &limits) {
    // Shared with the thread, because the thread may still be running after this function has
    // given up and returned.
    auto promise = std::make_shared<std::promise<Recovery::SearchResult>>();
    std::future<Recovery::SearchResult> future = promise->get_future();
    // The arguments are captured by value for the same reason. The thread opens a connection of
    // its own to the current store instead of using the fixture's. It is detached, since joining a
    // search that never ends would block the test.
    std::thread([promise, candidates, currentPath, limits] {
        StoreError error;
        auto connection = ModelContainer::openConnection(currentPath, &error);
        promise->set_value(connection ? Recovery::prepare(candidates, currentPath, *connection, limits)
                                      : Recovery::SearchResult{});
    }).detach();
    // Destroying a future that came from a promise does not wait for the thread, so returning here
    // really ends the wait.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// Looks for part of a message, so the tests do not depend on its full wording.
bool logged(const LogCapture &log, const QString &text) {
    for (const LogCapture::Message &message : log.messages()) {
        if (message.text.contains(text))
            return true;
    }
    return false;
}

// A legacy file whose item table is a view that never ends (or any other table of another shape)
// is left out before anything is read from it: nothing found, logged, and the search ends.
TEST_F(HistoryStoreRecoveryTest, ALegacyFileWhoseTablesAreNotRealTablesIsLeftOutUnread) {
    QDir().mkpath(QFileInfo(firstPath).absolutePath());
    writeStoreWithEndlessItemView(firstPath);
    LogCapture log;
    Recovery::Limits limits;
    // Well below the 60 seconds of searchWithinBound, so that even then the search would end by
    // itself before the test gives up on it.
    limits.readTime = std::chrono::seconds(5); // should the shape check ever let it through
    const auto result = searchWithinBound({firstPath}, currentPath, limits);
    // An empty optional means that the search did not return; a search that found nothing still
    // gives a result.
    ASSERT_TRUE(result) << "the search did not end";
    EXPECT_FALSE(result->pending);
    EXPECT_FALSE(result->error);
    EXPECT_FALSE(markerExists()); // searched again next time, and left out again
    EXPECT_TRUE(logged(log, QStringLiteral("left out"))) << "the reason is logged";
    EXPECT_TRUE(workFolders().isEmpty());
}

// A read of a copy that takes longer than its limit is abandoned: nothing found, and logged.
TEST_F(HistoryStoreRecoveryTest, AReadOverItsTimeLimitCountsAsNothingFound) {
    // Enough items that reading them takes some steps, so a limit of zero is sure to be passed.
    writeLegacy(firstPath, [](ModelContext &legacy) {
        for (int id = 1; id <= 2000; ++id)
            addItem(legacy, id, QStringLiteral("item %1").arg(id));
    });
    LogCapture log;
    Recovery::Limits noTime;
    noTime.readTime = std::chrono::milliseconds(0);
    auto result = search(noTime);
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    // An abandoned read says nothing about what the store holds, so no marker is written and the
    // next search can still find the items.
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(logged(log, QStringLiteral("time limit")));
    result = search(); // within the usual limits it is found
    ASSERT_TRUE(result.pending);
    EXPECT_EQ(result.pending->missingItems, 2000);
}

// A legacy store in WAL mode whose latest items are still in its log: they are found, and none of
// its files changes, not even the shared-memory file a reading connection would take over.
TEST_F(HistoryStoreRecoveryTest, ALegacyStoreInWalModeIsReadWithItsLogAndLeftAsItWas) {
    // Kept open during the search: closing the last connection would move the log into the store
    // file and remove it.
    auto legacy = openStore(firstPath);
    ASSERT_TRUE(legacy);
    // Switches the automatic checkpoints off, so that the saved items stay in the log.
    ASSERT_FALSE(legacy->database().executeScript(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    addItem(legacy->mainContext(), 1, QStringLiteral("in the log"));
    addItem(legacy->mainContext(), 2, QStringLiteral("in the log too"));
    ASSERT_FALSE(legacy->mainContext().save());
    QHash<QString, QByteArray> before;
    // The store, its log and its shared-memory file must all exist now, or comparing them later
    // would mean little.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString file = firstPath + QLatin1String(suffix);
        ASSERT_TRUE(QFileInfo::exists(file)) << suffix;
        before.insert(file, digestOf(file));
    }
    auto result = search();
    ASSERT_TRUE(result.pending);
    EXPECT_EQ(result.pending->missingItems, 2);
    // The copies are dropped first, so the comparison also covers what the cleaning up might do to
    // the originals.
    result.pending.reset();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(digestOf(it.key()), it.value()) << it.key().toStdString();
    // The three files from before and no further one, such as a journal, beside the legacy store.
    EXPECT_EQ(QDir(root.path()).entryList({QStringLiteral("default.store*")}, QDir::Files).size(), 3);
}

// An item whose text or image is larger than the cap is left out and counted in the log; the
// others are imported with digests made from their values, whatever the file said.
TEST_F(HistoryStoreRecoveryTest, ItemsOverTheValueCapAreLeftOutAndDigestsAreMadeAfresh) {
    // With a cap of 1,024 bytes, the text of 4,096 characters and the image of 8,192 bytes are too
    // large, which leaves items 2 and 4. The image of 100 bytes is well within the cap.
    writeLegacy(firstPath, [](ModelContext &legacy) {
        addItem(legacy, 1, QString(4096, QLatin1Char('x')));
        addItem(legacy, 2, QStringLiteral("  small  "));
        ItemPtr image = addItem(legacy, 3, QStringLiteral("an image"));
        image->setImageData(QByteArray(8192, 'i'));
        ItemPtr pictured = addItem(legacy, 4, QStringLiteral("a small image"));
        pictured->setImageData(QByteArray(100, 'p'));
    });
    {
        // A file may say anything of its digests.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(firstPath.toUtf8().constData(), &db), SQLITE_OK);
        // Written with plain SQL, past the model, so the wrong digests are really in the file that
        // the search copies.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE ZITEM SET ZTEXTDIGEST = 'wrong', ZIMAGEDIGEST = 'wrong'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    LogCapture log;
    auto result = search();
    ASSERT_TRUE(result.pending);
    // Given to the restore only; the search before it ran with the usual limits.
    Recovery::Limits cap;
    cap.valueBytes = 1024;
    ASSERT_FALSE(restore(*result.pending, cap));
    EXPECT_EQ(savedTexts(context()),
              (QStringList{QStringLiteral("  small  "), QStringLiteral("a small image")}));
    EXPECT_TRUE(logged(log, QStringLiteral("left out 2 items larger than")));
    ItemPtr small = savedItem(context(), 2);
    ASSERT_TRUE(small);
    // The digest equals that of the text without its outer spaces, while the text itself is
    // imported with them.
    EXPECT_EQ(small->textDigest(), Item::textDigest(QStringLiteral("small")));
    ItemPtr pictured = savedItem(context(), 4);
    ASSERT_TRUE(pictured);
    EXPECT_EQ(pictured->imageData(), QByteArray(100, 'p'));
    EXPECT_EQ(pictured->imageDigest(), Item::imageDigest(QByteArray(100, 'p')));
}

// The application's way: the search and the import run on the import's own thread, each batch it
// commits reaches the main context (items and their collections), and the answers come as signals.
TEST_F(HistoryStoreRecoveryTest, TheImportRunsOnItsOwnThreadAndTheMainContextLearnsOfEachBatch) {
    CategoryDefinitionPtr work = addCollection(context(), 100, QStringLiteral("Work"));
    addItem(context(), 50, QStringLiteral("current"), false, {work});
    ASSERT_FALSE(context().save());
    writeLegacy(firstPath, [](ModelContext &legacy) {
        CategoryDefinitionPtr sameName = addCollection(legacy, 101, QStringLiteral("Work"));
        CategoryDefinitionPtr fresh = addCollection(legacy, 102, QStringLiteral("Recipes"));
        for (int id = 1; id <= 30; ++id)
            addItem(legacy, id, QStringLiteral("legacy %1").arg(id), false, {fresh, sameName});
    });
    // Created after the save above, so the announcements it records are those of the import.
    QSignalSpy saved(&context(), &ModelContext::didSave);
    Recovery::Limits small;
    // 30 items in batches of seven make four full batches and one of two, five in all.
    small.batchItems = 7;
    {
        // The import is destroyed at the end of this block, so the checks after it see a finished
        // import.
        LegacyHistoryImport import(currentPath, {firstPath, secondPath}, context(), small);
        QSignalSpy found(&import, &LegacyHistoryImport::found);
        QSignalSpy restored(&import, &LegacyHistoryImport::restored);
        import.search();
        ASSERT_TRUE(found.wait(30000));
        // The signal carries the missing items first and the missing collections second: 30 items
        // and Recipes, as Work is matched by its name.
        EXPECT_EQ(found.first().at(0).toLongLong(), 30);
        EXPECT_EQ(found.first().at(1).toLongLong(), 1);
        import.restore();
        ASSERT_TRUE(restored.wait(30000));
    }
    EXPECT_TRUE(markerExists());
    // Adds up the item entries over the announcements, leaving out collections. A total of 30
    // means that no item was announced twice or forgotten.
    qsizetype insertedItems = 0;
    for (const QList<QVariant> &signal : std::as_const(saved)) {
        for (const ModelChanges::Entry &entry : signal.first().value<ModelChanges>().inserted)
            insertedItems += entry.entity == Item::entityIndex();
    }
    EXPECT_EQ(insertedItems, 30);
    EXPECT_GE(saved.size(), 5) << "one announcement per batch of seven";
    ItemPtr imported = savedItem(context(), 17);
    ASSERT_TRUE(imported);
    QStringList names;
    for (const CategoryDefinitionPtr &collection : imported->categories())
        names << collection->name();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Recipes"), QStringLiteral("Work")}));
    // The 30 imported items and the one that was there before. The collection object was obtained
    // before the import, so it has followed the changes.
    EXPECT_EQ(work->items().size(), 31);
}

TEST_F(HistoryStoreRecoveryTest, ADeclinedImportLetsItsWorkFolderGo) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    // There is a candidate and no marker yet; the last check of this test shows that the marker
    // turns the answer around.
    ASSERT_TRUE(LegacyHistoryImport::worthSearching({firstPath, secondPath}, currentPath));
    {
        LegacyHistoryImport import(currentPath, {firstPath, secondPath}, context());
        QSignalSpy found(&import, &LegacyHistoryImport::found);
        import.search();
        ASSERT_TRUE(found.wait(30000));
        // The copies exist for as long as the offer stands.
        EXPECT_EQ(workFolders().size(), 1);
        import.decline();
    }
    // Checked after the import is destroyed. Declining removes the copies but writes no marker, so
    // the next launch may offer again.
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_FALSE(markerExists());
    ASSERT_FALSE(Recovery::writeImportMarker(currentPath));
    EXPECT_FALSE(LegacyHistoryImport::worthSearching({firstPath, secondPath}, currentPath));
}

TEST(LegacyHistoryLocationsTest, TheFlatpakFolderIsACandidateOnlyFromOutsideIt) {
    const QString id = QStringLiteral("app.kestrova.Kestrova");
    const QString home = QStringLiteral("/home/u");
    const QString flatpakData = QStringLiteral("/home/u/.var/app/app.kestrova.Kestrova/data");
    // From outside the Flatpak the application's own data folder comes first and the Flatpak
    // folder under the home directory second.
    EXPECT_EQ(LegacyHistoryLocations::candidates(QStringLiteral("/home/u/.local/share"), home, id),
              (QStringList{QStringLiteral("/home/u/.local/share/default.store"),
                           flatpakData + QStringLiteral("/default.store")}));
    // Three ways of already being in the Flatpak's data folder: its plain path, a trailing slash
    // together with an unrelated home, and a path with a dot-dot segment. The second shows that
    // the folder is recognised without the help of the home directory.
    const struct {
        QString applicationSupport;
        QString home;
    } inside[] = {
        {flatpakData, home},
        {flatpakData + QStringLiteral("/"), QStringLiteral("/elsewhere")},
        {QStringLiteral("/home/u/.var/app/app.kestrova.Kestrova/cache/../data"), home},
    };
    for (const auto &c : inside) {
        EXPECT_EQ(LegacyHistoryLocations::flatpakDataCandidate(c.applicationSupport, c.home, id),
                  std::nullopt)
            << c.applicationSupport.toStdString();
        // One candidate is left, made by appending to the folder exactly as it was given: the
        // trailing slash gives "data//default.store", and the dot-dot segment stays in the path.
        EXPECT_EQ(LegacyHistoryLocations::candidates(c.applicationSupport, c.home, id),
                  QStringList{c.applicationSupport + QStringLiteral("/default.store")});
    }
}

} // namespace
