#pragma once

#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncJournalFile.h"
#include "sync/CloudSyncService.h"
#include "sync/CloudSyncStage.h"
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
// journal and uploads what the remote side lacks or holds in another form, a batch of records per
// request (the record store may work on a batch's records together; each save stays conditional).
//
// The pass never blocks the event loop on the remote store or the journal file: it awaits the
// transport, and reads and writes the journal on a pool thread. The folds, the merge and the
// comparisons over every synchronised key run on a pool thread too, over copies of the journal,
// the snapshot and the remote entries. A merge result is applied to the store only if the store
// did not change while it was computed (no save seen, nothing unsaved, no other connection's
// commit); else it is computed again from a fresh snapshot, and after a few such tries on the
// main thread, where nothing can come between. So no edit slips between the snapshot a merge
// used and the store it writes.
class UserDefaults;
class CloudSyncPass {
public:
    using Clock = std::function<QDateTime()>;
    using PassControl = CloudSyncService::PassControl;
    using PassResult = CloudSyncService::PassResult;

    // The pass's work off the main thread, by kind.
    enum class OffThreadWork {
        journalRead,
        readSnapshot,
        judgeTexts,
        fold,
        merge,
        journalWrite,
        finalComparison,
        release
    };
    // Runs a job once, on any thread but the main one. The default uses the global thread pool.
    using OffThreadRunner = std::function<void(OffThreadWork, std::function<void()>)>;

    // now: the time of the journal's new versions; absent, the system's current time.
    CloudSyncPass(std::shared_ptr<CloudSyncTransport> transport, QString journalPath, Clock now = {},
                  OffThreadRunner runner = {});
    ~CloudSyncPass();

    // Runs one pass; `done` is called exactly once, on the main thread, unless this object is
    // destroyed first. One pass at a time.
    void run(ModelContext *context, PassControl control, std::function<void(PassResult)> done);

    // As the service takes it.
    static CloudSyncService::Pass asServicePass(std::shared_ptr<CloudSyncPass> pass);

    // The upload sends the entries that differ in batches, one request each: at most this many
    // entries, and texts of about this many characters (a batch holds at least one entry).
    static constexpr qsizetype uploadBatchEntries = 100;
    static constexpr qsizetype uploadBatchText = 1'000'000;
    // The entries of the next batch of `keys` (sorted), from `position`, which moves past them. A
    // batch holds collections or items, never both: every collection is stored before any item.
    static QList<CloudSyncEntry> nextUploadBatch(const QStringList &keys, qsizetype &position,
                                                 const CloudSyncJournal &journal);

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
    // What one run of the pass carries from stage to stage.
    struct Run;
    // A stage's answer: the pass's result when it ends there (cancelled, failed), else absent and
    // the next stage follows.
    using Ending = std::optional<PassResult>;

    CloudSyncTask perform(ModelContext *context, PassControl control, std::function<void(PassResult)> done);
    CloudSyncStage<PassResult> stages(Run &run);

    // The stages, in the order a pass runs them.
    using Stage = CloudSyncStage<Ending> (CloudSyncPass::*)(Run &run);
    CloudSyncStage<Ending> signIn(Run &run);
    CloudSyncStage<Ending> loadJournal(Run &run);
    CloudSyncStage<Ending> checkJournalOwner(Run &run);
    CloudSyncStage<Ending> prepareSnapshot(Run &run);
    CloudSyncStage<Ending> foldStore(Run &run);
    CloudSyncStage<Ending> fetchRemote(Run &run);
    CloudSyncStage<Ending> mergeRemote(Run &run);
    CloudSyncStage<Ending> applyMerge(Run &run);
    CloudSyncStage<Ending> recordMerge(Run &run);
    CloudSyncStage<Ending> uploadDifferences(Run &run);
    CloudSyncStage<PassResult> compareFinal(Run &run);

    CloudSyncStage<Ending> writeJournal(Run &run);
    void keepJournal(const CloudSyncJournal &journal, FileStamp stamp);

    std::shared_ptr<CloudSyncTransport> m_transport;
    // Shared with the pool thread that reads or writes it; a pass awaits each use.
    std::shared_ptr<CloudSyncJournalFile> m_journalFile;
    Clock m_now;
    OffThreadRunner m_runner;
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
CloudSyncService::Pass makeDefaultSyncPass(std::shared_ptr<CloudSyncTransport> transport);
// The same over the record store the settings name: the WebDAV server of "syncServerURL" and
// "syncServerUser" when both are set, else the folder of "syncFolder" or the default sync folder.
// The store is made on the first pass and kept; the settings outlive the pass.
CloudSyncService::Pass makeDefaultSyncPass(const UserDefaults &settings);
