#include "model/HistoryStoreRecovery.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteFile.h"
#include "platform/store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

using RecoveryError = HistoryStoreRecovery::RecoveryError;

// The item columns an import reads to tell live items from deleted ones.
const QStringList requiredItemColumns{QStringLiteral("ZID"), QStringLiteral("ZCONTENTTYPE"),
                                      QStringLiteral("ZTEXTCONTENT"), QStringLiteral("ZDELETEDAT")};

QString standardized(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString errnoText(const QString &what, const QString &path, int error) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(error)));
}

// Creates the folder and any missing parents, each new one only for the user.
std::optional<RecoveryError> makePrivateFolder(const QString &path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo(parent).isDir()) {
        if (auto error = makePrivateFolder(parent))
            return error;
    }
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        ::chmod(name.constData(), 0700); // whatever the umask
        return std::nullopt;
    }
    if (errno == EEXIST && QFileInfo(path).isDir())
        return std::nullopt;
    return RecoveryError::fileSystem(errnoText(QStringLiteral("Could not create"), path, errno));
}

QSet<QUuid> currentItemIds(ModelContext &context, std::optional<StoreError> *error) {
    FetchDescriptor<Item> ids;
    ids.propertiesToFetch = QVector<int>{Item::Id};
    const auto items = context.fetch(ids);
    QSet<QUuid> set;
    if (!items) {
        *error = items.error();
        return set;
    }
    set.reserve(items->size());
    for (const ItemPtr &item : *items)
        set.insert(item->id());
    return set;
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
                                                                 ModelContext &context) {
    if (QFileInfo::exists(markerPath(currentStorePath)))
        return {};
    const QString storeFolder = QFileInfo(currentStorePath).absolutePath();
    const QString current = standardized(currentStorePath);
    const QString currentCanonical = QFileInfo(currentStorePath).canonicalFilePath();

    // Until it is handed to the caller, this removes the work folder on every way out.
    PendingRecovery found;
    const QString workFolder = storeFolder + QLatin1Char('/') + recoveryFolderName + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    bool workFolderMade = false;
    QSet<QString> seen;
    for (const QString &candidate : legacyStorePaths) {
        const QString path = standardized(candidate);
        if (path == current)
            continue;
        if (seen.contains(path))
            continue;
        seen.insert(path);
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return {std::nullopt,
                    RecoveryError::fileSystem(errnoText(QStringLiteral("Could not look at"), path, errno))};
        }
        // A link to the current store is the current store.
        if (!currentCanonical.isEmpty() && QFileInfo(path).canonicalFilePath() == currentCanonical)
            continue;
        if (!workFolderMade) {
            if (auto error = makePrivateFolder(workFolder))
                return {std::nullopt, error};
            workFolderMade = true;
            found.directory = workFolder;
        }
        const QString copy = workFolder + QStringLiteral("/legacy-%1.store").arg(found.sources.size());
        if (auto error = backupDatabase(path, copy))
            return {std::nullopt, error};
        std::optional<RecoveryError> checkError;
        const bool acceptable = hasRequiredItemColumns(copy, &checkError);
        if (checkError)
            return {std::nullopt, checkError};
        if (!acceptable)
            continue;
        StoreError openError;
        std::unique_ptr<ModelContainer> container = openContainer(copy, true, &openError);
        if (!container)
            return {std::nullopt, RecoveryError::store(openError)};
        found.sources.push_back(std::move(container));
    }
    if (found.sources.empty())
        return {};

    std::optional<StoreError> fetchError;
    QSet<QUuid> itemIds = currentItemIds(context, &fetchError);
    if (fetchError)
        return {std::nullopt, RecoveryError::store(*fetchError)};
    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections)
        return {std::nullopt, RecoveryError::store(collections.error())};
    QSet<QUuid> collectionIds;
    QSet<QString> collectionNames;
    for (const CategoryDefinitionPtr &collection : *collections) {
        collectionIds.insert(collection->id());
        collectionNames.insert(collection->name());
    }

    for (const std::unique_ptr<ModelContainer> &source : found.sources) {
        ModelContext &legacy = source->mainContext();
        FetchDescriptor<Item> live;
        live.propertiesToFetch = QVector<int>{Item::Id, Item::DeletedAt};
        const auto items = legacy.fetch(live);
        if (!items)
            return {std::nullopt, RecoveryError::store(items.error())};
        for (const ItemPtr &item : *items) {
            if (item->deletedAt())
                continue;
            const qsizetype before = itemIds.size();
            itemIds.insert(item->id());
            if (itemIds.size() != before)
                ++found.missingItems;
        }
        const auto legacyCollections = legacy.fetch(FetchDescriptor<CategoryDefinition>());
        if (!legacyCollections)
            return {std::nullopt, RecoveryError::store(legacyCollections.error())};
        for (const CategoryDefinitionPtr &collection : *legacyCollections) {
            if (!collectionIds.contains(collection->id()) && !collectionNames.contains(collection->name()))
                ++found.missingCollections;
            collectionIds.insert(collection->id());
            collectionNames.insert(collection->name());
        }
    }

    if (found.missingItems > 0 || found.missingCollections > 0)
        return {std::move(found), std::nullopt};
    if (auto error = writeImportMarker(currentStorePath))
        return {std::nullopt, error};
    return {};
}

