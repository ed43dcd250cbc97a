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
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    const auto fetch = [&](const Predicate &predicate, int count) -> std::optional<QList<ItemPtr>> {
        FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, false}});
        descriptor.fetchLimit = count;
        descriptor.propertiesToFetch = lightProperties();
        auto items = context.fetch(descriptor);
        if (!items) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(items.error(), "fetch");
            return std::nullopt;
        }
        return *items;
    };
    if (searchText.isEmpty())
        return fetch(live, limit).value_or(QList<ItemPtr>());

    // First the newest items, tested one by one: a word the user is after usually sits among them,
    // and the test stops at the limit. The substring index answers for the older ones only when
    // these did not fill the list: it finds every match before any can be taken newest first, which
    // costs more than reading a few recent texts when a search has many matches.
    FetchDescriptor<Item> boundary(live, {{Item::Timestamp, false}});
    boundary.fetchOffset = shortSearchScanLimit - 1;
    boundary.fetchLimit = 1;
    boundary.propertiesToFetch = QVector<int>{Item::Timestamp};
    const auto last = context.fetch(boundary);
    if (!last) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(last.error(), "fetch");
        return {};
    }
    const QVector<int> searched{Item::TextContent, Item::SourceApp};
    if (last->isEmpty()) {
        // Fewer items than the bound: all of them are recent.
        return fetch(live &&
                         Predicate::containsText(searched, searchText, Predicate::TextSearchPlan::RowByRow),
                     limit)
            .value_or(QList<ItemPtr>());
    }
    const QDateTime edge = last->first()->timestamp();
    auto recent =
        fetch(live && Predicate::compare(Item::Timestamp, Predicate::Comparison::GreaterOrEqual, edge) &&
                  Predicate::containsText(searched, searchText, Predicate::TextSearchPlan::RowByRow),
              limit);
    if (!recent)
        return {};
    if (recent->size() >= limit || !Predicate::isIndexableNeedle(searchText))
        return *recent;
    const auto older =
        fetch(live && Predicate::less(Item::Timestamp, edge) && Predicate::containsText(searched, searchText),
              limit - int(recent->size()));
    if (!older)
        return {};
    return *recent + *older;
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
