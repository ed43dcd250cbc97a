/*
 * Deleted rows pass through two lists: m_snapshots while an undo can still bring them back, then
 * m_purgeQueue once their window has ended and they only wait for removal. A deletion appends to
 * the first list and restarts the deadline; undo() empties it without purging, while expiry or
 * clear() moves its content to the second. The queue is worked off from a zero-delay timer, which
 * hands it to the store writer or, without a matching one, purges it here in batches. Both lists
 * refer to rows of m_context, so useContext() has to run before rows of another context are added.
 */
#include "model/ClipboardDeletionUndo.h"

#include "model/DashboardItemActions.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreWriter.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <algorithm>

ClipboardDeletionUndo::ClipboardDeletionUndo(MonotonicClock &clock, StoreWriter *writer, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_writer(writer) {}

ClipboardDeletionUndo::~ClipboardDeletionUndo() {
    if (m_expiry)
        m_expiry->cancel();
}

// The deadline itself already counts as expired, so a call arriving exactly after the lifetime
// ends the window. Without a deadline nothing expires.
bool ClipboardDeletionUndo::hasExpired() const {
    return m_deadline && m_clock.now() >= *m_deadline;
}

void ClipboardDeletionUndo::setSnapshots(QList<DeletedItemSnapshot> snapshots) {
    m_snapshots = std::move(snapshots);
    Q_EMIT snapshotsChanged();
}

bool ClipboardDeletionUndo::deleteItems(const QList<ItemPtr> &items, ModelContext &context) {
    if (items.isEmpty()) {
        // The early returns end an overdue window themselves, because deleteRows(), which does it
        // otherwise, is not reached.
        if (hasExpired())
            clear();
        return false;
    }
    // Unsaved items get their row keys from this save.
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        if (hasExpired())
            clear();
        return false;
    }
    // Filled in step, so that the entries at one index belong to the same item; a skipped item is
    // missing from both.
    QVector<qint64> keys;
    QVector<QUuid> ids;
    keys.reserve(items.size());
    ids.reserve(items.size());
    for (const ItemPtr &item : items) {
        if (item->isDeleted() || item->persistentKey() <= 0)
            continue; // deleted meanwhile
        keys.append(item->persistentKey());
        ids.append(item->id());
    }
    return deleteRows(keys, ids, context);
}

bool ClipboardDeletionUndo::deleteRows(const QVector<qint64> &keys, const QVector<QUuid> &ids,
                                       ModelContext &context) {
    // An overdue window ends before the new deletion; otherwise its rows would join the new window
    // and could be undone again.
    if (hasExpired())
        clear();
    if (keys.isEmpty())
        return false;
    std::optional<QList<DeletedItemSnapshot>> deleted =
        DashboardItemActions::setAsideForUndo(keys, ids, context);
    // A failure leaves a window that is still open with its snapshots and deadline as they were.
    if (!deleted)
        return false;
    // Must come before the append: a change of context purges and empties m_snapshots, which would
    // take the rows just set aside with it.
    useContext(context);

    setSnapshots(m_snapshots + *deleted);
    if (m_expiry)
        m_expiry->cancel();
    // Deletions at 0 s and 4 s move the deadline from 6 s to 10 s for both, so an undo at 9 s
    // restores the two together.
    const MonotonicClock::Duration deadline = m_clock.now() + lifetime;
    m_deadline = deadline;
    // The expiry compares the buffer's current deadline, not the one it was started for: only the
    // window of the latest deletion ends the buffer.
    QPointer<ClipboardDeletionUndo> self(this);
    m_expiry = m_clock.callAfter(lifetime, [self] {
        if (self && self->hasExpired())
            self->clear();
    });
    return true;
}

bool ClipboardDeletionUndo::undo(ModelContext &context) {
    if (hasExpired())
        clear();
    if (m_snapshots.isEmpty())
        return false;
    if (!DashboardItemActions::restore(m_snapshots, context))
        return false;
    // The restored rows are in use again, so they must not reach the purge queue.
    discard(false);
    return true;
}

void ClipboardDeletionUndo::clear() {
    discard(true);
}

void ClipboardDeletionUndo::discard(bool purge) {
    if (m_expiry) {
        m_expiry->cancel();
        m_expiry.reset();
    }
    // Kept before setSnapshots() replaces the list, since these rows may still have to be queued.
    const QList<DeletedItemSnapshot> ended = m_snapshots;
    setSnapshots({});
    m_deadline.reset();
    if (!purge || !m_context || ended.isEmpty())
        return;
    m_purgeQueue += ended;
    schedulePurge();
}

