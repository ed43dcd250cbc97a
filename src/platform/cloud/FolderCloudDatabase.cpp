#include "platform/cloud/FolderCloudDatabase.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QStandardPaths>

namespace platform {

FolderCloudDatabase::FolderCloudDatabase(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , m_store(std::make_shared<FolderRecordStore>(rootPath))
    // Let go from whichever thread drops it last, deleted on its own.
    , m_receiver(new QObject, [](QObject *receiver) { receiver->deleteLater(); }) {}

FolderCloudDatabase::~FolderCloudDatabase() {
    // Work already started finishes on its own (a record file is only ever replaced whole, so
    // nothing is left half written); its result is dropped.
    m_receiver.reset();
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
    std::weak_ptr<QObject> receiver = m_receiver;
    m_worker.post([receiver, store = m_store, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<CloudResult<T>>(work(*store));
        if (const std::shared_ptr<QObject> target = receiver.lock()) {
            QMetaObject::invokeMethod(
                target.get(),
                [receiver, done, result] {
                    if (!receiver.expired())
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        }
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
