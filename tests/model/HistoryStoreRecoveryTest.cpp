#include "model/HistoryStoreRecovery.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "model/LegacyHistoryLocations.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "support/TestStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using Recovery = HistoryStoreRecovery;
using Kind = HistoryStoreRecovery::RecoveryError::Kind;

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

QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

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

CategoryDefinitionPtr addCollection(ModelContext &context, int id, const QString &name,
                                    const QString &color = QStringLiteral("#112233")) {
    CategoryDefinitionPtr collection = CategoryDefinition::create(name, color, false);
    collection->setId(uuid(id));
    context.insert(collection);
    return collection;
}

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
    HistoryStoreRecoveryTest() { current = openStore(currentPath); }

    ModelContext &context() { return current->mainContext(); }
    QString recoveryFolder() const { return historyFolder + QStringLiteral("/Recovery"); }
    QStringList workFolders() const {
        return QDir(recoveryFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    bool markerExists() const { return QFileInfo::exists(Recovery::markerPath(currentPath)); }
    Recovery::SearchResult search() {
        return Recovery::prepare({firstPath, secondPath}, currentPath, context());
    }

    // A legacy store at the path, filled by the function and closed again.
    template <typename Fill> void writeLegacy(const QString &path, Fill fill) {
        auto legacy = openStore(path);
        ASSERT_TRUE(legacy);
        fill(legacy->mainContext());
        ASSERT_FALSE(legacy->mainContext().save());
    }

    QTemporaryDir root;
    const QString historyFolder = root.filePath(QStringLiteral("Kestrova/History"));
    const QString currentPath = historyFolder + QStringLiteral("/default.store");
    const QString firstPath = root.filePath(QStringLiteral("default.store"));
    const QString secondPath =
        root.filePath(QStringLiteral(".var/app/app.kestrova.Kestrova/data/default.store"));
    std::unique_ptr<ModelContainer> current;
};

TEST_F(HistoryStoreRecoveryTest, WithoutCandidatesNothingIsCreatedAndTheSearchRunsAgainNextTime) {
    const auto result = search();
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
    EXPECT_FALSE(markerExists());
}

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
    const QString roundabout = historyFolder + QStringLiteral("/../History/./default.store");
    const QString link = root.filePath(QStringLiteral("link.store"));
    ASSERT_TRUE(QFile::link(currentPath, link));
    const auto result = Recovery::prepare({roundabout, link, currentPath}, currentPath, context());
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
}

TEST_F(HistoryStoreRecoveryTest, CountsWhatIsMissingOnceAcrossBothCandidates) {
    addCollection(context(), 100, QStringLiteral("Work"));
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
    const QByteArray firstBefore = digestOf(firstPath);

    auto result = search();
    ASSERT_FALSE(result.error) << result.error->description().toStdString();
    ASSERT_TRUE(result.pending);
    EXPECT_EQ(result.pending->missingItems, 2);
    EXPECT_EQ(result.pending->missingCollections, 2);
    EXPECT_EQ(result.pending->sources.size(), 2u);
    EXPECT_FALSE(markerExists());

    const QDir workFolder(result.pending->directory);
    EXPECT_EQ(workFolder.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("legacy-0.store"), QStringLiteral("legacy-1.store")}));
    EXPECT_EQ(QFileInfo(workFolder.path()).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(QFileInfo(workFolder.filePath(QStringLiteral("legacy-0.store"))).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    EXPECT_EQ(QUuid::fromString(workFolder.dirName()).toString(QUuid::WithoutBraces).toUpper(),
              workFolder.dirName());
    EXPECT_EQ(digestOf(firstPath), firstBefore);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(HistoryStoreRecoveryTest, CopiesAreOpenedDefensivelyWithAnUntrustedSchema) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    auto result = search();
    ASSERT_TRUE(result.pending);
    sqlite3 *db = result.pending->sources.front()->database().handle();
    int defensive = -1;
    int trusted = -1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
    EXPECT_TRUE(result.pending->sources.front()->database().isReadOnly());
}

TEST_F(HistoryStoreRecoveryTest, AStoreWithoutTheDeletionDateIsRejected) {
    writeForeignStore(firstPath);
    auto rejected = search();
    EXPECT_FALSE(rejected.error);
    EXPECT_FALSE(rejected.pending);
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(workFolders().isEmpty()); // nothing restored: the copy goes with its folder

    writeLegacy(secondPath, [](ModelContext &legacy) { addItem(legacy, 5, QStringLiteral("old")); });
    auto accepted = search();
    ASSERT_TRUE(accepted.pending);
    EXPECT_EQ(accepted.pending->sources.size(), 1u);
    EXPECT_EQ(accepted.pending->missingItems, 1);
    // The accepted copy took the number of the rejected one.
    EXPECT_EQ(QDir(accepted.pending->directory).entryList(QDir::Files),
              QStringList{QStringLiteral("legacy-0.store")});
    EXPECT_EQ(accepted.pending->sources.front()->mainContext().fetchCount(FetchDescriptor<Item>()).value(),
              1);
}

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
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto result = search();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, Kind::DatabaseBackup);
    EXPECT_EQ(result.error->code, SQLITE_BUSY);
    EXPECT_EQ(result.error->description(), QStringLiteral("databaseBackup(5)"));
    EXPECT_FALSE(result.pending);
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(HistoryStoreRecoveryTest, FileFailuresCarryTheirResultCodes) {
    std::optional<Recovery::RecoveryError> error;
    EXPECT_FALSE(Recovery::hasRequiredItemColumns(root.filePath(QStringLiteral("absent.store")), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("databaseBackup(%1)").arg(SQLITE_CANTOPEN));

    QFile notADatabase(root.filePath(QStringLiteral("text.store")));
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    const auto backupError =
        Recovery::backupDatabase(notADatabase.fileName(), root.filePath(QStringLiteral("copy.store")));
    ASSERT_TRUE(backupError);
    EXPECT_EQ(backupError->kind, Kind::DatabaseBackup);
    EXPECT_EQ(backupError->code, SQLITE_NOTADB);
}

TEST_F(HistoryStoreRecoveryTest, ADeclinedOfferLeavesNoWorkFolderAndNoMarker) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    for (int launch = 0; launch < 3; ++launch) {
        auto result = search();
        ASSERT_TRUE(result.pending);
        EXPECT_TRUE(QFileInfo(result.pending->directory).isDir());
    } // each launch's offer is declined: the pending recovery is dropped
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
    EXPECT_FALSE(markerExists());
    EXPECT_TRUE(QFileInfo::exists(firstPath));
}

