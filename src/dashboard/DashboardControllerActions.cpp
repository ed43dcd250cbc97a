/*
 * Turns a user's command into a store change, and that into controller state and a feedback
 * message. The handlers check their input first, and those that write to the store touch the
 * selection, details item or open modal only after the write succeeded, so a failed action can be
 * tried again from where it stood. Collection edits refresh m_categories before comparing names or
 * ids with it, because the held list may be stale. Both ways of deleting items meet in deleteRows,
 * which needs only store keys and ids.
 */
#include "dashboard/DashboardController.h"

// The actions the dashboard's controls, cards and dialogs start: collections, membership, append,
// delete and undo, and the edit-mode batch actions. The state and its rules are in
// DashboardController.cpp.

#include "dashboard/DashboardItemQuery.h"
#include "dashboard/DashboardMessages.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/CollectionEditing.h"
#include "model/CollectionMembership.h"
#include "model/DashboardItemActions.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"

#include <QCollator>

namespace {

// Ids per existence query: well below SQLite's limit on bound values.
constexpr qsizetype idsPerQuery = 500;

} // namespace

// ---- Actions -------------------------------------------------------------------------------------

bool DashboardController::createCollection(const QString &name, const QString &colorHex) {
    const auto fail = [this] {
        showFeedback(DashboardMessages::collectionCreateFailed, true, messageDuration);
        return false;
    };
    // Creation counts only while the modal is showing. Success closes it, so a second submit of
    // the same form fails here instead of reaching the store.
    if (!m_isShowingCollectionModal || name.isEmpty())
        return fail();
    refreshCategories();
    // Names are unique regardless of case: with "Work" stored, "work" compares as 0 and is
    // refused.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const CategoryDefinitionPtr &collection : std::as_const(m_categories)) {
        if (collator.compare(collection->name(), name) == 0)
            return fail();
    }
    const CategoryDefinitionPtr collection = CategoryDefinition::create(name, colorHex, false);
    m_context.insert(collection);
    if (const auto error = m_context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        // Takes the pending insert back. Left in the context, the collection could be written by a
        // later, unrelated save.
        m_context.remove(collection);
        return fail();
    }
    // Read again now, not on the next turn: the membership editor, shown again below, lists it.
    refreshCategories();
    // Waiting assignment items mean the user came from the membership editor, so the current
    // filter stays. Otherwise the dashboard moves to the new collection.
    if (m_assignmentItems.isEmpty())
        setSelectedCategory(DashboardSelectionKey::collection(name));
    setShowingCollectionModal(false);
    showFeedback(DashboardMessages::collectionCreated, false, messageDuration);
    return true;
}

bool DashboardController::saveEditedCollection(const CategoryDefinitionPtr &collection, const QString &name,
                                               const QString &colorHex) {
    const auto fail = [this] {
        showFeedback(DashboardMessages::collectionUpdateFailed, true, messageDuration);
        return false;
    };
    if (!collection)
        return fail();
    // Taken before the save changes it: the selection key is built from the name, so only the old
    // name can tell whether this collection is the selected one.
    const QString oldName = collection->name();
    refreshCategories();
    // Matched by id rather than pointer, as the refreshed list may hold another object for the
    // same collection. A collection that is no longer listed fails the save.
    const bool exists =
        std::any_of(m_categories.cbegin(), m_categories.cend(),
                    [&](const CategoryDefinitionPtr &c) { return c->id() == collection->id(); });
    if (!exists)
        return fail();
    if (!CollectionEditing::save(collection, name, colorHex, m_categories, m_context))
        return fail();
    // Renaming "Work" to "Jobs" while "Work" is selected moves the selection to the "Jobs" key.
    // Without this the filter would keep naming a collection that no longer exists.
    if (m_selectedCategory == DashboardSelectionKey::collection(oldName).text())
        setSelectedCategory(DashboardSelectionKey::collection(collection->name()));
    // Must follow the last use of the parameter: when called through saveEditingCollection, it
    // refers to m_editingCollection itself, which this call clears.
    setEditingCollection(nullptr);
    showFeedback(DashboardMessages::collectionUpdated, false, messageDuration);
    return true;
}

