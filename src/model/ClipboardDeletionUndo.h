#pragma once

#include "model/DeletedItemSnapshot.h"
#include "model/Item.h"
#include "platform/system/MonotonicClock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVector>

#include <memory>
#include <optional>

class ModelContext;
class StoreWriter;

// Lets the user take back deletions for six seconds after the latest one. A deletion sets the
// items' rows aside in one transaction: every list passes over them at once, while their values,
// image bytes and collections stay in the store, so the buffer holds only ids and row keys however
// much was deleted. The rows leave the store for good when the window ends or the buffer is
// cleared (and at the next launch, should the application end first). An undo puts them back. Quick
// successive deletions share one window and are undone together. Main thread only.
//
// Given the store writer of the context, the rows go for good on the writer's thread, so that
// neither their deletion nor the disk holds the main thread; otherwise (a store in memory, another
// store) they go here, a batch per turn of the event loop.
class ClipboardDeletionUndo : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds lifetime{6};

    explicit ClipboardDeletionUndo(MonotonicClock &clock, StoreWriter *writer = nullptr,
                                   QObject *parent = nullptr);
    ~ClipboardDeletionUndo() override;

    // Deletes the items and keeps their snapshots; the window ends six seconds from now for every
    // snapshot held. False when there was nothing to delete or the deletion failed.
    bool deleteItems(const QList<ItemPtr> &items, ModelContext &context);
    // The same for rows known by their keys and ids (a large selection), without loading them.
    bool deleteRows(const QVector<qint64> &keys, const QVector<QUuid> &ids, ModelContext &context);
    // Restores every snapshot held; true empties the buffer. A failed restore keeps the buffer
    // open until its deadline so the user can try again.
    bool undo(ModelContext &context);
    // Empties the buffer, so nothing deleted before can be brought back; the rows it kept are
    // deleted for good over the next turns of the event loop.
    void clear();
    // Deletes for good, over the next turns of the event loop as after a window, the rows an
    // earlier run left set aside (it ended within an undo window); rows this buffer holds stay.
    void purgeLeftovers(ModelContext &context);
    // Rows of ended windows not deleted yet (with the store writer: whose deletion the context has
    // not taken yet).
    qsizetype pendingPurgeCount() const;
    // Rows deleted in the first turn of a purge; later turns size their batch to take about
    // purgeTurnTarget.
    static constexpr qsizetype purgeBatchSize = 50;
    static constexpr std::chrono::milliseconds purgeTurnTarget{40};

    // What an undo would restore, in deletion order; empty when there is nothing to undo.
    const QList<DeletedItemSnapshot> &snapshots() const { return m_snapshots; }
    std::optional<MonotonicClock::Duration> deadline() const { return m_deadline; }

Q_SIGNALS:
    // Every assignment of the snapshots, also one that leaves them as they were.
    void snapshotsChanged();

private:
    bool hasExpired() const;
    void setSnapshots(QList<DeletedItemSnapshot> snapshots);
    // Ends the window; with purge the rows kept in the store go for good.
    void discard(bool purge);
    void schedulePurge();
    // The buffer keeps rows of one store at a time: those of another go at once.
    void useContext(ModelContext &context);
    // Deletes the rows of ended windows a batch per event-loop turn, so that a large deletion
    // never holds the main thread for long.
    void purgeBatch();
    // The writer purges the rows of m_context, if there is one and it writes that context's store.
    StoreWriter *purgingWriter() const;

    MonotonicClock &m_clock;
    QPointer<StoreWriter> m_writer;
    QPointer<ModelContext> m_context; // where the kept rows are
    QList<DeletedItemSnapshot> m_purgeQueue;
    bool m_purgeScheduled = false;
    static constexpr qsizetype minimumPurgeBatch = 10;
    static constexpr qsizetype maximumPurgeBatch = 2000;
    qsizetype m_purgeBatch = purgeBatchSize;
    QList<DeletedItemSnapshot> m_snapshots;
    std::shared_ptr<DelayedCall> m_expiry;
    std::optional<MonotonicClock::Duration> m_deadline;
};
