#include "platform/cloud/FolderCloudDatabase.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QStandardPaths>

namespace platform {

FolderCloudDatabase::FolderCloudDatabase(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , m_store(std::make_shared<FolderRecordStore>(rootPath)) {
    m_worker.setMaxThreadCount(1);
}

FolderCloudDatabase::~FolderCloudDatabase() {
    // Work already started finishes (a record file is never left half written); its result is
    // dropped with this object.
    m_worker.clear();
    m_worker.waitForDone();
}

QString FolderCloudDatabase::defaultRootPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kestrova/Cloud");
}

QString FolderCloudDatabase::rootPath(const UserDefaults &settings) {
    const QString folder = settings.value(SettingsKeys::syncFolder);
    return folder.isEmpty() ? defaultRootPath() : folder;
}

template <typename T>
void FolderCloudDatabase::run(std::function<CloudResult<T>(FolderRecordStore &)> work,
                              CloudCallback<T> done) {
    m_worker.start([this, store = m_store, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<CloudResult<T>>(work(*store));
        QMetaObject::invokeMethod(
            this, [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
    });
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
    run<CloudSaveResults>(
        [records](FolderRecordStore &store) { return store.saveRecordsIfUnchanged(records); },
        std::move(done));
}

} // namespace platform
