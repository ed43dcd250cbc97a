/*
 * Wraps each request in a closure over the record store and hands it to one worker, which later
 * passes the result to the caller's callback. The store keeps its account and listing caches
 * without a mutex, so it depends on requests running one after another.
 */
#include "platform/cloud/FolderCloudDatabase.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QStandardPaths>

namespace platform {

FolderCloudDatabase::FolderCloudDatabase(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , m_store(std::make_shared<FolderRecordStore>(rootPath)) {}

// Work already started finishes on its own (a record file is only ever replaced whole, so nothing
// is left half written); its result is dropped.
FolderCloudDatabase::~FolderCloudDatabase() = default;

QString FolderCloudDatabase::defaultRootPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kestrova/Cloud");
}

QString FolderCloudDatabase::rootPath(const UserDefaults &settings) {
    const QString folder = settings.value(SettingsKeys::syncFolder);
    // An empty setting selects the default; other text goes on unchecked, and the store cleans the
    // path.
    return folder.isEmpty() ? defaultRootPath() : folder;
}

template <typename T>
void FolderCloudDatabase::run(std::function<CloudResult<T>(FolderRecordStore &)> work,
                              CloudCallback<T> done) {
    // The closure shares ownership of the store, so work still running keeps it alive after the
    // database is destroyed.
    m_worker.run(
        this, [store = m_store, work = std::move(work)] { return work(*store); },
        [done = std::move(done)](CloudResult<T> result) { done(std::move(result)); });
}

void FolderCloudDatabase::accountStatus(CloudCallback<CloudAccountStatus> done) {
    run<CloudAccountStatus>([](FolderRecordStore &store) { return store.accountStatus(); }, std::move(done));
}

void FolderCloudDatabase::userRecordName(CloudCallback<QString> done) {
    run<QString>([](FolderRecordStore &store) { return store.userRecordName(); }, std::move(done));
}

void FolderCloudDatabase::queryRecords(const CloudQuery &query, CloudCallback<CloudQueryPage> done) {
    run<CloudQueryPage>([query](FolderRecordStore &store) { return store.queryRecords(query); },
                        std::move(done));
}

void FolderCloudDatabase::saveRecordsIfUnchanged(const QList<CloudRecord> &records,
                                                 CloudCallback<CloudSaveResults> done) {
    // A stale change tag fails only its own record, inside the results. An error of the whole call
    // can come after earlier zones were already saved.
    run<CloudSaveResults>(
        [records](FolderRecordStore &store) { return store.saveRecordsIfUnchanged(records); },
        std::move(done));
}

} // namespace platform
