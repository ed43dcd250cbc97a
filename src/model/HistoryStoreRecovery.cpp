/*
 * Finds histories in legacy store files and adds what the current store lacks. prepare() copies
 * each candidate into a work folder, reads the copies within limits and counts the missing items
 * and collections; the PendingRecovery it returns owns the open copies and their folder. perform()
 * first backs the current store up, then lets Import copy collections and items in committed
 * batches, which are deleted again if the import fails without having been stopped. Once the
 * marker file exists, prepare() returns at once, so it is written only after a comparison found
 * nothing missing or an import succeeded.
 */
#include "model/HistoryStoreRecovery.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteFile.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreRowCopier.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcRecovery, "kestrova.recovery")

namespace {

using RecoveryError = HistoryStoreRecovery::RecoveryError;
using Limits = HistoryStoreRecovery::Limits;

// The item columns an import reads to tell live items from deleted ones.
const QStringList requiredItemColumns{QStringLiteral("ZID"), QStringLiteral("ZCONTENTTYPE"),
                                      QStringLiteral("ZTEXTCONTENT"), QStringLiteral("ZDELETEDAT")};

// Makes the path absolute and resolves dots and doubled slashes in the text alone: /a/./b/../c
// becomes /a/c. Symbolic links stay as they are, which is why prepare() compares canonical paths
// as well.
QString standardized(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString errnoText(const QString &what, const QString &path, int error) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(error)));
}

// Creates the folder and any missing parents, each new one only for the user.
std::optional<RecoveryError> makePrivateFolder(const QString &path) {
    if (const std::optional<StoreError> error = ModelContainer::preparePrivateFolder(path))
        return RecoveryError::fileSystem(error->message);
    return std::nullopt;
}

// Multiples of 1048576 are shown as MB and other counts in bytes, so that no rounding hides the
// exact limit: 5242880 gives "5 MB", 5000000 gives "5000000 bytes".
QString byteSizeText(qint64 bytes) {
    return bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 MB").arg(bytes / (1024 * 1024))
                                      : QStringLiteral("%1 bytes").arg(bytes);
}

std::shared_ptr<const Schema> currentSchema() {
    return KestrovaMigrationPlan::plan().currentSchema();
}

// The ids of the current store's items (live ones and those set aside or dated for deletion alike),
// and its collections' keys, ids and names in key order.
struct CurrentHistory {
    QSet<QUuid> itemIds;
    struct Collection {
        qint64 key = 0;
        QUuid id;
        QString name;
    };
    QList<Collection> collections;
};

// Values are read by their position in the list of requested attributes, here 0 for the id and 1
// for the name, so changing a list means changing the indexes with it. The first read that fails
// ends the function with its error, and a partial history is not returned.
StoreResult<CurrentHistory> readCurrentHistory(SqliteDatabase &current) {
    const auto schema = currentSchema();
    CurrentHistory history;
    const auto items = StoreRowCopier::allRows(current, *schema, Item::entityIndex(), {Item::Id});
    if (!items)
        return items.error();
    history.itemIds.reserve(items->size());
    for (qsizetype row = 0; row < items->size(); ++row)
        history.itemIds.insert(items->value(row, 0).toUuid());
    const auto collections = StoreRowCopier::allRows(current, *schema, CategoryDefinition::entityIndex(),
                                                     {CategoryDefinition::Id, CategoryDefinition::Name});
    if (!collections)
        return collections.error();
    for (qsizetype row = 0; row < collections->size(); ++row)
        history.collections.append({collections->keys[row], collections->value(row, 0).toUuid(),
                                    collections->value(row, 1).toString()});
    return history;
}

// What a search reads of one copy.
struct LegacyHistory {
    FetchedValues items;       // id, deletedAt
    FetchedValues collections; // id, name
};

