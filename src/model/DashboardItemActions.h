#pragma once

#include "model/DeletedItemSnapshot.h"
#include "model/Item.h"

#include <QList>
#include <QUuid>
#include <QVector>

#include <optional>

class ModelContext;

// The item actions that windows share: delete items keeping snapshots, restore snapshots, append
// one text item to another, pin and unpin. Each saves the context itself, logs a failed save or
// fetch, undoes its own changes when its final save fails and announces every successful save to
// sync. Main thread only.
class DashboardItemActions {
public:
    // Saves pending changes, then deletes the items from the store and saves again. Answers one
    // snapshot per item in the order given, or nothing when a save failed (nothing is deleted).
    static std::optional<QList<DeletedItemSnapshot>> deleteItems(const QList<ItemPtr> &items,
                                                                 ModelContext &context);
    // For an undo window: saves pending changes, then sets the rows with these keys aside in one
    // transaction without loading or rewriting them. The rows keep every value, image bytes and
    // collections included; every reader passes over them, and the launch purges any left behind.
    // Answers one snapshot (id and key) per row, or nothing when a save failed (nothing set aside).
    static std::optional<QList<DeletedItemSnapshot>>
    setAsideForUndo(const QVector<qint64> &keys, const QVector<QUuid> &ids, ModelContext &context);
    // Puts the rows of the snapshots kept in the store back, then inserts the other snapshots whose
    // id is not in the store, relinked to the collections that still carry their ids (one
    // transaction each). True when saved.
    static bool restore(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context);
    // Deletes for good the rows of snapshots kept in the store that are still set aside.
    // True when saved (or nothing was to delete).
    static bool purgeKeptRows(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context);
    // Appends the source's text to the target, which becomes the newest item, and deletes the
    // source. The source must be textual with a text, and not the target. True when saved.
    static bool append(const ItemPtr &source, const ItemPtr &target, ModelContext &context);
    // True when saved; on failure every item's previous pin state is written back.
    static bool setPinned(bool pinned, const QList<ItemPtr> &items, ModelContext &context);
};
