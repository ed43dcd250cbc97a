#include "fastpaste/QuickPasteItemQuery.h"

#include "model/ItemSearchIndex.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"

#include <algorithm>

namespace {

// The columns of the time index: a row is found and built without reading its text; the text (and
// never the image bytes) loads when the row asks for it.
const QVector<int> &lightProperties() {
    static const QVector<int> properties{Item::Id,        Item::ContentType,         Item::SourceApp,
                                         Item::Timestamp, Item::StoredDataByteCount, Item::IsPinned,
                                         Item::DeletedAt};
    return properties;
}

} // namespace

QList<ItemPtr> QuickPasteItemQuery::filterItems(ModelContext &context, const QString &searchText, int limit,
                                                ItemSearchIndex *searchIndex) {
    if (limit < 1)
        return {};
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    const auto newest = [&](const Predicate &predicate) {
        FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
        descriptor.fetchLimit = limit;
        descriptor.propertiesToFetch = lightProperties();
        return context.fetch(descriptor);
    };
    if (searchText.isEmpty()) {
        auto items = newest(live);
        if (!items) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
            return {};
        }
        return *items;
    }

    // The search index answers for the saved items once it is read; unsaved changes (which the
    // index has not seen) leave the answer to the store.
    if (searchIndex && !context.hasChanges()) {
        searchIndex->prepare();
        if (auto keys = searchIndex->newestFoldedMatches(searchText, limit)) {
            if (!*keys) {
                KESTROVA_LOG_PERSISTENCE_FAILURE(keys->error(), "fetch");
                return {};
            }
            auto items = context.fetch<Item>(**keys, lightProperties());
            if (!items) {
                KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
                return {};
            }
            QList<ItemPtr> kept;
            for (const ItemPtr &item : std::as_const(*items)) {
                if (!item->deletedAt())
                    kept.append(item);
            }
            return kept;
        }
    }
    // Tested row by row, newest first, stopping at the limit.
    auto items = newest(live && Predicate::containsText({Item::TextContent, Item::SourceApp}, searchText));
    if (!items) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
        return {};
    }
    return *items;
}

ItemPtr QuickPasteItemQuery::previousTextItem(ModelContext &context, const Item &item) {
    // Served by the type index (type, deletion date, time), newest first, one row at most.
    const Predicate candidates =
        Predicate::lowercasedEqual(Item::ContentType,
                                   StorageContentTypes::rawValue(StorageContentType::text)) &&
        Predicate::isNull(Item::DeletedAt) && Predicate::notEqual(Item::Id, item.id());
    auto newest = [&](const Predicate &predicate) -> StoreResult<QList<ItemPtr>> {
        FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
        descriptor.fetchLimit = 1;
        descriptor.propertiesToFetch = lightProperties();
        return context.fetch(descriptor);
    };
    auto older = newest(candidates && Predicate::less(Item::Timestamp, item.timestamp()));
    if (older && older->isEmpty())
        older = newest(candidates);
    if (!older) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(older.error(), "fetch");
        return nullptr;
    }
    return older->isEmpty() ? nullptr : older->first();
}
