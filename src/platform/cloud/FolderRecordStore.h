#pragma once

#include "platform/cloud/CloudAccountStatus.h"
#include "platform/cloud/CloudDatabase.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

namespace platform {

// Records as files in a folder, the work of the folder record store done synchronously (the
// database runs it off the main thread). Layout under the root:
//   account.json             {"status": "available", "userRecordName": "_…"}, made once
//   <zone>/<name>.json       one record (CloudRecordFile), mode 0600
//   <zone>/.lock             taken exclusively while a save compares and replaces records
// Two processes (or two objects) may share a root: saves are serialised by the zone lock, and a
// record file is only ever replaced whole (temporary file, flush, rename), so a reader sees the old
// or the new record, never part of one. The records of one save request are compared and written
// under one hold of the lock and flushed together, each before it replaces the stored one.
//
// The root must belong to this user and be private (0700), and the account file too (0600);
// otherwise every operation fails with a permission error that names the folder or file and the
// mode it needs, and nothing is read or written. A folder the user made is never made private here. The zone
// folder must be private too, and a real folder: every path below the root is opened without following a
// link, and only regular files are read (a FIFO named like a record never holds a read up).
class FolderRecordStore {
public:
    explicit FolderRecordStore(QString rootPath);

    QString rootPath() const { return m_root; }

    CloudResult<CloudAccountStatus> accountStatus();
    CloudResult<QString> userRecordName();
    CloudResult<CloudQueryPage> queryRecords(const CloudQuery &query);
    CloudResult<CloudSaveResults> saveRecordsIfUnchanged(const QList<CloudRecord> &records);

private:
    struct Account {
        CloudAccountStatus status = CloudAccountStatus::couldNotDetermine;
        QString userRecordName;
    };
    // Creates the root and the account file on first use; checks owner and modes.
    CloudResult<Account> account();
    std::optional<CloudDatabaseError> checkPrivateRoot();
    // The record names in an open zone folder, sorted.
    static CloudResult<QStringList> listNames(int zoneFolder);
    QString zonePath(const QString &zone) const;
    // Saves the records of one zone into `results`; an error of the zone itself ends the request.
    std::optional<CloudDatabaseError>
    saveInZone(const QString &zone, const QList<const CloudRecord *> &records, CloudSaveResults &results);

    // What a record file held when it was last read, by zone and name, with the identity of the
    // file then: records are only ever replaced by renaming a new file over them, so a file of the
    // same inode, size and times still holds the same record and need not be read again.
    struct ReadRecord {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        CloudRecord record;
    };
    struct Read {
        std::optional<CloudResult<CloudRecord>> result; // absent: no such file
        std::optional<ReadRecord> fresh;                // read from the file just now
        bool unchanged = false;                         // the known record still holds
    };
    // Touches nothing of the object: pages read their files on several threads at once.
    static Read readRecord(int zoneFolder, const QString &zone, const QString &name, const ReadRecord *known);

    QString m_root;
    // The account as last read, with the file it was read from.
    struct KnownAccount {
        struct stat file;
        Account account;
    };
    std::optional<KnownAccount> m_knownAccount;
    QHash<QString, QHash<QString, ReadRecord>> m_readRecords;
    // The sorted names of the last query's first page, kept for its further pages: a zone of many
    // records is listed once per query, not once per page.
    QString m_listedZone;
    QStringList m_listedNames;
};

} // namespace platform
