#include "model/DashboardItemActions.h"

#include "model/CategoryDefinition.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"
#include "sync/CloudKitSyncService.h"

#include <QSet>

#include <functional>
#include <source_location>

namespace {

// Ids per existence query: well below SQLite's limit on bound values.
constexpr int idsPerQuery = 500;

void announceSave(ModelContext &context) {
    CloudKitSyncService::shared().scheduleDebouncedSync(&context);
}

// Takes back every unsaved change of the context.
std::function<void()> rollBack(ModelContext &context) {
    return [&context] { context.rollback(); };
}

// Saves the context and announces the save; a failure is logged under the action's name and
// `undo` (if any) takes the action's own changes back. True when saved.
bool saved(ModelContext &context, const char *action, const std::function<void()> &undo = {},
           std::source_location where = std::source_location::current()) {
    if (const auto error = context.save()) {
        PersistenceLog::logFailure(*error, "save", where.file_name(), action, int(where.line()));
        if (undo)
            undo();
        return false;
    }
    announceSave(context);
    return true;
}

} // namespace

std::optional<QList<DeletedItemSnapshot>> DashboardItemActions::deleteItems(const QList<ItemPtr> &items,
                                                                            ModelContext &context) {
    if (!saved(context, __func__))
        return std::nullopt;

    QList<DeletedItemSnapshot> snapshots;
    snapshots.reserve(items.size());
    for (const ItemPtr &item : items)
        snapshots.append(DeletedItemSnapshot(*item));
    for (const ItemPtr &item : items)
        context.remove(item);

    if (!saved(context, __func__, rollBack(context)))
        return std::nullopt;
    return snapshots;
}

std::optional<QList<DeletedItemSnapshot>> DashboardItemActions::setAsideForUndo(const QVector<qint64> &keys,
                                                                                const QVector<QUuid> &ids,
                                                                                ModelContext &context) {
    if (!saved(context, __func__))
        return std::nullopt;
    // Set aside rather than marked: marking would rewrite every row with its text.
    if (const auto error = context.setAsideRows(Item::entityIndex(), keys)) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return std::nullopt;
    }
    announceSave(context);
    QList<DeletedItemSnapshot> snapshots;
    snapshots.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        snapshots.append(DeletedItemSnapshot::kept(ids.value(i), keys[i]));
    return snapshots;
}

bool DashboardItemActions::purgeKeptRows(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context) {
    QVector<qint64> keys;
    for (const DeletedItemSnapshot &snapshot : snapshots) {
        if (snapshot.keptInStore)
            keys.append(snapshot.storeKey);
    }
    if (keys.isEmpty())
        return true;
    // Pending changes of others are saved first, so that a failed purge rolls back only its own.
    if (!saved(context, __func__))
        return false;
    // A row put back meanwhile is no longer this buffer's to delete.
    const auto aside = context.setAsideKeys(Item::entityIndex(), keys);
    if (!aside) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(aside.error(), "fetch");
        return false;
    }
    if (aside->isEmpty())
        return true;
    const auto found = context.fetch<Item>(*aside, QVector<int>{Item::Id});
    if (!found) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(found.error(), "fetch");
        return false;
    }
    if (found->isEmpty())
        return true;
    for (const ItemPtr &item : *found)
        context.remove(item);
    // Left aside: every reader passes over them, and the next launch purges them.
    return saved(context, __func__, rollBack(context));
}

bool DashboardItemActions::restore(const QList<DeletedItemSnapshot> &snapshots, ModelContext &context) {
    if (!saved(context, __func__))
        return false;

    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(collections.error(), "fetch");
        return false;
    }
    // Which of the snapshots' ids the store holds, items marked deleted included. Only those ids
    // are looked up, so an undo stays cheap on a large history.
    QSet<QUuid> present;
    QVariantList ids;
    QVector<qint64> keptKeys;
    for (const DeletedItemSnapshot &snapshot : snapshots) {
        if (snapshot.keptInStore)
            keptKeys.append(snapshot.storeKey);
        else
            ids.append(QVariant::fromValue(snapshot.id));
    }
    // The rows kept in the store are only put back; a row that is gone cannot be rebuilt.
    if (!keptKeys.isEmpty()) {
        if (const auto error = context.putBackRows(Item::entityIndex(), keptKeys)) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
            return false;
        }
        announceSave(context);
        if (ids.isEmpty())
            return true;
    }
    qsizetype start = 0;
    do { // at least one query, also for no snapshots: the store is always asked
        FetchDescriptor<Item> existing(Predicate::inList(Item::Id, ids.mid(start, idsPerQuery)));
        existing.propertiesToFetch = QVector<int>{Item::Id};
        const auto found = context.fetch(existing);
        if (!found) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(found.error(), "fetch");
            return false;
        }
        for (const ItemPtr &item : *found)
            present.insert(item->id());
        start += idsPerQuery;
    } while (start < ids.size());

    for (const DeletedItemSnapshot &snapshot : snapshots) {
        if (!snapshot.keptInStore && !present.contains(snapshot.id))
            context.insert(snapshot.makeItem(*collections));
    }
    return saved(context, __func__, rollBack(context));
}

bool DashboardItemActions::append(const ItemPtr &source, const ItemPtr &target, ModelContext &context) {
    if (!source || !target || !source->isTextual())
        return false;
    const std::optional<QString> text = source->textContent();
    if (!text || source->id() == target->id())
        return false;

    if (!saved(context, __func__))
        return false;

    target->appendText(*text);
    context.remove(source);
    return saved(context, __func__, rollBack(context));
}

bool DashboardItemActions::setPinned(bool pinned, const QList<ItemPtr> &items, ModelContext &context) {
    QList<bool> previous;
    previous.reserve(items.size());
    for (const ItemPtr &item : items)
        previous.append(item->isPinned());
    for (const ItemPtr &item : items)
        item->setPinned(pinned);

    return saved(context, __func__, [&] {
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i]->setPinned(previous[i]);
    });
}
