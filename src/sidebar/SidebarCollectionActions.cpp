/*
 * Changes collections through the model context and saves after each change. duplicate() finds a
 * free name, inserts the copy and then adds it to the categories of the live members;
 * dropDraggedItem() does the same for the one item the drag manager holds. Membership is written
 * from the item's side, by replacing its list of categories.
 */
#include "sidebar/SidebarCollectionActions.h"

#include "model/Item.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"
#include "sidebar/SidebarNavigation.h"
#include "ui/DragDropManager.h"

#include <QSet>

SidebarCollectionActions::SidebarCollectionActions(ModelContext &context, DragDropManager &drag)
    : m_context(context)
    , m_drag(drag) {}

QString SidebarCollectionActions::duplicateName(const QString &name, const QStringList &existingNames) {
    // Names are compared case-folded: with "work copy" taken, "Work" becomes "Work Copy 2". The
    // suffix goes onto the full name, so "Work Copy" becomes "Work Copy Copy".
    QSet<QString> taken;
    for (const QString &existing : existingNames)
        taken.insert(existing.toCaseFolded());
    QString candidate = name + QStringLiteral(" Copy");
    for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n)
        candidate = name + QStringLiteral(" Copy %1").arg(n);
    return candidate;
}

QStringList SidebarCollectionActions::collectionNames() const {
    FetchDescriptor<CategoryDefinition> all;
    all.propertiesToFetch = QVector<int>{CategoryDefinition::Name};
    QStringList names;
    if (auto collections = m_context.fetch(all)) {
        for (const CategoryDefinitionPtr &collection : *collections)
            names << collection->name();
    }
    return names;
}

bool SidebarCollectionActions::save(const char *function) {
    if (auto error = m_context.save()) {
        PersistenceLog::logFailure(*error, "save", __FILE__, function, __LINE__);
        return false;
    }
    return true;
}

CategoryDefinitionPtr SidebarCollectionActions::duplicate(const CategoryDefinitionPtr &collection) {
    const CategoryDefinitionPtr copy = CategoryDefinition::create(
        duplicateName(collection->name(), collectionNames()), collection->colorHex(), false);
    m_context.insert(copy);
    // Members are the live items of every collection carrying this id (ids need not be unique).
    QSet<Item *> given;
    FetchDescriptor<CategoryDefinition> sameId(Predicate::equal(CategoryDefinition::Id, collection->id()));
    // The fetch may return the passed collection again; `given` keeps its items from getting the
    // copy twice.
    QList<CategoryDefinitionPtr> sources{collection};
    if (auto found = m_context.fetch(sameId))
        sources += *found;
    // Items whose deletion can still be undone are set aside: as good as deleted.
    QVector<qint64> keys;
    for (const CategoryDefinitionPtr &source : std::as_const(sources)) {
        for (const ItemPtr &item : source->items())
            keys.append(item->persistentKey());
    }
    // Asked once for the keys of all sources instead of once per item. If the query fails, the set
    // is empty and no item is skipped on its account.
    const auto aside = m_context.setAsideKeys(Item::entityIndex(), keys);
    const QSet<qint64> setAside = aside ? QSet<qint64>(aside->cbegin(), aside->cend()) : QSet<qint64>();
    for (const CategoryDefinitionPtr &source : std::as_const(sources)) {
        // The loop below adds members to the copy, so the copy must not be a source itself.
        if (source == copy)
            continue;
        for (const ItemPtr &item : source->items()) {
            if (item->deletedAt() || given.contains(item.get()) || setAside.contains(item->persistentKey()))
                continue;
            given.insert(item.get());
            // setCategories() takes the whole list, so the memberships the item already has are
            // read and passed on with the new one.
            QList<CategoryDefinitionPtr> categories = item->categories();
            categories.append(copy);
            item->setCategories(categories);
        }
    }
    save("duplicateCollection");
    return copy;
}

void SidebarCollectionActions::remove(const CategoryDefinitionPtr &collection, QString &selection) {
    // The selection is a key made from the name, not the id, and is compared before the collection
    // is removed.
    if (selection == DashboardSelectionKey::collection(collection->name()).text())
        selection = DashboardSelectionKey::allItems();
    m_context.remove(collection);
    save("deleteCollection");
}

bool SidebarCollectionActions::acceptsDrag(bool fromOwnWindow) const {
    return fromOwnWindow && m_drag.draggedItem() != nullptr;
}

bool SidebarCollectionActions::dropDraggedItem(const CategoryDefinitionPtr &collection) {
    const ItemPtr item = m_drag.draggedItem();
    if (!item)
        return false;
    QList<CategoryDefinitionPtr> categories = item->categories();
    // Compared by id, so a different collection object with the same id counts as membership.
    // Nothing is written or saved then, but the drag still ends and the drop succeeds.
    const bool member =
        std::any_of(categories.cbegin(), categories.cend(),
                    [&](const CategoryDefinitionPtr &c) { return c->id() == collection->id(); });
    if (!member) {
        categories.append(collection);
        item->setCategories(categories);
        save("dropDraggedItem");
    }
    m_drag.resetDragState();
    return true;
}
