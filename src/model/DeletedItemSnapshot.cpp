/*
 * Copies an item into plain values and builds it again from them, with collections remembered as
 * ids and matched against the list makeItem() is given; kept() records just a row's id and key.
 */
#include "model/DeletedItemSnapshot.h"

#include "model/CategoryDefinition.h"

DeletedItemSnapshot::DeletedItemSnapshot(const Item &item)
    : values(item.values())
    , storedDataByteCount(item.storedDataByteCount()) {
    for (const CategoryDefinitionPtr &category : item.categories())
        categoryIDs.insert(category->id());
}

DeletedItemSnapshot DeletedItemSnapshot::kept(const QUuid &id, qint64 storeKey) {
    DeletedItemSnapshot snapshot;
    snapshot.values.id = id;
    snapshot.storeKey = storeKey;
    snapshot.keptInStore = true;
    return snapshot;
}

ItemPtr DeletedItemSnapshot::makeItem(const QList<CategoryDefinitionPtr> &collections) const {
    ItemPtr item = Item::create(values);
    item->setStoredDataByteCount(storedDataByteCount);
    QList<CategoryDefinitionPtr> categories;
    for (const CategoryDefinitionPtr &collection : collections) {
        // A remembered id with no match in the list is simply dropped.
        if (categoryIDs.contains(collection->id()))
            categories.append(collection);
    }
    item->setCategories(categories);
    return item;
}
