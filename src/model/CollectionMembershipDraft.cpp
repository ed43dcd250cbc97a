/*
 * Holds the collection ids each item started with and, on top, a hash of decisions; a decision
 * overrides what the original sets say. toggle() and adopt() store a decision only if it would
 * change at least one item, so going back to the starting point leaves no entry behind.
 */
#include "model/CollectionMembershipDraft.h"

#include "model/CategoryDefinition.h"

CollectionMembershipDraft CollectionMembershipDraft::forItems(const QList<ItemPtr> &items) {
    CollectionMembershipDraft draft;
    for (const ItemPtr &item : items) {
        QSet<QUuid> ids;
        for (const CategoryDefinitionPtr &collection : item->categories())
            ids.insert(collection->id());
        draft.originalIDs.append(ids);
    }
    return draft;
}

qsizetype CollectionMembershipDraft::originalCount(const QUuid &collectionID) const {
    return std::count_if(originalIDs.cbegin(), originalIDs.cend(),
                         [&](const QSet<QUuid> &ids) { return ids.contains(collectionID); });
}

CollectionMembershipState CollectionMembershipDraft::state(const QUuid &collectionID) const {
    if (const auto change = changes.constFind(collectionID); change != changes.cend())
        return *change ? CollectionMembershipState::all : CollectionMembershipState::none;
    const qsizetype count = originalCount(collectionID);
    // Tested before the comparison with the item count, so a draft without items reports none
    // although 0 equals 0.
    if (count == 0)
        return CollectionMembershipState::none;
    return count == originalIDs.size() ? CollectionMembershipState::all : CollectionMembershipState::some;
}

// With a collection on 1 of 3 items, toggling goes from some to all, then to none, then to all
// again; some does not return. On 3 of 3 the second toggle just removes the decision.
void CollectionMembershipDraft::toggle(const QUuid &collectionID) {
    const bool adding = state(collectionID) != CollectionMembershipState::all;
    const qsizetype count = originalCount(collectionID);
    if (adding) {
        if (count != originalIDs.size())
            changes.insert(collectionID, true);
        else
            changes.remove(collectionID);
    } else {
        if (count != 0)
            changes.insert(collectionID, false);
        else
            changes.remove(collectionID);
    }
}

void CollectionMembershipDraft::adopt(const QHash<QUuid, bool> &decisions, const QSet<QUuid> &listed) {
    for (auto it = decisions.cbegin(); it != decisions.cend(); ++it) {
        // An id that is not listed is passed over, and a decision already held for it stays.
        if (!listed.contains(it.key()))
            continue;
        const qsizetype count = originalCount(it.key());
        const bool changesSomething = it.value() ? count != originalIDs.size() : count != 0;
        if (changesSomething)
            changes.insert(it.key(), it.value());
        else
            changes.remove(it.key());
    }
}