// Reads a copy within the limits; nothing (and why) when it cannot be read whole.
std::optional<LegacyHistory> readLegacyHistory(SqliteDatabase &source, const Limits &limits, QString *why) {
    const auto schema = currentSchema();
    source.limitReads(std::chrono::steady_clock::now() + limits.readTime, limits.readMemory);
    const auto items =
        StoreRowCopier::allRows(source, *schema, Item::entityIndex(), {Item::Id, Item::DeletedAt});
    const auto collections = items
                                 ? StoreRowCopier::allRows(source, *schema, CategoryDefinition::entityIndex(),
                                                           {CategoryDefinition::Id, CategoryDefinition::Name})
                                 : StoreResult<FetchedValues>(items.error());
    const QString reached = source.readLimitReached();
    source.clearReadLimits();
    if (!items || !collections) {
        *why = !reached.isEmpty() ? reached : (!items ? items.error() : collections.error()).description();
        return std::nullopt;
    }
    return LegacyHistory{*items, *collections};
}

} // namespace

// RecoveryError

RecoveryError RecoveryError::databaseBackup(int code) {
    return {Kind::DatabaseBackup, code, QString()};
}

RecoveryError RecoveryError::unsavedChanges() {
    return {Kind::UnsavedChanges, 0, QString()};
}

RecoveryError RecoveryError::fileSystem(const QString &message) {
    return {Kind::FileSystem, 0, message};
}

RecoveryError RecoveryError::store(const StoreError &error) {
    return {Kind::Store, error.code, error.description()};
}

// The first two kinds build their text from the kind and code, as in databaseBackup(14); the other
// two carry a message made when the error was created, which is returned as it is.
QString RecoveryError::description() const {
    switch (kind) {
    case Kind::DatabaseBackup:
        return QStringLiteral("databaseBackup(%1)").arg(code);
    case Kind::UnsavedChanges:
        return QStringLiteral("unsavedChanges");
    case Kind::FileSystem:
    case Kind::Store:
        break;
    }
    return message;
}

// PendingRecovery

HistoryStoreRecovery::PendingRecovery::PendingRecovery(PendingRecovery &&other) noexcept
    : sources(std::move(other.sources))
    , directory(std::exchange(other.directory, QString()))
    , missingItems(other.missingItems)
    , missingCollections(other.missingCollections) {}

// The folder this object owned is discarded before the other's is taken over, or it would stay
// behind on disk. The other is left with an empty directory, so its destructor removes nothing.
// The check for self-assignment keeps an object from discarding its own folder.
HistoryStoreRecovery::PendingRecovery &
HistoryStoreRecovery::PendingRecovery::operator=(PendingRecovery &&other) noexcept {
    if (this != &other) {
        discard();
        sources = std::move(other.sources);
        directory = std::exchange(other.directory, QString());
        missingItems = other.missingItems;
        missingCollections = other.missingCollections;
    }
    return *this;
}

HistoryStoreRecovery::PendingRecovery::~PendingRecovery() {
    discard();
}

// Can be called repeatedly, since the cleared directory ends a second call early. rmdir() fails on
// a folder that has content, so the parent survives while another recovery or a kept backup is in
// it.
void HistoryStoreRecovery::PendingRecovery::discard() {
    sources.clear(); // the copies close before their folder goes
    if (directory.isEmpty())
        return;
    // A folder with a backup of the current store is the user's; one with only copies of files
    // that still exist in their places is not worth a folder per launch.
    if (!QFileInfo::exists(QDir(directory).filePath(backupFileName)))
        QDir(directory).removeRecursively();
    QDir().rmdir(QFileInfo(directory).absolutePath()); // the parent, when that left it empty
    directory.clear();
}

// The search