void ClipboardDeletionUndo::schedulePurge() {
    // One pending turn is enough: rows queued in the meantime are taken by it or by the turns that
    // follow.
    if (m_purgeScheduled || m_purgeQueue.isEmpty())
        return;
    m_purgeScheduled = true;
    QTimer::singleShot(0, this, &ClipboardDeletionUndo::purgeBatch);
}

void ClipboardDeletionUndo::useContext(ModelContext &context) {
    if (m_context && m_context != &context) {
        // Purged in the old context before m_context changes. std::exchange empties both lists
        // while handing over their rows, so no key is later looked up in the wrong store.
        DashboardItemActions::purgeKeptRows(std::exchange(m_snapshots, {}) + std::exchange(m_purgeQueue, {}),
                                            *m_context);
    }
    m_context = &context;
}

void ClipboardDeletionUndo::purgeLeftovers(ModelContext &context) {
    const auto keys = context.setAsideKeys(Item::entityIndex());
    if (!keys) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(keys.error(), "fetch");
        return;
    }
    if (keys->isEmpty())
        return;
    useContext(context);
    // The set-aside rows found in the store include those of an open window and those already
    // queued. Leaving them out keeps the window undoable and queues no row twice.
    QSet<qint64> held;
    for (const QList<DeletedItemSnapshot> *list : {&m_snapshots, &m_purgeQueue}) {
        for (const DeletedItemSnapshot &snapshot : *list) {
            if (snapshot.keptInStore)
                held.insert(snapshot.storeKey);
        }
    }
    if (StoreWriter *writer = purgingWriter()) {
        // Only the keys: making a snapshot of each of many rows would itself hold the main thread.
        QVector<qint64> leftover;
        leftover.reserve(keys->size());
        for (qint64 key : *keys) {
            if (!held.contains(key))
                leftover.append(key);
        }
        writer->purgeSetAside(Item::entityIndex(), leftover);
        return;
    }
    for (qint64 key : *keys) {
        if (!held.contains(key))
            m_purgeQueue.append(DeletedItemSnapshot::kept(QUuid(), key));
    }
    schedulePurge();
}

StoreWriter *ClipboardDeletionUndo::purgingWriter() const {
    // Asked anew at each use, because the writer and the context are both held weakly and may be
    // gone by then.
    return m_writer && m_context && &m_writer->mainContext() == m_context.data() ? m_writer.data() : nullptr;
}

qsizetype ClipboardDeletionUndo::pendingPurgeCount() const {
    const StoreWriter *writer = purgingWriter();
    return m_purgeQueue.size() + (writer ? writer->pendingPurgeCount() : 0);
}

void ClipboardDeletionUndo::purgeBatch() {
    // Reset first, or the schedulePurge() at the end would return without starting the next turn.
    m_purgeScheduled = false;
    if (!m_context) {
        m_purgeQueue.clear(); // the store is closed; the next launch purges what is left
        return;
    }
    if (StoreWriter *writer = purgingWriter()) {
        QVector<qint64> keys;
        keys.reserve(m_purgeQueue.size());
        for (const DeletedItemSnapshot &snapshot : std::exchange(m_purgeQueue, {})) {
            if (snapshot.keptInStore)
                keys.append(snapshot.storeKey);
        }
        writer->purgeSetAside(Item::entityIndex(), keys);
        return;
    }
    const QList<DeletedItemSnapshot> batch = m_purgeQueue.mid(0, m_purgeBatch);
    // Taken off the queue before the outcome is known, so a failing batch cannot come back turn
    // after turn.
    m_purgeQueue.remove(0, batch.size());
    QElapsedTimer timer;
    timer.start();
    // A failed batch stays set aside, hidden from every list, until the next launch purges it.
    DashboardItemActions::purgeKeptRows(batch, *m_context);
    // Rows differ much in what their removal costs (long texts leave the substring index slowly):
    // the next batch is sized after this one, so that each turn stays short.
    const qint64 elapsedMs = std::max<qint64>(timer.elapsed(), 1);
    // A batch of 50 that took 20 ms gives 50 * 40 / 20 = 100 rows next; one that took 400 ms gives
    // 5, raised to the minimum of 10. Counting 0 ms as 1 avoids a division by zero.
    m_purgeBatch = std::clamp<qsizetype>(batch.size() * purgeTurnTarget.count() / elapsedMs,
                                         minimumPurgeBatch, maximumPurgeBatch);
    schedulePurge();
}