std::optional<RecoveryError> HistoryStoreRecovery::backupDatabase(const QString &from, const QString &to) {
    const int rc = SqliteFile::backup(from, to);
    if (rc != 0)
        return RecoveryError::databaseBackup(rc);
    if (!QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return RecoveryError::fileSystem(QStringLiteral("Could not make %1 private").arg(to));
    return std::nullopt;
}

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

std::unique_ptr<ModelContainer> HistoryStoreRecovery::openContainer(const QString &path, bool readOnly,
                                                                    StoreError *error) {
    ModelContainer::Configuration configuration;
    configuration.path = path;
    configuration.readOnly = readOnly;
    std::unique_ptr<ModelContainer> container =
        ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, error);
    if (container && readOnly)
        container->mainContext().setAutosaveEnabled(false);
    return container;
}

// The restore

std::optional<RecoveryError> HistoryStoreRecovery::perform(PendingRecovery &recovery,
                                                           const QString &currentStorePath,
                                                           ModelContext &context) {
    if (context.hasChanges())
        return RecoveryError::unsavedChanges();
    if (auto error = backupDatabase(currentStorePath, QDir(recovery.directory).filePath(backupFileName)))
        return error;
    QList<ModelContext *> legacyContexts;
    for (const std::unique_ptr<ModelContainer> &source : recovery.sources)
        legacyContexts << &source->mainContext();
    if (auto error = importMissingRecords(legacyContexts, context))
        return error;
    return writeImportMarker(currentStorePath);
}

std::optional<RecoveryError>
HistoryStoreRecovery::importMissingRecords(const QList<ModelContext *> &legacyContexts,
                                           ModelContext &context) {
    if (context.hasChanges())
        return RecoveryError::unsavedChanges();
    const bool autosave = context.autosaveEnabled();
    context.setAutosaveEnabled(false); // nothing of a half-done import may be saved
    auto fail = [&](const StoreError &error) {
        context.rollback();
        context.setAutosaveEnabled(autosave);
        return RecoveryError::store(error);
    };

    std::optional<StoreError> fetchError;
    QSet<QUuid> itemIds = currentItemIds(context, &fetchError);
    if (fetchError)
        return fail(*fetchError);
    auto currentCollections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!currentCollections)
        return fail(currentCollections.error());
    QList<CategoryDefinitionPtr> collections = std::move(currentCollections).value();

    for (ModelContext *legacy : legacyContexts) {
        QHash<QUuid, CategoryDefinitionPtr> mapped;
        const auto legacyCollections = legacy->fetch(FetchDescriptor<CategoryDefinition>());
        if (!legacyCollections)
            return fail(legacyCollections.error());
        for (const CategoryDefinitionPtr &old : *legacyCollections) {
            const QUuid id = old->id();
            const QString name = old->name();
            CategoryDefinitionPtr match;
            for (const CategoryDefinitionPtr &collection : collections) {
                if (collection->id() == id || collection->name() == name) {
                    match = collection;
                    break;
                }
            }
            if (!match) {
                match = CategoryDefinition::create(name, old->colorHex(), old->isDefault());
                match->setId(id);
                context.insert(match);
                collections << match;
            }
            mapped.insert(id, match);
        }

        const auto items = legacy->fetch(FetchDescriptor<Item>());
        if (!items)
            return fail(items.error());
        for (const ItemPtr &old : *items) {
            if (old->deletedAt() || itemIds.contains(old->id()))
                continue;
            ItemPtr item = Item::create({.id = old->id(),
                                         .contentType = old->contentType(),
                                         .textContent = old->textContent(),
                                         .imageData = old->imageData(),
                                         .sourceApp = old->sourceApp(),
                                         .timestamp = old->timestamp(),
                                         .fileSize = old->fileSize(),
                                         .note = old->note(),
                                         .extractedText = old->extractedText(),
                                         .socialPreviewImageData = old->socialPreviewImageData(),
                                         .previewImageData = old->previewImageData(),
                                         .isPinned = old->isPinned()});
            item->setStoredDataByteCount(old->storedDataByteCount());
            context.insert(item);
            QList<CategoryDefinitionPtr> categories;
            for (const CategoryDefinitionPtr &category : old->categories()) {
                if (const CategoryDefinitionPtr match = mapped.value(category->id()))
                    categories << match;
            }
            if (!categories.isEmpty())
                item->setCategories(categories);
            itemIds.insert(item->id());
        }
    }

    if (auto error = context.save())
        return fail(*error);
    context.setAutosaveEnabled(autosave);
    return std::nullopt;
}

QString HistoryStoreRecovery::markerPath(const QString &currentStorePath) {
    return QFileInfo(currentStorePath).absolutePath() + QLatin1Char('/') + markerFileName;
}

std::optional<RecoveryError> HistoryStoreRecovery::writeImportMarker(const QString &currentStorePath) {
    const QString path = markerPath(currentStorePath);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return RecoveryError::fileSystem(QStringLiteral("Could not create %1").arg(folder));
    QJsonObject marker;
    marker.insert(QStringLiteral("completedAt"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(marker).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        return RecoveryError::fileSystem(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return std::nullopt;
}