bool DashboardController::saveEditingCollection(const QString &name, const QString &colorHex) {
    return saveEditedCollection(m_editingCollection, name, colorHex);
}

bool DashboardController::applyCollectionMembership(const QHash<QUuid, bool> &changes) {
    const auto fail = [this] {
        showFeedback(DashboardMessages::collectionsUpdateFailed, true, messageDuration);
        return false;
    };
    const QList<ItemPtr> items = m_assignmentItems;
    if (items.isEmpty())
        return fail();
    // Every edited item must still be live in the store; one that went meanwhile spoils the batch.
    QVariantList ids;
    QSet<QUuid> wanted;
    for (const ItemPtr &item : items) {
        if (item->isDeleted() || item->deletedAt())
            return fail();
        ids.append(QVariant::fromValue(item->id()));
        wanted.insert(item->id());
    }
    QSet<QUuid> present;
    // Asks in slices: 1200 ids give queries starting at 0, 500 and 1000, and mid() cuts the last
    // one to 200.
    for (qsizetype start = 0; start < ids.size(); start += idsPerQuery) {
        FetchDescriptor<Item> live(Predicate::inList(Item::Id, ids.mid(start, idsPerQuery)) &&
                                   Predicate::isNull(Item::DeletedAt));
        // Only presence matters, so the id is the one property fetched.
        live.propertiesToFetch = QVector<int>{Item::Id};
        const auto found = m_context.fetch(live);
        if (!found) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(found.error(), "fetch");
            return fail();
        }
        for (const ItemPtr &item : *found)
            present.insert(item->id());
    }
    // Compared as sets, so neither the order of results nor an item listed twice matters. One
    // missing id refuses the whole change before anything is written.
    if (present != wanted)
        return fail();
    refreshCategories();
    if (!CollectionMembership::apply(changes, items, m_categories, m_context))
        return fail();
    setCollectionAssignmentItems({});
    showFeedback(DashboardMessages::collectionsUpdated, false, messageDuration);
    return true;
}

void DashboardController::appendToPreviousText(const ItemPtr &item, const ItemPtr &target) {
    if (!item || !target) {
        showFeedback(DashboardMessages::appendFailed, true, messageDuration);
        return;
    }
    const QUuid id = item->id();
    // Noted before the append, so the cleanup below does not depend on what the append does to the
    // item.
    const bool wasSelectedItem = m_selectedItem && m_selectedItem->id() == id;
    if (!DashboardItemActions::append(item, target, m_context)) {
        showFeedback(DashboardMessages::appendFailed, true, messageDuration);
        return;
    }
    if (m_selectedIds.contains(id)) {
        QSet<QUuid> ids = m_selectedIds;
        ids.remove(id);
        setSelectedIds(std::move(ids));
    }
    if (wasSelectedItem)
        setSelectedItem(nullptr);
    showFeedback(DashboardMessages::appended, false, messageDuration);
}

void DashboardController::deleteItems(const QList<ItemPtr> &items) {
    if (items.isEmpty())
        return;
    // Unsaved items get their row keys from this save.
    if (const auto error = m_context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        showFeedback(DashboardMessages::deleteFailed, true, messageDuration);
        return;
    }
    QVector<qint64> keys;
    QVector<QUuid> ids;
    keys.reserve(items.size());
    ids.reserve(items.size());
    for (const ItemPtr &item : items) {
        // Null, already deleted and keyless items are skipped and the rest still go. If none
        // remain, deleteRows returns without a message.
        if (!item || item->isDeleted() || item->persistentKey() <= 0)
            continue;
        keys.append(item->persistentKey());
        ids.append(item->id());
    }
    deleteRows(keys, ids);
}

