#pragma once

#include "model/Item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// A value copy of a deleted item, from which it can be inserted again with the same id. It holds
// no store objects: collections are remembered by id, so it stays valid after the item and any of
// its collections are gone.
struct DeletedItemSnapshot {
    Item::Values values;
    qint64 storedDataByteCount = 0;
    QSet<QUuid> categoryIDs;
    // The item's row stays in the store, set aside, with all its values and collections; the
    // snapshot then holds only the id and the row's key, and an undo puts the row back.
    bool keptInStore = false;
    qint64 storeKey = 0;

    DeletedItemSnapshot() = default;
    // Copies every field of the item, image bytes included, and its collections' ids.
    explicit DeletedItemSnapshot(const Item &item);
    // The snapshot of a row that stays in the store, set aside.
    static DeletedItemSnapshot kept(const QUuid &id, qint64 storeKey);

    // A new item with the snapshot's values and stored byte count (as it was, not recounted), in
    // every given collection whose id the snapshot remembers, in the given order. Not inserted.
    ItemPtr makeItem(const QList<CategoryDefinitionPtr> &collections) const;
};
