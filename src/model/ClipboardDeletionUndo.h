#pragma once

#include "model/DeletedItemSnapshot.h"
#include "model/Item.h"
#include "platform/system/MonotonicClock.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ModelContext;

// Lets the user take back deletions for six seconds after the latest one. Items without binary
// values leave the store at once and the buffer keeps their snapshots; items with binary values
// (images, previews) stay in the store marked deleted, hidden from every list, so that no image
// bytes are held in memory, and leave it for good when the window ends or the buffer is cleared.
// An undo inserts or unmarks them again in one save. Quick successive deletions share one window
// and are undone together. Main thread only.
class ClipboardDeletionUndo : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds lifetime{6};

    explicit ClipboardDeletionUndo(MonotonicClock &clock, QObject *parent = nullptr);
    ~ClipboardDeletionUndo() override;

    // The one instance of the process, on the system's monotonic clock.
    static ClipboardDeletionUndo &shared();

    // Deletes the items and keeps their snapshots; the window ends six seconds from now for every
    // snapshot held. False when there was nothing to delete or the deletion failed.
    bool deleteItems(const QList<ItemPtr> &items, ModelContext &context);
    // Restores every snapshot held; true empties the buffer. A failed restore keeps the buffer
    // open until its deadline so the user can try again.
    bool undo(ModelContext &context);
    // Empties the buffer, so nothing deleted before can be brought back; the rows kept for it are
    // deleted for good.
    void clear();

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

    MonotonicClock &m_clock;
    QPointer<ModelContext> m_context; // where the kept rows are
    QList<DeletedItemSnapshot> m_snapshots;
    std::shared_ptr<DelayedCall> m_expiry;
    std::optional<MonotonicClock::Duration> m_deadline;
};
