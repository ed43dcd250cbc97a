/*
 * Checks every decision before the first write, then rebuilds each item's list and saves once for
 * all of them, so the change succeeds or is rolled back as a whole.
 */
#include "model/CollectionMembership.h"

#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"

#include <QSet>

bool CollectionMembership::apply(const QHash<QUuid, bool> &changes, const QList<ItemPtr> &items,
                                 const QList<CategoryDefinitionPtr> &collections, ModelContext &context) {
    QSet<QUuid> known;
    for (const CategoryDefinitionPtr &collection : collections)
        known.insert(collection->id());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (!known.contains(it.key()))
            return false;
    }

    // One list per item, at the item's index; the rebuilding below and the rollback both read from
    // it.
    QList<QList<CategoryDefinitionPtr>> previous;
    previous.reserve(items.size());
    for (const ItemPtr &item : items)
        previous.append(item->categories());

    for (qsizetype i = 0; i < items.size(); ++i) {
        QList<CategoryDefinitionPtr> updated;
        QSet<QUuid> present;
        for (const CategoryDefinitionPtr &collection : previous[i]) {
            // An id without a decision defaults to true here and stays, but to false in the next
            // loop and adds nothing. With A false and C true, an item in A and B ends up in B and
            // C.
            if (changes.value(collection->id(), true)) {
                updated.append(collection);
                present.insert(collection->id());
            }
        }
        for (const CategoryDefinitionPtr &collection : collections) {
            const QUuid id = collection->id();
            if (changes.value(id, false) && !present.contains(id)) {
                updated.append(collection);
                present.insert(id);
            }
        }
        items[i]->setCategories(updated);
    }

    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i]->setCategories(previous[i]);
        return false;
    }
    return true;
}
