/*
 * Tallies items by type, source application, pin state and collection from grouped store queries.
 * The full fetch and the share of one saved row go through the same helpers, addItems() and
 * addCollections(), so both follow the same rules and can be combined with add(). That lets a
 * caller take a row's old share out of a tally and put a new one in. applicationNames() then turns
 * the tally into an ordered list of names.
 */
#include "sidebar/SidebarHistoryCounts.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"

#include <algorithm>

namespace {

// A tab is tested by itself because Unicode files it under control characters, together with line
// feed and carriage return, which must not count as blank here.
bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

StoreResult<SidebarHistoryCounts> SidebarHistoryCounts::fetch(ModelContext &context) {
    return fetch(context, Predicate(), true);
}

// Adds `count` items of these values.
void SidebarHistoryCounts::addItems(const QVariant &contentType, const QVariant &sourceApp, bool pinned,
                                    qint64 count) {
    total += count;
    if (pinned)
        this->pinned += count;
    // There is no blank check for types: a null content type is counted under the empty string.
    types[contentType.toString()] += count;
    if (!sourceApp.isNull()) {
        const QString app = sourceApp.toString();
        if (!isBlankApplicationName(app))
            apps[app] += count;
    }
}

StoreResult<SidebarHistoryCounts> SidebarHistoryCounts::fetch(ModelContext &context, const Predicate &scope,
                                                              bool includePendingChanges) {
    // An empty scope is left out of the condition instead of being joined to it, so the query asks
    // for live items alone.
    FetchDescriptor<Item> live(scope.isEmpty() ? Predicate::isNull(Item::DeletedAt)
                                               : Predicate::isNull(Item::DeletedAt) && scope);
    live.includePendingChanges = includePendingChanges;
    SidebarHistoryCounts counts;
    // One pass over the covering time index gives total, pinned, types and applications.
    auto groups = context.fetchGroupCounts(live, {Item::ContentType, Item::SourceApp, Item::IsPinned});
    if (!groups)
        return groups.error();
    // The indexes into `values` follow the column list passed above; reordering that list means
    // changing them too.
    for (const ModelContext::GroupCount &group : *groups)
        counts.addItems(group.values[0], group.values[1], group.values[2].toBool(), group.count);
    // The same request selects the items here, so the collection counts cover the same live items
    // as the total.
    if (auto error = counts.addCollections(context, live))
        return *error;
    return counts;
}

// Groups the memberships of the requested items by collection id. The counts are added to what is
// already there, and an error comes back as the value, with nullopt meaning success.
std::optional<StoreError> SidebarHistoryCounts::addCollections(ModelContext &context,
                                                               const FetchRequest &items) {
    auto members = context.fetchRelatedGroupCounts(items, 0, CategoryDefinition::Id);
    if (!members)
        return members.error();
    for (const ModelContext::GroupCount &group : *members)
        collections[group.values[0].toUuid()] += group.count;
    return std::nullopt;
}

// Has three outcomes: an error, an empty optional when the row isn't found, and a tally. The
// caller must tell the last two apart, because a tally can also be all zeros.
StoreResult<std::optional<SidebarHistoryCounts>>
SidebarHistoryCounts::fetchSaved(ModelContext &context, qint64 key, const QDateTime &timestamp) {
    // A condition on the time alone is answered from the time index (it covers these columns),
    // and the rows of that time are few: the key is looked for among them here.
    FetchDescriptor<Item> atTime(Predicate::equal(Item::Timestamp, timestamp));
    // Pending changes are kept out of both queries, so the type, pin state and collections all
    // describe the row as saved.
    atTime.includePendingChanges = false;
    auto rows = context.fetchValues(atTime, {{Item::ContentType, FetchedColumn::Kind::Value},
                                             {Item::SourceApp, FetchedColumn::Kind::Value},
                                             {Item::IsPinned, FetchedColumn::Kind::Value},
                                             {Item::DeletedAt, FetchedColumn::Kind::Stored}});
    if (!rows)
        return rows.error();
    const qsizetype row = rows->keys.indexOf(key);
    if (row < 0)
        return std::optional<SidebarHistoryCounts>();
    SidebarHistoryCounts share;
    // Column 3 is the deletion date. A row that has one was found, so it yields a zero tally and
    // not an empty optional.
    if (!rows->value(row, 3).isNull())
        return std::optional<SidebarHistoryCounts>(share); // not live: counted nowhere
    share.addItems(rows->value(row, 0), rows->value(row, 1), rows->value(row, 2).toBool(), 1);
    // The memberships name the row by its key; the row itself is not read.
    FetchDescriptor<Item> item(Predicate::keyIn({key}));
    item.includePendingChanges = false;
    if (auto error = share.addCollections(context, item))
        return *error;
    return std::optional<SidebarHistoryCounts>(share);
}

namespace {

// The loop walks `from` while keys leave `into`, so the two must be different hashes.
template <typename Key> void addCounts(QHash<Key, qint64> &into, const QHash<Key, qint64> &from, int sign) {
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        // The [] operator inserts a 0 for a missing key, so new keys need no case of their own.
        qint64 &count = into[it.key()];
        count += sign * it.value();
        // With 3 in `into`, 3 in `from` and sign -1, the count reaches 0 and the key goes. A key
        // left at 0 would make operator== see a difference from a tally that lacks it.
        if (count == 0)
            into.remove(it.key());
    }
}

} // namespace

void SidebarHistoryCounts::add(const SidebarHistoryCounts &other, int sign) {
    total += sign * other.total;
    pinned += sign * other.pinned;
    addCounts(types, other.types, sign);
    addCounts(apps, other.apps, sign);
    addCounts(collections, other.collections, sign);
}

bool SidebarHistoryCounts::isBlankApplicationName(const QString &name) {
    // An empty name is blank too, since all_of() holds for an empty range.
    return std::all_of(name.cbegin(), name.cend(), isSpaceOrTab);
}

QStringList SidebarHistoryCounts::applicationNames() const {
    QStringList names;
    names.reserve(apps.size());
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        // Subtracting can leave a count below 0, which stays in the hash but gets no row.
        if (it.value() > 0)
            names << it.key();
    }
    // Normalise once per name, not once per comparison.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : std::as_const(names))
        keyed.emplace_back(name.normalized(QString::NormalizationForm_C).toUcs4(), name);
    // Comparing code points puts U+FF21 before U+1F600; by UTF-16 units the order would flip, as
    // 0xD83D is less than 0xFF21.
    std::sort(keyed.begin(), keyed.end(), [](const auto &l, const auto &r) {
        if (l.first != r.first)
            return std::lexicographical_compare(l.first.cbegin(), l.first.cend(), r.first.cbegin(),
                                                r.first.cend());
        return l.second < r.second; // canonically equal names keep one stable order
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto &entry : keyed)
        sorted << entry.second;
    return sorted;
}
