#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/FolderRecordStore.h"
#include "platform/system/SerialWorker.h"

#include <QObject>
#include <QString>

#include <memory>

class UserDefaults;

namespace platform {

// The default record database: a folder on this computer, or one shared with other computers
// through a network file system that honours locks. Its file work runs on a thread of its own, one
// operation after another, so the main thread never waits for the disk, and destroying the
// database (quitting) never waits for that thread either.
class FolderCloudDatabase : public QObject, public CloudDatabase {
    Q_OBJECT
public:
    explicit FolderCloudDatabase(const QString &rootPath, QObject *parent = nullptr);
    ~FolderCloudDatabase() override;

    // $XDG_DATA_HOME/Kestrova/Cloud.
    static QString defaultRootPath();
    // The folder named by the setting "syncFolder", else the default.
    static QString rootPath(const UserDefaults &settings);

    QString root() const { return m_store->rootPath(); }

    void accountStatus(CloudCallback<CloudAccountStatus> done) override;
    void userRecordName(CloudCallback<QString> done) override;
    void queryRecords(const CloudQuery &query, CloudCallback<CloudQueryPage> done) override;
    void saveRecordsIfUnchanged(const QList<CloudRecord> &records,
                                CloudCallback<CloudSaveResults> done) override;

private:
    template <typename T>
    void run(std::function<CloudResult<T>(FolderRecordStore &)> work, CloudCallback<T> done);

    std::shared_ptr<FolderRecordStore> m_store;
    // Results come back on this object's thread while it lives; a hung file system never holds
    // the quit.
    SerialWorker m_worker{SerialWorker::Ending::detached};
};

} // namespace platform
