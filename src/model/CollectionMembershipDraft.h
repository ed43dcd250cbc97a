#pragma once

#include "model/Item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

// The tick state of one collection for the items being edited.
enum class CollectionMembershipState {
    none, // no item is in the collection
    some, // some but not all are
    all,  // every item is
};

// The manage-collections modal's draft of the user's ticks: what the items belonged to when it
// was made, and the decisions per collection id since. A decision that would leave every item as
// it was is never recorded, so an empty `changes` means there is nothing to save.
struct CollectionMembershipDraft {
    // Per item being edited, in order: the ids of the collections it belonged to.
    QList<QSet<QUuid>> originalIDs;
    // Per collection id: true adds every item to it, false removes every item from it.
    QHash<QUuid, bool> changes;

    // The draft of the items as they are, with no decisions yet.
    static CollectionMembershipDraft forItems(const QList<ItemPtr> &items);

    CollectionMembershipState state(const QUuid &collectionID) const;
    // Adds every item when the state is not `all`, removes every item when it is.
    void toggle(const QUuid &collectionID);
    // Takes over the decisions of an earlier draft of the same items for the collections still
    // listed; one that would now leave every item as it is is dropped.
    void adopt(const QHash<QUuid, bool> &decisions, const QSet<QUuid> &listed);

private:
    qsizetype originalCount(const QUuid &collectionID) const;
};
