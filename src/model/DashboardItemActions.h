#pragma once

#include "model/DeletedItemSnapshot.h"
#include "model/Item.h"

#include <QList>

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
    // For an undo window: saves pending changes, then in one save marks the items that carry
    // binary values deleted (their rows, bytes and collections stay in the store; every reader
    // passes over marked items, and the launch purges any left behind) and deletes the others.
    // Answers one snapshot per item in the order given, those of marked items without binary
    // values, or nothing when a save failed (nothing is deleted or marked).
    static std::optional<QList<DeletedItemSnapshot>> deleteItemsKeepingBinaryRows(const QList<ItemPtr> &items,
                                                                                  ModelContext &context);
    // Inserts the snapshots whose id is not in the store (also not as an item marked deleted),
    // relinked to the collections that still carry their ids, and takes the deletion mark off the
    // rows of snapshots kept in the store. One save; true when saved.
    static bool restore(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context);
    // Deletes for good the rows of snapshots kept in the store that are still marked deleted.
    // True when saved (or nothing was to delete).
    static bool purgeKeptRows(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context);
    // Appends the source's text to the target, which becomes the newest item, and deletes the
    // source. The source must be textual with a text, and not the target. True when saved.
    static bool append(const ItemPtr &source, const ItemPtr &target, ModelContext &context);
    // True when saved; on failure every item's previous pin state is written back.
    static bool setPinned(bool pinned, const QList<ItemPtr> &items, ModelContext &context);
};
