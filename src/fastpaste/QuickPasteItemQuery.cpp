#include "fastpaste/QuickPasteItemQuery.h"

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

QList<ItemPtr> QuickPasteItemQuery::filterItems(ModelContext &context, const QString &searchText, int limit) {
    if (limit < 1)
        return {};
    Predicate predicate = Predicate::isNull(Item::DeletedAt);
    if (!searchText.isEmpty() && Predicate::isIndexableNeedle(searchText)) {
        // The newest rows come first: a common word is found among the first few of them.
        predicate = predicate && Predicate::containsText({Item::TextContent, Item::SourceApp}, searchText,
                                                         Predicate::TextSearchPlan::FetchOrderFirst);
    } else if (!searchText.isEmpty()) {
        // Read row by row, newest first, down to the time of the last item within the bound.
        FetchDescriptor<Item> boundary(predicate, {{Item::Timestamp, false}});
        boundary.fetchOffset = shortSearchScanLimit - 1;
        boundary.fetchLimit = 1;
        boundary.propertiesToFetch = QVector<int>{Item::Timestamp};
        const auto last = context.fetch(boundary);
        if (!last) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(last.error(), "fetch");
            return {};
        }
        if (!last->isEmpty()) {
            predicate =
                predicate && Predicate::compare(Item::Timestamp, Predicate::Comparison::GreaterOrEqual,
                                                last->first()->timestamp());
        }
        predicate = predicate && Predicate::containsText({Item::TextContent, Item::SourceApp}, searchText);
    }
    FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
    descriptor.fetchLimit = limit;
    descriptor.propertiesToFetch = lightProperties();
    auto items = context.fetch(descriptor);
    if (!items) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
        return {};
    }
    return *items;
}

ItemPtr QuickPasteItemQuery::previousTextItem(ModelContext &context, const Item &item) {
    // Served by the type index (type, deletion date, time), newest first, one row at most.
    const Predicate candidates = Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("text")) &&
                                 Predicate::isNull(Item::DeletedAt) &&
                                 Predicate::notEqual(Item::Id, item.id());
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

int QuickPasteItemQuery::clampedLimit(qint64 storedQuickPasteMaxItems) {
    return int(std::clamp<qint64>(storedQuickPasteMaxItems, 3, 9));
}