TEST_F(HistoryStoreRecoveryTest, RestoreAddsOnlyWhatIsMissingAndMergesCollections) {
    CategoryDefinitionPtr work =
        addCollection(context(), 100, QStringLiteral("Work"), QStringLiteral("#AA0000"));
    addCollection(context(), 200, QStringLiteral("Home"), QStringLiteral("#00AA00"));
    addItem(context(), 1, QStringLiteral("current, deleted"), true);
    ASSERT_FALSE(context().save());

    writeLegacy(firstPath, [](ModelContext &legacy) {
        CategoryDefinitionPtr sameName =
            addCollection(legacy, 101, QStringLiteral("Work"), QStringLiteral("#FFFFFF"));
        CategoryDefinitionPtr sameId = addCollection(legacy, 200, QStringLiteral("House"));
        CategoryDefinitionPtr fresh =
            addCollection(legacy, 102, QStringLiteral("Recipes"), QStringLiteral("#0000AA"));
        addItem(legacy, 1, QStringLiteral("legacy copy of a current id"), false, {sameName});
        ItemPtr link = addItem(legacy, 2, QStringLiteral("https://example.com"), false, {fresh, sameName});
        link->setContentType(QStringLiteral("Link"));
        link->setPinned(true);
        link->setNote(QStringLiteral("a note"));
        link->setStoredDataByteCount(12345);
        addItem(legacy, 3, QStringLiteral("in the house"), false, {sameId});
        addItem(legacy, 4, QStringLiteral("deleted in the old store"), true);
        addItem(legacy, 5, QStringLiteral("from the first store"));
    });
    writeLegacy(secondPath, [](ModelContext &legacy) {
        addItem(legacy, 5, QStringLiteral("from the second store"));
        CategoryDefinitionPtr recipes = addCollection(legacy, 300, QStringLiteral("Recipes"));
        addItem(legacy, 6, QStringLiteral("second store only"), false, {recipes});
    });

    auto result = search();
    ASSERT_TRUE(result.pending);
    EXPECT_EQ(result.pending->missingItems, 4);       // 2, 3, 5, 6
    EXPECT_EQ(result.pending->missingCollections, 1); // Recipes
    const QString directory = result.pending->directory;
    const auto error = Recovery::perform(*result.pending, currentPath, context());
    ASSERT_FALSE(error) << error->description().toStdString();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(markerExists());

    EXPECT_EQ(collectionNames(context()),
              (QStringList{QStringLiteral("Home"), QStringLiteral("Recipes"), QStringLiteral("Work")}));
    EXPECT_EQ(work->colorHex(), QStringLiteral("#AA0000"));
    EXPECT_EQ(savedTexts(context()),
              (QStringList{QStringLiteral("current, deleted"), QStringLiteral("https://example.com"),
                           QStringLiteral("in the house"), QStringLiteral("from the first store"),
                           QStringLiteral("second store only")}));

    ItemPtr current = savedItem(context(), 1);
    ASSERT_TRUE(current);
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
    const CategoryDefinitionPtr recipes = link->categories().first();
    EXPECT_EQ(recipes->id(), uuid(102));
    EXPECT_EQ(recipes->colorHex(), QStringLiteral("#0000AA"));
    EXPECT_EQ(link->categories().last()->id(), uuid(100));

    ItemPtr inTheHouse = savedItem(context(), 3);
    ASSERT_TRUE(inTheHouse);
    ASSERT_EQ(inTheHouse->categories().size(), 1);
    EXPECT_EQ(inTheHouse->categories().first()->name(), QStringLiteral("Home"));

    ItemPtr fromSecond = savedItem(context(), 6);
    ASSERT_TRUE(fromSecond);
    ASSERT_EQ(fromSecond->categories().size(), 1);
    EXPECT_EQ(fromSecond->categories().first()->id(), uuid(102)); // merged by name into the new one

    // The backup of the history as it was stays for the user, with its folder.
    const QString backup = QDir(directory).filePath(Recovery::backupFileName);
    result.pending.reset();
    EXPECT_TRUE(QFileInfo::exists(backup));
    EXPECT_EQ(QFileInfo(backup).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    auto before = Recovery::openContainer(backup, true, nullptr);
    ASSERT_TRUE(before);
    EXPECT_EQ(savedTexts(before->mainContext()), QStringList{QStringLiteral("current, deleted")});

    // A later launch finds the marker.
    auto again = search();
    EXPECT_FALSE(again.pending);
    EXPECT_FALSE(again.error);
    EXPECT_EQ(workFolders(), QStringList{QFileInfo(directory).fileName()});
}

TEST_F(HistoryStoreRecoveryTest, UnsavedChangesRefuseTheRestoreBeforeAnyFileIsWritten) {
    writeLegacy(firstPath, [](ModelContext &legacy) { addItem(legacy, 1, QStringLiteral("old")); });
    auto result = search();
    ASSERT_TRUE(result.pending);
    addItem(context(), 2, QStringLiteral("not saved yet"));
    const auto error = Recovery::perform(*result.pending, currentPath, context());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::UnsavedChanges);
    EXPECT_EQ(error->description(), QStringLiteral("unsavedChanges"));
    EXPECT_FALSE(QFileInfo::exists(QDir(result.pending->directory).filePath(Recovery::backupFileName)));
    EXPECT_FALSE(markerExists());
}

