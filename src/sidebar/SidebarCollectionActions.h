#pragma once

#include "model/CategoryDefinition.h"

#include <QString>
#include <QStringList>

class DragDropManager;
class ModelContext;

// What the sidebar does to collections directly: duplicate, delete, and add a dragged history
// item to one. Each saves at once; a failed save is logged and the change stays pending (the
// sidebar shows it).
class SidebarCollectionActions {
public:
    SidebarCollectionActions(ModelContext &context, DragDropManager &drag);

    // name + " Copy", then " Copy 2", " Copy 3"… until no collection carries it (ignoring letter
    // case): collections are told apart by name, so two of one name could not both be shown.
    static QString duplicateName(const QString &name, const QStringList &existingNames);

    // A copy with the next free name, the same colour, not default, holding the same live items.
    CategoryDefinitionPtr duplicate(const CategoryDefinitionPtr &collection);
    // Deletes the collection (its items stay); a selection of its name moves to "smart_All".
    void remove(const CategoryDefinitionPtr &collection, QString &selection);

    // A drag may land on a collection row only from our own window while a history item is dragged.
    bool acceptsDrag(bool fromOwnWindow) const;
    // Adds the dragged item to the collection (unless it is a member) and ends the drag. False,
    // changing nothing, when no item is being dragged. The drag's payload is never read.
    bool dropDraggedItem(const CategoryDefinitionPtr &collection);

private:
    bool save(const char *function);
    QStringList collectionNames() const;

    ModelContext &m_context;
    DragDropManager &m_drag;
};