HistoryStoreRecovery::SearchResult HistoryStoreRecovery::prepare(const QStringList &legacyStorePaths,
                                                                 const QString &currentStorePath,
                                                                 SqliteDatabase &current,
                                                                 const Limits &limits) {
    // A marker beside the store means an earlier search or import finished, so no legacy file is
    // looked at.
    if (QFileInfo::exists(markerPath(currentStorePath)))
        return {};
    const QString storeFolder = QFileInfo(currentStorePath).absolutePath();
    const QString currentPath = standardized(currentStorePath);
    // Empty when the current store file does not exist. The comparison of canonical paths is then
    // skipped.
    const QString currentCanonical = QFileInfo(currentStorePath).canonicalFilePath();

    // Until it is handed to the caller, this removes the work folder on every way out.
    PendingRecovery found;
    const QString workFolder = storeFolder + QLatin1Char('/') + recoveryFolderName + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    bool workFolderMade = false;
    QSet<QString> seen;
    for (const QString &candidate : legacyStorePaths) {
        const QString path = standardized(candidate);
        if (path == currentPath)
            continue;
        if (seen.contains(path))
            continue;
        seen.insert(path);
        struct stat status {};
        // A file that is not there is the normal case and is passed over. Another failure, such as
        // a denied permission, ends the search with an error and without a marker, so a later
        // launch can try again.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return {std::nullopt,
                    RecoveryError::fileSystem(errnoText(QStringLiteral("Could not look at"), path, errno))};
        }
        // A link to the current store is the current store.
        if (!currentCanonical.isEmpty() && QFileInfo(path).canonicalFilePath() == currentCanonical)
            continue;
        // The folder is made for the first candidate that exists, so a user without legacy files
        // gets none. From the moment `directory` is set, the destructor of `found` cleans it up on
        // an early return.
        if (!workFolderMade) {
            if (auto error = makePrivateFolder(workFolder))
                return {std::nullopt, error};
            workFolderMade = true;
            found.directory = workFolder;
        }
        // The name has to fit the legacy-*.store pattern by which perform() deletes the copies
        // later.
        const QString copy = workFolder + QStringLiteral("/legacy-%1.store").arg(found.sources.size());
        // The legacy file itself is never changed, whatever its journal mode.
        if (const int rc = SqliteFile::backupForeign(path, copy); rc != 0)
            return {std::nullopt, RecoveryError::databaseBackup(rc)};
        if (!QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return {std::nullopt,
                    RecoveryError::fileSystem(QStringLiteral("Could not make %1 private").arg(copy))};
        std::optional<RecoveryError> checkError;
        const bool acceptable = hasRequiredItemColumns(copy, &checkError);
        if (checkError)
            return {std::nullopt, checkError};
        // Not a history this import can use, for lack of a needed column. It is skipped without an
        // error, and the remaining candidates are still tried.
        if (!acceptable)
            continue;
        StoreError openError;
        std::shared_ptr<SqliteDatabase> source =
            ModelContainer::openForeign(copy, KestrovaMigrationPlan::plan(), &openError);
        if (!source) {
            qCWarning(lcRecovery).noquote()
                << QStringLiteral("Legacy history in %1 left out: %2").arg(path, openError.description());
            continue;
        }
        found.sources.push_back(std::move(source));
    }
    // No marker is written here: nothing was compared, and a legacy file may still turn up by a
    // later launch.
    if (found.sources.empty())
        return {};

    // Each copy is read within its limits; one that cannot be read whole counts as nothing found.
    std::vector<LegacyHistory> histories;
    // erase() returns the element after the removed one, so the iterator is advanced by hand only
    // when a copy stays. Copies dropped here are absent from `found` and so from the import too.
    for (auto it = found.sources.begin(); it != found.sources.end();) {
        QString why;
        std::optional<LegacyHistory> history = readLegacyHistory(**it, limits, &why);
        if (!history) {
            qCWarning(lcRecovery).noquote()
                << QStringLiteral("Legacy history in %1 left out: %2").arg(QString((*it)->path()), why);
            it = found.sources.erase(it);
            continue;
        }
        histories.push_back(std::move(*history));
        ++it;
    }
    if (found.sources.empty())
        return {};

    const StoreResult<CurrentHistory> currentHistory = readCurrentHistory(current);
    if (!currentHistory)
        return {std::nullopt, RecoveryError::store(currentHistory.error())};
    // These sets start with the current store's content and grow with each copy, so what two
    // copies share counts once. With A in the current store, A and B in one copy and B and C in
    // the next, missingItems becomes 2.
    QSet<QUuid> itemIds = currentHistory->itemIds;
    QSet<QUuid> collectionIds;
    QSet<QString> collectionNames;
    for (const CurrentHistory::Collection &collection : currentHistory->collections) {
        collectionIds.insert(collection.id);
        collectionNames.insert(collection.name);
    }

    for (const LegacyHistory &legacy : histories) {
        for (qsizetype row = 0; row < legacy.items.size(); ++row) {
            if (!legacy.items.value(row, 1).isNull())
                continue; // carries a deletion date
            const qsizetype before = itemIds.size();
            itemIds.insert(legacy.items.value(row, 0).toUuid());
            if (itemIds.size() != before)
                ++found.missingItems;
        }
        for (qsizetype row = 0; row < legacy.collections.size(); ++row) {
            const QUuid id = legacy.collections.value(row, 0).toUuid();
            const QString name = legacy.collections.value(row, 1).toString();
            // Either match is enough, as it is in importCollections(): a legacy "Work" with an id
            // of its own is not missing when the store has a "Work". Id and name are recorded in
            // both cases, so later rows can match them.
            if (!collectionIds.contains(id) && !collectionNames.contains(name))
                ++found.missingCollections;
            collectionIds.insert(id);
            collectionNames.insert(name);
        }
    }

    if (found.missingItems > 0 || found.missingCollections > 0)
        return {std::move(found), std::nullopt};
    // Nothing is missing, so later launches can skip the search. The copies and their folder go
    // when `found` is destroyed on return.
    if (auto error = writeImportMarker(currentStorePath))
        return {std::nullopt, error};
    return {};
}