TEST_F(HistoryStoreRecoveryTest, AFailedSaveLeavesOnlyTheBackup) {
    addCollection(context(), 100, QStringLiteral("Work"));
    ASSERT_FALSE(context().save());
    writeLegacy(firstPath, [](ModelContext &legacy) {
        CategoryDefinitionPtr fresh = addCollection(legacy, 101, QStringLiteral("New"));
        addItem(legacy, 1, QStringLiteral("old"), false, {fresh});
    });
    auto result = search();
    ASSERT_TRUE(result.pending);
    context().setAutosaveEnabled(true);
    context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Injected, QStringLiteral("disk full"));
        return std::nullopt;
    });
    const auto error = Recovery::perform(*result.pending, currentPath, context());
    context().setFailureInjector({});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::Store);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(context().autosaveEnabled());
    EXPECT_TRUE(savedTexts(context()).isEmpty());
    EXPECT_EQ(collectionNames(context()), QStringList{QStringLiteral("Work")});
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Item>()).value(), 0);
    EXPECT_FALSE(markerExists());
    const QString directory = result.pending->directory;
    result.pending.reset();
    EXPECT_EQ(QDir(directory).entryList({QStringLiteral("*.store")}, QDir::Files),
              (QStringList{Recovery::backupFileName, QStringLiteral("legacy-0.store")}));
}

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
    EXPECT_EQ(QFileInfo(file.fileName()).absolutePath(), QFileInfo(currentPath).absolutePath());
}

TEST(LegacyHistoryLocationsTest, TheFlatpakFolderIsACandidateOnlyFromOutsideIt) {
    const QString id = QStringLiteral("app.kestrova.Kestrova");
    const QString home = QStringLiteral("/home/u");
    const QString flatpakData = QStringLiteral("/home/u/.var/app/app.kestrova.Kestrova/data");
    EXPECT_EQ(LegacyHistoryLocations::candidates(QStringLiteral("/home/u/.local/share"), home, id),
              (QStringList{QStringLiteral("/home/u/.local/share/default.store"),
                           flatpakData + QStringLiteral("/default.store")}));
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
        EXPECT_EQ(LegacyHistoryLocations::candidates(c.applicationSupport, c.home, id),
                  QStringList{c.applicationSupport + QStringLiteral("/default.store")});
    }
}

} // namespace
