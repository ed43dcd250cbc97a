#pragma once

#include "model/CategoryDefinition.h"
#include "model/Item.h"

#include <QHash>
#include <QList>
#include <QUuid>

class ModelContext;

// Changes the collection membership of one or more items at once, from the manage-collections
// modal's decisions.
class CollectionMembership {
public:
    // Every item keeps its collections in their order, minus those mapped to false, then gains
    // those mapped to true that it lacks, in the order of `collections` (the first of several
    // sharing an id). False, changing nothing, when a decision names an id that no given collection
    // carries (deleted meanwhile). On a failed save every item's previous collections are written
    // back. True when saved.
    static bool apply(const QHash<QUuid, bool> &changes, const QList<ItemPtr> &items,
                      const QList<CategoryDefinitionPtr> &collections, ModelContext &context);
};