// The copy holds the whole history, so its permissions are narrowed to the owner; if they cannot
// be set, the call fails even though the copy exists.
std::optional<RecoveryError> HistoryStoreRecovery::backupDatabase(const QString &from, const QString &to) {
    const int rc = SqliteFile::backup(from, to);
    if (rc != 0)
        return RecoveryError::databaseBackup(rc);
    if (!QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return RecoveryError::fileSystem(QStringLiteral("Could not make %1 private").arg(to));
    return std::nullopt;
}

// False has two meanings: with `error` set the columns could not be read, without it at least one
// required column is absent. A caller therefore checks `error` before the result, and the pointer
// must not be null.
bool HistoryStoreRecovery::hasRequiredItemColumns(const QString &path, std::optional<RecoveryError> *error) {
    int rc = 0;
    const QSet<QString> columns = SqliteFile::tableColumns(path, QStringLiteral("ZITEM"), &rc);
    if (rc != 0) {
        *error = RecoveryError::databaseBackup(rc);
        return false;
    }
    for (const QString &column : requiredItemColumns) {
        if (!columns.contains(column))
            return false;
    }
    return true;
}

// The restore

namespace {

// Adds what the copies hold and the current store lacks, a batch at a time; remembers every row it
// added, so that a failure can take them back.
class Import {
public:
    Import(SqliteDatabase &current, const HistoryStoreRecovery::Committed &committed, const Limits &limits)
        : m_current(current)
        , m_committed(committed)
        , m_limits(limits) {}

    std::optional<StoreError> run(const std::vector<std::shared_ptr<SqliteDatabase>> &sources);
    // Deletes every row this import added.
    void takeBack();

    qint64 tooLarge = 0;
    qint64 unusable = 0;

private:
    std::optional<StoreError> importSource(SqliteDatabase &source);
    StoreResult<QHash<qint64, qint64>> importCollections(StoreRowCopier &copier, SqliteDatabase &source,
                                                         const FetchedValues &legacyCollections);
    std::optional<StoreError> importItems(StoreRowCopier &copier, SqliteDatabase &source,
                                          const QVector<qint64> &keys, const QVector<QUuid> &ids,
                                          const QHash<qint64, QVector<qint64>> &legacyLinks,
                                          const QHash<qint64, qint64> &collectionMap);
    void announce(const ModelChanges &changes) {
        if (m_committed && !changes.isEmpty())
            m_committed(changes);
    }
    // Reads of a copy end at the limits; the reason replaces SQLite's own words.
    StoreError readFailure(SqliteDatabase &source, const StoreError &error) const {
        const QString reached = source.readLimitReached();
        return reached.isEmpty()
                   ? error
                   : StoreError::make(StoreError::Kind::Io,
                                      QStringLiteral("Reading %1: %2").arg(source.path(), reached));
    }

    SqliteDatabase &m_current;
    const HistoryStoreRecovery::Committed &m_committed;
    const Limits &m_limits;
    std::shared_ptr<const Schema> m_schema = currentSchema();
    // Ids in the current store plus those picked from the copies so far, which is what keeps an id
    // from being imported twice.
    QSet<QUuid> m_itemIds;
    QList<CurrentHistory::Collection> m_collections;
    // Filled after a commit succeeded, so takeBack() is given only rows that really reached the
    // store.
    QVector<ModelChanges::Entry> m_addedItems;
    QVector<ModelChanges::Entry> m_addedCollections;
    static constexpr int minimumBatchItems = 25;
    int m_batchItems = std::min(100, m_limits.batchItems);
};

// Imports the copies in the order given, so an item or collection from an earlier copy is already
// known when a later one is compared. An error ends the run at once; what was committed by then
// stays until takeBack() is called.
std::optional<StoreError> Import::run(const std::vector<std::shared_ptr<SqliteDatabase>> &sources) {
    StoreResult<CurrentHistory> current = readCurrentHistory(m_current);
    if (!current)
        return current.error();
    m_itemIds = std::move(current->itemIds);
    m_collections = std::move(current->collections);
    // The batches reach the disk together at the end, not each on its own: an import cut short
    // by a crash is simply done again, since the marker is written only after that.
    const auto durable =
        qScopeGuard([this] { m_current.executeScript(QStringLiteral("PRAGMA synchronous = FULL")); });
    if (auto error = m_current.executeScript(QStringLiteral("PRAGMA synchronous = NORMAL")))
        return error;
    for (const std::shared_ptr<SqliteDatabase> &source : sources) {
        if (auto error = importSource(*source))
            return error;
    }
    // Done here as well as in the guard, because the flush below depends on it and a failure has
    // to be reported, which the guard does not do.
    if (auto error = m_current.executeScript(QStringLiteral("PRAGMA synchronous = FULL")))
        return error;
    // A write committed in full makes every batch before it durable too.
    SqliteTransaction flush(m_current);
    if (flush.beginError())
        return flush.beginError();
    // Assigning the column to itself leaves the metadata as it is but still gives the transaction
    // something to write, so its commit reaches the disk.
    if (auto error = m_current.executeScript(
            QStringLiteral("UPDATE %1 SET Z_UUID = Z_UUID").arg(StoreTables::metadata)))
        return error;
    return flush.commit();
}

// Reads the keys, ids and links of one copy first, then copies the collections and after them the
// items, because an item's links can be written only once its collections have keys in the current
// store.
std::optional<StoreError> Import::importSource(SqliteDatabase &source) {
    StoreRowCopier copier(m_schema, source, m_current);
    const int items = Item::entityIndex();
    const int collections = CategoryDefinition::entityIndex();

    source.limitReads(std::chrono::steady_clock::now() + m_limits.readTime, m_limits.readMemory);
    const auto legacyCollections = StoreRowCopier::allRows(
        source, *m_schema, collections, {CategoryDefinition::Id, CategoryDefinition::Name});
    const auto legacyItems =
        legacyCollections ? StoreRowCopier::allRows(source, *m_schema, items, {Item::Id, Item::DeletedAt})
                          : StoreResult<FetchedValues>(legacyCollections.error());
    // Each read runs only if the one before succeeded and otherwise passes its error on, so
    // testing the last result covers all three.
    const auto legacyLinks = legacyItems ? StoreRowCopier::allRelationships(source, *m_schema, 0)
                                         : StoreResult<QHash<qint64, QVector<qint64>>>(legacyItems.error());
    if (!legacyLinks) {
        const StoreError failure = readFailure(source, legacyLinks.error());
        source.clearReadLimits();
        return failure;
    }
    source.clearReadLimits();

    StoreResult<QHash<qint64, qint64>> collectionMap = importCollections(copier, source, *legacyCollections);
    if (!collectionMap)
        return collectionMap.error();

    // The live items the current store lacks, in the copy's order, a batch at a time.
    QVector<qint64> keys;
    QVector<QUuid> ids;
    // `keys` and `ids` are filled in step, so one index serves both below. Items with a deletion
    // date stay out, as they did in prepare()'s count.
    for (qsizetype row = 0; row < legacyItems->size(); ++row) {
        const QUuid id = legacyItems->value(row, 0).toUuid();
        if (!legacyItems->value(row, 1).isNull() || m_itemIds.contains(id))
            continue;
        m_itemIds.insert(id); // an earlier copy's item wins over a later one's
        keys.append(legacyItems->keys[row]);
        ids.append(id);
    }
    // The header has no increment because each pass decides how far it got. `begin` moves to
    // `next`, which is past at least one candidate.
    for (qsizetype begin = 0; begin < keys.size();) {
        if (source.isInterrupted())
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("The import was stopped"));
        QElapsedTimer batchTimer;
        batchTimer.start();
        source.limitReads(std::chrono::steady_clock::now() + m_limits.readTime, m_limits.readMemory);
        const qsizetype end = std::min<qsizetype>(keys.size(), begin + m_batchItems);
        const QVector<qint64> candidates = keys.mid(begin, end - begin);
        const StoreResult<QVector<qint64>> sizes = copier.largestValues(items, candidates);
        if (!sizes) {
            const StoreError failure = readFailure(source, sizes.error());
            source.clearReadLimits();
            return failure;
        }
        // Takes the batch's items while they stay under its byte budget (always at least one).
        QVector<qint64> batch;
        QVector<QUuid> batchIds;
        qint64 bytes = 0;
        qsizetype next = begin;
        // `bytes` adds up the largest value of each item taken. With batchBytes at 100 and sizes
        // 60, 50 and 10, the first item is taken, 110 would exceed the budget and the loop stops;
        // the next batch begins with the 50. An item of 150 would be taken alone, if valueBytes
        // allows it.
        for (qsizetype i = 0; i < candidates.size(); ++i, ++next) {
            const qint64 size = sizes->at(i);
            if (size > m_limits.valueBytes) {
                ++tooLarge;
                continue;
            }
            if (!batch.isEmpty() && bytes + size > m_limits.batchBytes)
                break;
            bytes += size;
            batch.append(candidates[i]);
            batchIds.append(ids[begin + i]);
        }
        begin = next;
        // Reached when each candidate was too large. There is nothing to write, and the batch size
        // stays as it was.
        if (batch.isEmpty()) {
            source.clearReadLimits();
            continue;
        }
        std::optional<StoreError> error =
            importItems(copier, source, batch, batchIds, *legacyLinks, *collectionMap);
        source.clearReadLimits();
        if (error)
            return error;
        // Texts differ much in what they cost (the substring index): the next batch is sized after
        // this one.
        const qint64 elapsed = std::max<qint64>(batchTimer.elapsed(), 1);
        // Scales the count to the time measured: 100 items in 500 ms with a batchTime of 250 ms
        // make the next batch 50. The result is held between minimumBatchItems and batchItems, and
        // elapsed counts as at least 1 to avoid dividing by zero.
        m_batchItems = int(std::clamp<qint64>(qint64(batch.size()) * m_limits.batchTime.count() / elapsed,
                                              minimumBatchItems, m_limits.batchItems));
    }
    return std::nullopt;
}

StoreResult<QHash<qint64, qint64>> Import::importCollections(StoreRowCopier &copier, SqliteDatabase &source,
                                                             const FetchedValues &legacyCollections) {
    // Matched by id or exact name against the list as it grows (a collection copied from this or
    // an earlier copy counts), else copied with its id, name, colour and default mark.
    QHash<qint64, qint64> map; // legacy key -> current key
    std::optional<SqliteTransaction> transaction;
    ModelChanges changes;
    for (qsizetype row = 0; row < legacyCollections.size(); ++row) {
        const QUuid id = legacyCollections.value(row, 0).toUuid();
        const QString name = legacyCollections.value(row, 1).toString();
        const auto match =
            std::find_if(m_collections.cbegin(), m_collections.cend(),
                         [&](const CurrentHistory::Collection &c) { return c.id == id || c.name == name; });
        // For a matched row the current collection is kept unchanged and only its key goes into
        // the map. If legacy key 3 is "Work" and the current "Work" has key 12, the map gets 3 to
        // 12 and items linked to 3 will join 12.
        if (match != m_collections.cend()) {
            map.insert(legacyCollections.keys[row], match->key);
            continue;
        }
        if (!transaction) {
            transaction.emplace(m_current);
            if (transaction->beginError())
                return *transaction->beginError();
        }
        source.limitReads(std::chrono::steady_clock::now() + m_limits.readTime, m_limits.readMemory);
        const StoreResult<QVector<qint64>> copied =
            copier.copyRows(CategoryDefinition::entityIndex(), {legacyCollections.keys[row]});
        source.clearReadLimits();
        if (!copied)
            return readFailure(source, copied.error());
        // One row was asked for, so one key is expected; value() also gives 0 for an empty answer.
        const qint64 key = copied->value(0);
        if (key == 0)
            continue; // a row this store cannot hold: its items go without it
        // Two legacy collections of the same name end up as one, because the second finds this
        // entry.
        m_collections.append({key, id, name});
        map.insert(legacyCollections.keys[row], key);
        changes.inserted.append({CategoryDefinition::entityIndex(), key, id});
    }
    if (transaction) {
        if (auto error = transaction->commit())
            return *error;
        m_addedCollections += changes.inserted;
        announce(changes);
    }
    return map;
}

// Writes one batch in a transaction of its own: rows, links and then the commit, so an item does
// not appear without its collections. Only after the commit are the rows remembered for takeBack()
// and announced.
std::optional<StoreError> Import::importItems(StoreRowCopier &copier, SqliteDatabase &source,
                                              const QVector<qint64> &keys, const QVector<QUuid> &ids,
                                              const QHash<qint64, QVector<qint64>> &legacyLinks,
                                              const QHash<qint64, qint64> &collectionMap) {
    // The digests that duplicate detection trusts are made from the values, not taken from a file
    // that may say anything.
    StoreRowCopier::Computed computed;
    // A row without text gets a null digest rather than the digest of an empty text; the image
    // digest below treats missing bytes the same way.
    computed.insert(Item::TextDigest, [](const StoreRowCopier::SourceRow &row) {
        const std::optional<QString> text = row.text(Item::TextContent);
        return text ? QVariant(Item::textDigest(*text)) : QVariant();
    });
    computed.insert(Item::ImageDigest, [](const StoreRowCopier::SourceRow &row) {
        const std::optional<QByteArrayView> bytes = row.bytes(Item::ImageData);
        return bytes ? QVariant(Item::imageDigest(bytes->toByteArray())) : QVariant();
    });
    SqliteTransaction transaction(m_current);
    if (transaction.beginError())
        return transaction.beginError();
    const StoreResult<QVector<qint64>> copied = copier.copyRows(Item::entityIndex(), keys, computed);
    if (!copied)
        return readFailure(source, copied.error());
    QVector<QPair<qint64, QVector<qint64>>> links;
    ModelChanges changes;
    for (qsizetype i = 0; i < copied->size(); ++i) {
        const qint64 key = copied->at(i);
        if (key == 0) {
            ++unusable;
            continue;
        }
        QVector<qint64> categories;
        for (qint64 legacy : legacyLinks.value(keys[i])) {
            const auto mapped = collectionMap.constFind(legacy);
            // A collection missing from the map was not copied, and its link is dropped. With
            // links to 3 and 7 and only 3 mapped to 12, the item ends up in 12 alone.
            if (mapped != collectionMap.cend())
                categories.append(*mapped);
        }
        if (!categories.isEmpty())
            links.append({key, categories});
        changes.inserted.append({Item::entityIndex(), key, ids[i]});
    }
    if (auto error = copier.relate(0, links))
        return error;
    if (auto error = transaction.commit())
        return error;
    m_addedItems += changes.inserted;
    announce(changes);
    return std::nullopt;
}

// Undoes committed batches in one transaction, so either all added rows go or none. Items are
// removed before the collections they are linked to. If it fails, this is logged and the caller
// still reports the import's own error.
void Import::takeBack() {
    if (m_addedItems.isEmpty() && m_addedCollections.isEmpty())
        return;
    SqliteTransaction transaction(m_current);
    std::optional<StoreError> error = transaction.beginError();
    auto keysOf = [](const QVector<ModelChanges::Entry> &entries) {
        QVector<qint64> keys;
        for (const ModelChanges::Entry &entry : entries)
            keys.append(entry.key);
        return keys;
    };
    // Deleting a row takes its binary values and relationship rows with it.
    if (!error)
        error = StoreRowCopier::removeRows(m_current, *m_schema, Item::entityIndex(), keysOf(m_addedItems));
    if (!error)
        error = StoreRowCopier::removeRows(m_current, *m_schema, CategoryDefinition::entityIndex(),
                                           keysOf(m_addedCollections));
    if (!error)
        error = transaction.commit();
    if (error) {
        qCWarning(lcRecovery).noquote()
            << QStringLiteral("A failed legacy history import could not take back what it added: %1")
                   .arg(error->description());
        return;
    }
    ModelChanges changes;
    changes.deleted = m_addedItems + m_addedCollections;
    m_addedItems.clear();
    m_addedCollections.clear();
    announce(changes);
}

} // namespace

