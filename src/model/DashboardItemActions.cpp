#include "model/DashboardItemActions.h"

#include "model/CategoryDefinition.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"
#include "sync/CloudKitSyncService.h"

#include <QSet>

namespace {

// Ids per existence query: well below SQLite's limit on bound values.
constexpr int idsPerQuery = 500;

void announceSave(ModelContext &context) {
    CloudKitSyncService::shared().scheduleDebouncedSync(&context);
}

} // namespace

std::optional<QList<DeletedItemSnapshot>> DashboardItemActions::deleteItems(const QList<ItemPtr> &items,
                                                                            ModelContext &context) {
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return std::nullopt;
    }
    announceSave(context);

    QList<DeletedItemSnapshot> snapshots;
    snapshots.reserve(items.size());
    for (const ItemPtr &item : items)
        snapshots.append(DeletedItemSnapshot(*item));
    for (const ItemPtr &item : items)
        context.remove(item);

    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        context.rollback();
        return std::nullopt;
    }
    announceSave(context);
    return snapshots;
}

namespace {

// Binary values are what makes a snapshot expensive; items without them are copied whole.
bool carriesBinaryValues(const Item &item) {
    return item.imageDataByteCount() || item.socialPreviewImageDataByteCount() ||
           item.previewImageDataByteCount();
}

} // namespace

std::optional<QList<DeletedItemSnapshot>>
DashboardItemActions::deleteItemsKeepingBinaryRows(const QList<ItemPtr> &items, ModelContext &context) {
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return std::nullopt;
    }
    announceSave(context);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<DeletedItemSnapshot> snapshots;
    snapshots.reserve(items.size());
    for (const ItemPtr &item : items) {
        if (carriesBinaryValues(*item)) {
            snapshots.append(DeletedItemSnapshot::keptInStoreOf(*item));
            item->setDeletedAt(now);
        } else {
            snapshots.append(DeletedItemSnapshot(*item));
            context.remove(item);
        }
    }

    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        context.rollback();
        return std::nullopt;
    }
    announceSave(context);
    return snapshots;
}

bool DashboardItemActions::purgeKeptRows(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context) {
    QVariantList ids;
    for (const DeletedItemSnapshot &snapshot : snapshots) {
        if (snapshot.keptInStore)
            ids.append(QVariant::fromValue(snapshot.id));
    }
    if (ids.isEmpty())
        return true;
    // Pending changes of others are saved first, so that a failed purge rolls back only its own.
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return false;
    }
    bool removed = false;
    for (qsizetype start = 0; start < ids.size(); start += idsPerQuery) {
        FetchDescriptor<Item> marked(Predicate::inList(Item::Id, ids.mid(start, idsPerQuery)) &&
                                     Predicate::isNotNull(Item::DeletedAt));
        marked.propertiesToFetch = QVector<int>{Item::Id, Item::DeletedAt};
        const auto found = context.fetch(marked);
        if (!found) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(found.error(), "fetch");
            return false;
        }
        for (const ItemPtr &item : *found) {
            context.remove(item);
            removed = true;
        }
    }
    if (!removed)
        return true;
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        // Left marked: every reader passes over them, and the next launch purges them.
        context.rollback();
        return false;
    }
    announceSave(context);
    return true;
}

bool DashboardItemActions::restore(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context) {
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return false;
    }
    announceSave(context);

    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(collections.error(), "fetch");
        return false;
    }
    // Which of the snapshots' ids the store holds, items marked deleted included. Only those ids
    // are looked up, so an undo stays cheap on a large history.
    QHash<QUuid, ItemPtr> present;
    QVariantList ids;
    for (const DeletedItemSnapshot &snapshot : snapshots)
        ids.append(QVariant::fromValue(snapshot.id));
    qsizetype start = 0;
    do { // at least one query, also for no snapshots: the store is always asked
        FetchDescriptor<Item> existing(Predicate::inList(Item::Id, ids.mid(start, idsPerQuery)));
        existing.propertiesToFetch = QVector<int>{Item::Id, Item::DeletedAt};
        const auto found = context.fetch(existing);
        if (!found) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(found.error(), "fetch");
            return false;
        }
        for (const ItemPtr &item : *found)
            present.insert(item->id(), item);
        start += idsPerQuery;
    } while (start < ids.size());

    for (const DeletedItemSnapshot &snapshot : snapshots) {
        const ItemPtr existing = present.value(snapshot.id);
        if (snapshot.keptInStore) {
            // The row kept its bytes and collections; a row that is gone cannot be rebuilt.
            if (existing && existing->deletedAt())
                existing->setDeletedAt(std::nullopt);
        } else if (!existing) {
            context.insert(snapshot.makeItem(*collections));
        }
    }
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        context.rollback();
        return false;
    }
    announceSave(context);
    return true;
}

bool DashboardItemActions::append(const ItemPtr &source, const ItemPtr &target, ModelContext &context) {
    if (!source || !target || !source->isTextual())
        return false;
    const std::optional<QString> text = source->textContent();
    if (!text || source->id() == target->id())
        return false;

    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return false;
    }
    announceSave(context);

    target->appendText(*text);
    context.remove(source);
    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        context.rollback();
        return false;
    }
    announceSave(context);
    return true;
}

bool DashboardItemActions::setPinned(bool pinned, const QList<ItemPtr> &items, ModelContext &context) {
    QList<bool> previous;
    previous.reserve(items.size());
    for (const ItemPtr &item : items)
        previous.append(item->isPinned());
    for (const ItemPtr &item : items)
        item->setPinned(pinned);

    if (const auto error = context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i]->setPinned(previous[i]);
        return false;
    }
    announceSave(context);
    return true;
}