// keys[i] and ids[i] must describe the same row. Success shows no feedback message here;
// deletedItemsMessage supplies the text for that case.
void DashboardController::deleteRows(const QVector<qint64> &keys, const QVector<QUuid> &ids) {
    if (keys.isEmpty())
        return;
    const QSet<QUuid> deleted(ids.cbegin(), ids.cend());
    // The id is copied now because the details item may be among the rows about to go.
    const std::optional<QUuid> selectedId =
        m_selectedItem ? std::optional<QUuid>(m_selectedItem->id()) : std::nullopt;
    // Decided before anything is deleted: whether nothing displayed would be left.
    const bool emptiesList = std::all_of(m_listing.ids.cbegin(), m_listing.ids.cend(),
                                         [&](const QUuid &id) { return deleted.contains(id); });

    if (!m_deletionUndo.deleteRows(keys, ids, m_context)) {
        showFeedback(DashboardMessages::deleteFailed, true, messageDuration);
        return;
    }
    if (!m_selectedIds.isEmpty()) {
        QSet<QUuid> kept = m_selectedIds;
        kept.removeIf([&](const QUuid &id) { return deleted.contains(id); });
        setSelectedIds(std::move(kept));
    }
    if (selectedId && deleted.contains(*selectedId))
        setSelectedItem(nullptr);
    // With three items displayed, deleting all three ends edit mode and deleting two keeps it. An
    // empty listing also counts as emptied, since all_of is true for no elements.
    if (emptiesList)
        setDashboardEditing(false);
}

void DashboardController::deleteItem(const ItemPtr &item) {
    if (item)
        deleteItems({item});
}

void DashboardController::restoreDeletedItems() {
    // Counted before the undo, which may use up the snapshots the message reports on.
    const qsizetype count = m_deletionUndo.snapshots().size();
    if (count == 0)
        return;
    if (m_deletionUndo.undo(m_context))
        showFeedback(DashboardMessages::counted(count, QStringLiteral("restored")), false, messageDuration);
    else
        showFeedback(DashboardMessages::restoreFailed, true, messageDuration);
}

void DashboardController::checkForUpdates() {
    // The hook is empty unless an update service was wired, and calling an empty std::function
    // throws.
    if (m_updates.checkForUpdates)
        m_updates.checkForUpdates();
}

void DashboardController::openCollectionCreationFromMembership() {
    // The assignment items are not cleared here: createCollection reads them to decide whether to
    // keep the current filter.
    setShowingCollectionModal(true);
}

void DashboardController::manageCollections(const ItemPtr &item) {
    if (item)
        setCollectionAssignmentItems({item});
}

void DashboardController::toggleItemSelection(const QUuid &id) {
    QSet<QUuid> ids = m_selectedIds;
    // remove() returns false when the id was absent, which is the case that selects it.
    if (!ids.remove(id))
        ids.insert(id);
    setSelectedIds(std::move(ids));
}

// ---- Edit mode -----------------------------------------------------------------------------------

void DashboardController::toggleSelectAll() {
    QSet<QUuid> all(m_listing.ids.cbegin(), m_listing.ids.cend());
    // Clears only when the selection equals the whole listing: with three of five selected, the
    // first call selects all five and the next one none. The listing is not cut to the visible
    // card limit.
    setSelectedIds(m_selectedIds == all ? QSet<QUuid>() : std::move(all));
}

void DashboardController::manageCollectionsForSelection() {
    const QList<ItemPtr> items = selectedDashboardItems();
    if (!items.isEmpty())
        setCollectionAssignmentItems(items);
}

void DashboardController::setPinnedForSelection(bool pinned) {
    QVector<qint64> keys;
    for (qsizetype i = 0; i < m_listing.size(); ++i) {
        // Takes only items whose state would change. Pinning five selected items of which two are
        // pinned gives three keys, and the message counts three; if none differ, nothing happens.
        if (m_listing.pinned[i] != pinned && m_selectedIds.contains(m_listing.ids[i]))
            keys.append(m_listing.keys[i]);
    }
    if (keys.isEmpty())
        return;
    const QList<ItemPtr> changed = loadItems(keys);
    // The size check runs first, so if a row could not be loaded, no item is changed.
    if (changed.size() != keys.size() || !DashboardItemActions::setPinned(pinned, changed, m_context)) {
        showFeedback(DashboardMessages::pinFailed, true, messageDuration);
        return;
    }
    showFeedback(DashboardMessages::counted(changed.size(),
                                            pinned ? QStringLiteral("pinned") : QStringLiteral("unpinned")),
                 false, messageDuration);
}

void DashboardController::deleteSelectedItems() {
    // By key and id: a selection of the whole history is deleted without loading its items.
    deleteRows(selectedKeysInGridOrder(), selectedIdsInGridOrder());
}
