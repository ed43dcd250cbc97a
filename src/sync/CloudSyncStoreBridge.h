#pragma once

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelChanges.h"
#include "platform/store/StoreResult.h"
#include "platform/store/StoreSession.h"
#include "sync/CloudSyncEntry.h"
#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncTextVerdicts.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class ModelContext;

// Between the history store and the sync records: the snapshot of what the store would
// synchronise, and the writing of winning remote entries into the store.
//
// Only text, link, code and colour items take part. Items and collections whose texts are
// sensitive, or whose entry would not fit in a record, stay on this computer: they are left out
// of the snapshot, and remote entries leave such items alone.
//
// One object serves every pass: it remembers the privacy verdict of each text it met in the last
// pass, since scanning every text of a large history again is most of a pass's local work. And
// it keeps the last snapshot of a context, following that context's saves: a later snapshot with
// nothing unsaved reads only the items saved since, not the whole history again.
class CloudSyncStoreBridge {
public:
    using Clock = std::function<QDateTime()>;

    // now: the time given to items a remote entry creates; absent, the system's current time.
    explicit CloudSyncStoreBridge(Clock now = {});
    ~CloudSyncStoreBridge();
    CloudSyncStoreBridge(const CloudSyncStoreBridge &) = delete;
    CloudSyncStoreBridge &operator=(const CloudSyncStoreBridge &) = delete;

    // The payload of every synchronised item and collection, by record key. Reads no binary
    // value. A failed fetch is logged and answered; no partial snapshot is returned.
    StoreResult<CloudSyncJournal::Snapshot> localSnapshot(ModelContext &context);
    // How many snapshots read the whole history (the others read only what was saved since).
    int fullSnapshotCount() const { return m_fullSnapshots; }

    // The first snapshot read on another thread through a connection of its own: the work to run
    // there, absent when the snapshot of `context` is followed already or its store cannot be read
    // by another connection (in memory, read-only; the slices below serve those). Saves of the
    // context while the work runs are noted, and read again when its result is taken.
    struct FirstSnapshot {
        std::optional<StoreError> error;
        CloudSyncJournal::Snapshot snapshot;
        QSet<QUuid> synchronisedCollections;
        CloudSyncTextVerdicts verdicts;
    };
    std::optional<std::function<FirstSnapshot()>> firstSnapshotReader(ModelContext &context);
    // Takes the work's result on the context's thread (what it does not take stays in `read`):
    // answers whether the snapshot is followed from now on. Not when the read failed (logged), or
    // too much was saved meanwhile, or a collection joined or left synchronisation: the caller may
    // read again, or in slices.
    bool takeFirstSnapshot(ModelContext &context, FirstSnapshot &read);

    // The same in two halves, so that the texts can be judged away from the caller's thread: the
    // next slice's items are read and the texts among them not judged before answered (nothing
    // left to read: complete); judgeTexts(unjudged), on any thread; then finishSnapshotSlice
    // with its verdicts, which answers whether preparing is over.
    struct SnapshotSlice {
        bool complete = false;
        QList<QString> unjudged;
    };
    StoreResult<SnapshotSlice> readSnapshotSlice(ModelContext &context, int sliceSize);
    // Whether each text is sensitive. Any thread.
    static QList<bool> judgeTexts(const QList<QString> &texts);
    bool finishSnapshotSlice(const QList<QString> &texts, const QList<bool> &sensitive);

    // Writes winning remote entries (each valid, at most one per key) into the store and saves:
    // collections first, so that items can join collections of the same call, then items. A
    // remote item update keeps the item in those of its collections that stay on this computer.
    // On a failed fetch nothing changes; on a failed save the changes are rolled back. Failures
    // are logged and answered.
    std::optional<StoreError> applyRemote(const QList<CloudSyncEntry> &entries, ModelContext &context);

    // Lets the followed snapshot take the journal's texts where its payload equals the journal
    // entry's: later comparisons of the two then find the same objects and cost nothing, where
    // comparing every synchronised text would hold the caller for a long time.
    void shareTexts(const CloudSyncJournal &journal);
    // The same, with the result computed elsewhere (CloudSyncPassMerge::withJournalTexts of the
    // snapshot `was`): taken only if the followed snapshot is still `was`. Answers whether it was.
    bool takeSharedSnapshot(const CloudSyncJournal::Snapshot &was, CloudSyncJournal::Snapshot shared);

    // How many saves of `context` this object has seen, absent when it does not follow that
    // context: while the count stays the same and nothing is unsaved, the last snapshot is current.
    std::optional<quint64> followedSaveCount(const ModelContext &context) const;

    // CloudSyncPayload::isSynchronisable, with remembered privacy verdicts.
    bool isSynchronisable(const CloudSyncPayload &payload);

private:
    StoreResult<CloudSyncJournal::Snapshot> fullSnapshot(ModelContext &context);
    static std::optional<CloudSyncPayload> itemPayload(const Item &item,
                                                       const QSet<QUuid> &synchronisedCollections,
                                                       CloudSyncTextVerdicts &verdicts);
    void judgeUnknownTexts(const QList<ItemPtr> &items);
    // The synchronised collections' payloads into the snapshot, and which ids they are (for the
    // items' memberships).
    static std::optional<StoreError> addCollections(ModelContext &context,
                                                    CloudSyncJournal::Snapshot &snapshot,
                                                    QSet<QUuid> &synchronised,
                                                    CloudSyncTextVerdicts &verdicts);
    static FirstSnapshot readFirstSnapshot(const StoreConnectionSource &source,
                                           CloudSyncTextVerdicts verdicts);
    std::optional<StoreError> refreshChanged(ModelContext &context);
    void forgetCache();
    void follow(ModelContext &context);
    void noteSaved(const ModelChanges &changes);

    static void applyCollection(const CloudSyncEntry &entry, QList<CategoryDefinitionPtr> &collections,
                                ModelContext &context);
    static void updateItem(Item &item, const CloudSyncPayload &payload,
                           const QList<CategoryDefinitionPtr> &collections,
                           const QSet<const CategoryDefinition *> &localOnlyCollections);

    Clock m_now;
    CloudSyncTextVerdicts m_verdicts;

    // The last snapshot of the followed context as saved, and the items saved since.
    QPointer<ModelContext> m_followed;
    QMetaObject::Connection m_followConnection;
    std::optional<CloudSyncJournal::Snapshot> m_cached;
    QSet<QUuid> m_synchronisedCollections;
    QSet<QUuid> m_changedItems;
    QSet<QUuid> m_changedCollections;
    // The first snapshot as far as it was read slice by slice.
    struct Preparation {
        CloudSyncJournal::Snapshot snapshot;
        qint64 lastKey = 0;
        // The items of the slice read last, until its texts are judged; whether it was the last.
        QList<ItemPtr> items;
        bool last = false;
        bool saved = false;
    };
    std::optional<Preparation> m_preparation;
    // While the first snapshot is read on another thread: the saves seen meanwhile are noted in
    // m_changedItems and m_changedCollections.
    bool m_readingElsewhere = false;
    int m_fullSnapshots = 0;
    quint64 m_savesSeen = 0;
};
