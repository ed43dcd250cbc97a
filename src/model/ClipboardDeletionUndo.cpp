#include "model/ClipboardDeletionUndo.h"

#include "model/DashboardItemActions.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"

ClipboardDeletionUndo::ClipboardDeletionUndo(MonotonicClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock) {}

ClipboardDeletionUndo::~ClipboardDeletionUndo() {
    if (m_expiry)
        m_expiry->cancel();
}

ClipboardDeletionUndo &ClipboardDeletionUndo::shared() {
    static ClipboardDeletionUndo *instance = new ClipboardDeletionUndo(MonotonicClock::system());
    return *instance;
}

bool ClipboardDeletionUndo::hasExpired() const {
    return m_deadline && m_clock.now() >= *m_deadline;
}

void ClipboardDeletionUndo::setSnapshots(QList<DeletedItemSnapshot> snapshots) {
    m_snapshots = std::move(snapshots);
    Q_EMIT snapshotsChanged();
}

bool ClipboardDeletionUndo::deleteItems(const QList<ItemPtr> &items, ModelContext &context) {
    if (items.isEmpty()) {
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
    if (hasExpired())
        clear();
    if (keys.isEmpty())
        return false;
    std::optional<QList<DeletedItemSnapshot>> deleted = DashboardItemActions::markDeleted(keys, ids, context);
    if (!deleted)
        return false;
    // A buffer is tied to one store at a time: rows kept in another one go now.
    if (m_context && m_context != &context)
        DashboardItemActions::purgeKeptRows(std::exchange(m_snapshots, {}), *m_context);
    m_context = &context;

    setSnapshots(m_snapshots + *deleted);
    if (m_expiry)
        m_expiry->cancel();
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
    const QList<DeletedItemSnapshot> ended = m_snapshots;
    setSnapshots({});
    m_deadline.reset();
    if (purge && m_context)
        DashboardItemActions::purgeKeptRows(ended, *m_context);
}
