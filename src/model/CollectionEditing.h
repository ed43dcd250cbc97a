#pragma once

#include "model/CategoryDefinition.h"

#include <QList>
#include <QString>

class ModelContext;

// Renames and recolours one collection for the collection editor.
class CollectionEditing {
public:
    // Sets the trimmed name and the colour text (exactly as given) and saves. False, with nothing
    // changed or logged, when the trimmed name is empty or another collection (any other id) has
    // the same trimmed name in a localised comparison that ignores letter case. On a failed save
    // the old name and colour are written back. True when saved.
    static bool save(const CategoryDefinitionPtr &collection, const QString &name, const QString &colorHex,
                     const QList<CategoryDefinitionPtr> &collections, ModelContext &context);
};
