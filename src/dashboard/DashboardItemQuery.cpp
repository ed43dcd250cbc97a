#include "dashboard/DashboardItemQuery.h"

#include "dashboard/DashboardItemFilter.h"
#include "dashboard/FileSizeCache.h"
#include "model/CategoryDefinition.h"
#include "platform/store/ModelContext.h"

namespace {

// What a card shows first; texts load when read, image bytes only when drawn.
const QVector<int> &lightProperties() {
    static const QVector<int> properties{
        Item::Id,       Item::ContentType, Item::TextContent,         Item::SourceApp, Item::Timestamp,
        Item::FileSize, Item::Note,        Item::StoredDataByteCount, Item::IsPinned,  Item::DeletedAt};
    return properties;
}

} // namespace

DashboardItemQuery::DashboardItemQuery(ModelContext &context, FileSizeCache &fileSizes)
    : m_context(context)
    , m_fileSizes(fileSizes) {}

StoreResult<DashboardListing> DashboardItemQuery::list(const QString &filterKey, const QString &searchText,
                                                       DashboardSortOption sort) {
    FetchDescriptor<Item> all(Predicate::isNull(Item::DeletedAt));
    all.includePendingChanges = false;
    all.propertiesToFetch = lightProperties();
    auto items = m_context.fetch(all);
    if (!items)
        return items.error();
    FetchDescriptor<CategoryDefinition> collections(Predicate(), {{CategoryDefinition::Name, true}});
    collections.includePendingChanges = false;
    auto categories = m_context.fetch(collections);
    if (!categories)
        return categories.error();
    const QList<ItemPtr> shown =
        DashboardItemFilter::displayedItems(*items, *categories, filterKey, searchText, sort,
                                            [this](const QString &path) { return m_fileSizes.size(path); });
    DashboardListing listing;
    listing.keys.reserve(shown.size());
    listing.ids.reserve(shown.size());
    listing.pinned.reserve(shown.size());
    for (const ItemPtr &item : shown) {
        listing.keys.append(item->persistentKey());
        listing.ids.append(item->id());
        listing.pinned.append(item->isPinned());
    }
    return listing;
}

StoreResult<QList<ItemPtr>> DashboardItemQuery::items(const QVector<qint64> &keys) {
    return m_context.fetch<Item>(keys, lightProperties());
}

StoreResult<QHash<QUuid, ItemPtr>> DashboardItemQuery::previousTextItems(const QList<ItemPtr> &visible) {
    QHash<QUuid, ItemPtr> map;
    // Served by the type index (type, deletion date, time), newest first.
    const Predicate candidates = Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("text")) &&
                                 Predicate::isNull(Item::DeletedAt);
    auto newest = [&](const Predicate &predicate, int limit) {
        FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
        descriptor.fetchLimit = limit;
        descriptor.includePendingChanges = false;
        descriptor.propertiesToFetch = lightProperties();
        return m_context.fetch(descriptor);
    };
    std::optional<QList<ItemPtr>> newestTwo;
    for (const ItemPtr &item : visible) {
        if (!DashboardItemFilter::takesPreviousTextItem(*item))
            continue;
        // The newest candidate strictly older than the item; among equal times the last stored.
        auto older = newest(candidates && Predicate::less(Item::Timestamp, item->timestamp()), 1);
        if (!older)
            return older.error();
        if (!older->isEmpty()) {
            map.insert(item->id(), older->first());
            continue;
        }
        // None older: the newest candidate, or the one before it when that is the item itself.
        if (!newestTwo) {
            auto two = newest(candidates, 2);
            if (!two)
                return two.error();
            newestTwo = *two;
        }
        ItemPtr previous;
        if (!newestTwo->isEmpty() && newestTwo->first()->persistentKey() != item->persistentKey())
            previous = newestTwo->first();
        else if (newestTwo->size() > 1)
            previous = newestTwo->at(1);
        if (previous)
            map.insert(item->id(), previous);
    }
    return map;
}
