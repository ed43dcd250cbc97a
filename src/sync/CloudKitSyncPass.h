#pragma once

#include "sync/CloudKitSyncService.h"
#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncJournalFile.h"
#include "sync/CloudSyncStoreBridge.h"
#include "sync/CloudSyncTask.h"
#include "sync/CloudSyncTransport.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One sync pass: folds the store into the journal, fetches every remote entry, lets the newer
// version of each key win, applies the remote winners to the store, records the result in the
// journal and uploads what the remote side lacks or holds in another form.
//
// The pass never blocks the event loop on the remote store or the journal file: it awaits the
// transport, and reads and writes the journal on a pool thread. From the fold after each fetch
// through the merge and the remote apply it runs without a break on the main thread, so no edit
// can slip between the snapshot it merged and the store it wrote.
class CloudKitSyncPass {
public:
    using Clock = std::function<QDateTime()>;
    using PassControl = CloudKitSyncService::PassControl;
    using PassResult = CloudKitSyncService::PassResult;

    // now: the time of the journal's new versions; absent, the system's current time.
    CloudKitSyncPass(std::shared_ptr<CloudSyncTransport> transport, QString journalPath, Clock now = {});
    ~CloudKitSyncPass();

    // Runs one pass; `done` is called exactly once, on the main thread, unless this object is
    // destroyed first. One pass at a time.
    void run(ModelContext *context, PassControl control, std::function<void(PassResult)> done);

    // As the service takes it.
    static CloudKitSyncService::Pass asServicePass(std::shared_ptr<CloudKitSyncPass> pass);

    // The remote entries that win over the journal's, in the order read; the journal takes them.
    // Answers absent when a remote entry is not valid, leaving the journal unchanged. `same`, when
    // given, receives the keys whose remote entry equals the journal's.
    static std::optional<QList<CloudSyncEntry>>
    merge(const QList<CloudSyncEntry> &remote, CloudSyncJournal &journal, QSet<QString> *same = nullptr);

    // The longest stretch the last pass held the main thread without a break, in milliseconds.
    qint64 longestMainThreadStepMs() const { return m_longestStepMs; }
    // How many times passes replaced the journal file.
    int journalReplacementCount() const { return m_journalFile->replacementCount(); }

    // Which version of the journal file was seen: an unchanged file is not read again.
    struct FileStamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };

private:
    class StepTimer;

    CloudSyncTask perform(ModelContext *context, PassControl control, std::function<void(PassResult)> done);

    std::shared_ptr<CloudSyncTransport> m_transport;
    // Shared with the pool thread that reads or writes it; a pass awaits each use.
    std::shared_ptr<CloudSyncJournalFile> m_journalFile;
    Clock m_now;
    CloudSyncStoreBridge m_bridge;
    // The journal as this object last read or wrote it, and the file's stamp then: an unchanged
    // file is not read and decoded again.
    struct Remembered {
        CloudSyncJournal journal;
        FileStamp stamp;
    };
    std::optional<Remembered> m_remembered;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    qint64 m_longestStepMs = 0;
};

// The pass the application runs: the given transport, the journal at its default place.
CloudKitSyncService::Pass makeDefaultSyncPass(std::shared_ptr<CloudSyncTransport> transport);
// The same over the record store the settings name: the WebDAV server of "syncServerURL" and
// "syncServerUser" when both are set, else the folder of "syncFolder" or the default sync folder.
// The store is made on the first pass and kept.
CloudKitSyncService::Pass makeDefaultSyncPass();
