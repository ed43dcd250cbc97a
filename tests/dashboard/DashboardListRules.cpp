/*
 * Works out in memory which items a dashboard shows and in what order, working on item lists its
 * callers pass in. An item passes the key's filter, then the search, and the remainder is sorted
 * with pinned items first; displayedItems chains these three steps. The other functions start from
 * such results: one picks the selected items out of an ordered list, another pairs visible items
 * with a text item that came before them. No state is kept between calls, and the input lists are
 * left as they are.
 */
#include "DashboardListRules.h"

#include "dashboard/DashboardItemFilter.h"
#include "sidebar/DashboardSelectionKey.h"

#include <algorithm>

namespace {

// An absent text never matches. Only the text is lowered here, so the query has to arrive lowered
// already or its capitals would find nothing.
bool listRulesContain(const std::optional<QString> &text, const QString &loweredQuery) {
    return text && DashboardItemFilter::lowercased(*text).contains(loweredQuery);
}

} // namespace

QList<ItemPtr> DashboardListRules::categoryFiltered(const QList<ItemPtr> &items,
                                                    const QList<CategoryDefinitionPtr> &categories,
                                                    const QString &keyText) {
    using Kind = DashboardSelectionKey::Kind;
    const DashboardSelectionKey key(keyText);
    // This default stays for key kinds not handled below, and for a smart category without a
    // content type, so those keep every item that is not deleted.
    std::function<bool(const Item &)> keep = [](const Item &) { return true; };
    if (key.kind() == Kind::smartCategory) {
        // Compared exactly, as stored.
        if (const auto type = key.contentType())
            keep = [type = *type](const Item &item) { return item.exactContentType() == type; };
    } else if (key.kind() == Kind::pinned) {
        keep = [](const Item &item) { return item.isPinned(); };
    } else if (key.kind() == Kind::application) {
        keep = [name = key.name()](const Item &item) {
            const auto app = item.sourceApp();
            return app && *app == name;
        };
    } else if (key.kind() == Kind::collection) {
        const QString name = key.name();
        // With two collections of the same name, the first in the list wins. From there on
        // membership goes by its id, so the other one's items are not listed.
        const auto collection =
            std::find_if(categories.cbegin(), categories.cend(),
                         [&](const CategoryDefinitionPtr &c) { return c->name() == name; });
        // A collection key whose name is unknown lists nothing, instead of falling back to all
        // items.
        if (collection == categories.cend())
            return {};
        keep = [id = (*collection)->id()](const Item &item) {
            const QList<CategoryDefinitionPtr> memberOf = item.categories();
            return std::any_of(memberOf.cbegin(), memberOf.cend(),
                               [&](const CategoryDefinitionPtr &c) { return c->id() == id; });
        };
    }
    QList<ItemPtr> kept;
    for (const ItemPtr &item : items) {
        // Deleted items are dropped here whatever the key, as none of the rules above looks at
        // deletion.
        if (!item->deletedAt() && keep(*item))
            kept.append(item);
    }
    return kept;
}

// The content type is searched too, so the query "text" finds an item of type "text" whatever it
// says. An empty query would match every item; searchFiltered returns before that can happen.
bool DashboardListRules::matchesSearch(const Item &item, const QString &loweredQuery) {
    return listRulesContain(item.textContent(), loweredQuery) ||
           listRulesContain(item.sourceApp(), loweredQuery) || listRulesContain(item.note(), loweredQuery) ||
           listRulesContain(item.extractedText(), loweredQuery) ||
           DashboardItemFilter::lowercased(item.contentType()).contains(loweredQuery);
}

QList<ItemPtr> DashboardListRules::searchFiltered(const QList<ItemPtr> &items, const QString &searchText) {
    const QString query = DashboardItemFilter::searchQuery(searchText);
    if (query.isEmpty())
        return items;
    const QString lowered = DashboardItemFilter::lowercased(query);
    QList<ItemPtr> kept;
    for (const ItemPtr &item : items) {
        if (matchesSearch(*item, lowered))
            kept.append(item);
    }
    return kept;
}

// The first source that has an answer wins: the file on disk, then the image bytes, then a sum. A
// text "é" (2 bytes in UTF-8) with the note "ab" and a 100-byte preview image gives 104.
qint64 DashboardListRules::itemStorageSize(const Item &item, const FileSizeFunction &fileSize) {
    const std::optional<QString> text = item.textContent();
    // When no size comes back for the file, the item is measured like any other, so without image
    // data the path "/tmp/a" itself counts as 6 bytes.
    if (item.contentTypeInAnyCase() == StorageContentType::file && text && fileSize) {
        if (const auto onDisk = fileSize(*text))
            return *onDisk;
    }
    if (const auto imageBytes = item.imageDataByteCount())
        return *imageBytes;
    auto utf8 = [](const std::optional<QString> &value) {
        return value ? qint64(value->toUtf8().size()) : 0;
    };
    return utf8(text) + utf8(item.note()) + utf8(item.extractedText()) +
           item.socialPreviewImageDataByteCount().value_or(0);
}

