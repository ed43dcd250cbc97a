#include "sidebar/SidebarHistoryCounts.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"

#include <algorithm>

namespace {

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

StoreResult<SidebarHistoryCounts> SidebarHistoryCounts::fetch(ModelContext &context) {
    return fetch(context, Predicate(), true);
}

StoreResult<SidebarHistoryCounts> SidebarHistoryCounts::fetch(ModelContext &context, const Predicate &scope,
                                                              bool includePendingChanges) {
    FetchDescriptor<Item> live(scope.isEmpty() ? Predicate::isNull(Item::DeletedAt)
                                               : Predicate::isNull(Item::DeletedAt) && scope);
    live.includePendingChanges = includePendingChanges;
    SidebarHistoryCounts counts;
    // One pass over the covering time index gives total, pinned, types and applications.
    auto groups = context.fetchGroupCounts(live, {Item::ContentType, Item::SourceApp, Item::IsPinned});
    if (!groups)
        return groups.error();
    for (const ModelContext::GroupCount &group : *groups) {
        counts.total += group.count;
        if (group.values[2].toBool())
            counts.pinned += group.count;
        counts.types[group.values[0].toString()] += group.count;
        if (!group.values[1].isNull()) {
            const QString app = group.values[1].toString();
            if (!isBlankApplicationName(app))
                counts.apps[app] += group.count;
        }
    }
    auto members = context.fetchRelatedGroupCounts(live, 0, CategoryDefinition::Id);
    if (!members)
        return members.error();
    for (const ModelContext::GroupCount &group : *members)
        counts.collections[group.values[0].toUuid()] += group.count;
    return counts;
}

namespace {

template <typename Key> void addCounts(QHash<Key, qint64> &into, const QHash<Key, qint64> &from, int sign) {
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        qint64 &count = into[it.key()];
        count += sign * it.value();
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
    return std::all_of(name.cbegin(), name.cend(), isSpaceOrTab);
}

bool SidebarHistoryCounts::codePointLess(const QString &a, const QString &b) {
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QStringList SidebarHistoryCounts::applicationNames() const {
    QStringList names;
    names.reserve(apps.size());
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        if (it.value() > 0)
            names << it.key();
    }
    // Normalise once per name, not once per comparison.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : std::as_const(names))
        keyed.emplace_back(name.normalized(QString::NormalizationForm_C).toUcs4(), name);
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