// The order matters: the backup is made before the first write, the import follows, the marker is
// written when it has succeeded, and the copies are deleted last. An error on the way returns
// without a marker, so the next search compares the stores again.
std::optional<RecoveryError> HistoryStoreRecovery::perform(PendingRecovery &recovery,
                                                           const QString &currentStorePath,
                                                           SqliteDatabase &current,
                                                           const Committed &committed, const Limits &limits) {
    // If the backup fails, the current store has not been changed. Once the backup file exists,
    // discard() leaves the folder in place.
    if (auto error = backupDatabase(currentStorePath, QDir(recovery.directory).filePath(backupFileName)))
        return error;
    Import import(current, committed, limits);
    if (auto error = import.run(recovery.sources)) {
        // An import stopped because Kestrova quits keeps what it committed (the next launch adds
        // the rest): taking it back could hold up the quitting for long.
        bool stopped = current.isInterrupted();
        for (const std::shared_ptr<SqliteDatabase> &source : recovery.sources)
            stopped = stopped || source->isInterrupted();
        if (!stopped)
            import.takeBack();
        return RecoveryError::store(*error);
    }
    const auto items = [](qint64 count) {
        return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
    };
    if (import.tooLarge > 0)
        qCWarning(lcRecovery).noquote() << QStringLiteral("Legacy history import left out %1 larger than %2")
                                               .arg(items(import.tooLarge), byteSizeText(limits.valueBytes));
    if (import.unusable > 0)
        qCWarning(lcRecovery).noquote()
            << QStringLiteral("Legacy history import left out %1 it could not store")
                   .arg(items(import.unusable));
    // Should this fail, the imported rows stay; they are not taken back, and the next search finds
    // their ids present.
    if (auto error = writeImportMarker(currentStorePath))
        return error;
    // Restored: the copies are of no more use (the legacy stores stay where they were), and may be
    // as large as the history. The backup of the history as it was stays for the user.
    recovery.sources.clear();
    const QDir folder(recovery.directory);
    for (const QString &copy : folder.entryList(
             {QStringLiteral("legacy-*.store"), QStringLiteral("legacy-*.store-*")}, QDir::Files))
        QFile::remove(folder.filePath(copy));
    return std::nullopt;
}

QString HistoryStoreRecovery::markerPath(const QString &currentStorePath) {
    return QFileInfo(currentStorePath).absolutePath() + QLatin1Char('/') + markerFileName;
}

// prepare() looks only at whether the file exists, not at its content. The time is stored in
// seconds with a fraction, 1500 ms as 1.5.
std::optional<RecoveryError> HistoryStoreRecovery::writeImportMarker(const QString &currentStorePath) {
    const QString path = markerPath(currentStorePath);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return RecoveryError::fileSystem(QStringLiteral("Could not create %1").arg(folder));
    QJsonObject marker;
    marker.insert(QStringLiteral("completedAt"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    // QSaveFile writes to a temporary file and renames it in commit(), so an interrupted write
    // leaves no marker that would end later searches too early.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(marker).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        return RecoveryError::fileSystem(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return std::nullopt;
}
