#include "model/CollectionEditing.h"

#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"

#include <QCollator>

bool CollectionEditing::save(const CategoryDefinitionPtr &collection, const QString &name,
                             const QString &colorHex, const QList<CategoryDefinitionPtr> &collections,
                             ModelContext &context) {
    if (!collection)
        return false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Any collection carrying the edited one's id is passed over: a collection may change the case
    // or the surrounding blanks of its own name.
    for (const CategoryDefinitionPtr &other : collections) {
        if (other->id() != collection->id() && collator.compare(other->name().trimmed(), trimmed) == 0)
            return false;
    }

    const QString previousName = collection->name();
    const QString previousColorHex = collection->colorHex();
    collection->setName(trimmed);
    collection->setColorHex(colorHex);
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        // Only this collection is put back; other unsaved changes of the context stay.
        collection->setName(previousName);
        collection->setColorHex(previousColorHex);
        return false;
    }
    return true;
}