QList<ItemPtr> DashboardListRules::gridOrdered(const QList<ItemPtr> &items, DashboardSortOption option,
                                               const FileSizeFunction &fileSize) {
    struct Entry {
        ItemPtr item;
        qint64 size = 0;
    };
    // Sizes are taken once per item before sorting, since the comparison runs many times and a
    // size may need a file lookup or a UTF-8 conversion. Other orders leave them at 0.
    QVector<Entry> entries;
    entries.reserve(items.size());
    const bool bySize = option == DashboardSortOption::largest || option == DashboardSortOption::smallest;
    for (const ItemPtr &item : items)
        entries.append({item, bySize ? itemStorageSize(*item, fileSize) : 0});
    // Stable, so items with equal times or sizes keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [option](const Entry &a, const Entry &b) {
        if (a.item->isPinned() != b.item->isPinned())
            return a.item->isPinned();
        switch (option) {
        case DashboardSortOption::newest:
            return a.item->timestamp() > b.item->timestamp();
        case DashboardSortOption::oldest:
            return a.item->timestamp() < b.item->timestamp();
        case DashboardSortOption::largest:
            return a.size > b.size;
        case DashboardSortOption::smallest:
            return a.size < b.size;
        }
        return false;
    });
    QList<ItemPtr> ordered;
    ordered.reserve(entries.size());
    for (const Entry &entry : std::as_const(entries))
        ordered.append(entry.item);
    return ordered;
}

QList<ItemPtr> DashboardListRules::displayedItems(const QList<ItemPtr> &items,
                                                  const QList<CategoryDefinitionPtr> &categories,
                                                  const QString &key, const QString &searchText,
                                                  DashboardSortOption option,
                                                  const FileSizeFunction &fileSize) {
    return gridOrdered(searchFiltered(categoryFiltered(items, categories, key), searchText), option,
                       fileSize);
}

// The result follows the grid's order, not the set's, and ids missing from the grid are ignored.
QList<ItemPtr> DashboardListRules::selectedItems(const QList<ItemPtr> &gridOrder,
                                                 const QSet<QUuid> &selectedIds) {
    QList<ItemPtr> selected;
    if (selectedIds.isEmpty())
        return selected;
    for (const ItemPtr &item : gridOrder) {
        if (selectedIds.contains(item->id()))
            selected.append(item);
    }
    return selected;
}

bool DashboardListRules::isPreviousTextCandidate(const Item &item) {
    return !item.deletedAt() && item.contentTypeInAnyCase() == StorageContentType::text;
}

// With candidates at times 10, 20 and 30, an item at 25 gets the one at 20, an item at 20 gets the
// one at 10, and an item at 10 wraps round to the one at 30.
QHash<QUuid, ItemPtr> DashboardListRules::previousTextItems(const QList<ItemPtr> &visible,
                                                            const QList<ItemPtr> &allItems) {
    QList<ItemPtr> candidates;
    for (const ItemPtr &item : allItems) {
        if (isPreviousTextCandidate(*item))
            candidates.append(item);
    }
    QHash<QUuid, ItemPtr> map;
    if (candidates.isEmpty())
        return map;
    // The binary search below relies on this ascending order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ItemPtr &a, const ItemPtr &b) { return a->timestamp() < b->timestamp(); });
    for (const ItemPtr &item : visible) {
        if (!DashboardItemFilter::takesPreviousTextItem(*item))
            continue;
        const QDateTime time = item->timestamp();
        // The first candidate at or after the item's time, so the one before it is strictly
        // earlier and can't be the item itself.
        const auto bound =
            std::lower_bound(candidates.cbegin(), candidates.cend(), time,
                             [](const ItemPtr &c, const QDateTime &t) { return c->timestamp() < t; });
        ItemPtr previous;
        if (bound != candidates.cbegin()) {
            previous = *(bound - 1);
        } else if (candidates.last() != item) {
            // Items are compared by pointer, so both lists must share the same objects for an item
            // to be kept from becoming its own predecessor.
            previous = candidates.last();
        } else if (candidates.size() > 1) {
            // Here the item is the last candidate and none is earlier, so all share its time and
            // its neighbour is taken. A sole candidate gets no entry.
            previous = candidates[candidates.size() - 2];
        }
        if (previous)
            map.insert(item->id(), previous);
    }
    return map;
}
