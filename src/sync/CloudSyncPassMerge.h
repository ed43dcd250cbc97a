#pragma once

#include "sync/CloudSyncDate.h"
#include "sync/CloudSyncEntry.h"
#include "sync/CloudSyncJournal.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

// The work of a sync pass between the fetch and the remote apply that needs neither the store nor
// the network: the fold of a snapshot into the journal, the merge of the remote entries, the keys
// to upload and the texts the followed snapshot may take from the journal. It works on its own
// copies (implicitly shared, so taking them costs little), which lets a pass compute it on a pool
// thread while the event loop runs, and apply the result only if the store stayed as it was.
struct CloudSyncPassMerge {
    // The journal after the fold and the merge.
    CloudSyncJournal journal;
    // Whether the fold or the merge changed an entry.
    bool journalChanged = false;
    // The remote entries that won, in the order read; absent when a remote entry is not valid
    // (then nothing else here is meaningful).
    std::optional<QList<CloudSyncEntry>> winners;
    // The keys whose journal entry the remote side lacks or holds in another form, in ascending
    // key order (collections first): what the upload sends.
    QStringList uploads;
    // The snapshot with the journal's texts wherever its payload equals the journal entry's; absent
    // when it shares them all already.
    std::optional<CloudSyncJournal::Snapshot> sharedSnapshot;

    // Folds `snapshot` into `journal` at `now`, merges `remote` and decides the rest.
    static CloudSyncPassMerge compute(CloudSyncJournal journal, const CloudSyncJournal::Snapshot &snapshot,
                                      const QList<CloudSyncEntry> &remote, CloudSyncDate now);

    // The remote entries that win over the journal's, in the order read; the journal takes them,
    // and the texts of remote entries equal to its own. Absent when a remote entry is not valid,
    // leaving the journal unchanged. `equal`, when given, tells per remote entry whether it
    // equals the journal's.
    static std::optional<QList<CloudSyncEntry>>
    merge(const QList<CloudSyncEntry> &remote, CloudSyncJournal &journal, std::vector<bool> *equal = nullptr);

    // The snapshot with the journal's texts where its payload equals the journal entry's but holds
    // texts of its own; absent when there are none.
    static std::optional<CloudSyncJournal::Snapshot>
    withJournalTexts(const CloudSyncJournal::Snapshot &snapshot, const CloudSyncJournal &journal);
};
