#pragma once

#include "dashboard/DashboardSortOption.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The dashboard's list rules written out as plain functions over items in memory: which items a
// sidebar key and a search keep, the grid order, the size the size orders compare and the previous
// text item of a card. DashboardItemQuery answers the same from the store; the tests check it
// against these, which need every item loaded.
class DashboardListRules {
public:
    // The size of the file at a path, nothing when it cannot be read.
    using FileSizeFunction = std::function<std::optional<qint64>(const QString &path)>;

    // Live items matching the key, in the order of `items`. `categories` are the collections in
    // name order; a collection key lists the members of the first one with that name.
    static QList<ItemPtr> categoryFiltered(const QList<ItemPtr> &items,
                                           const QList<CategoryDefinitionPtr> &categories,
                                           const QString &key);

    // Whether the item's text, source app, note, recognised text or type contains the query,
    // both lower-cased; `loweredQuery` is DashboardItemFilter::lowercased of a search query, not empty.
    static bool matchesSearch(const Item &item, const QString &loweredQuery);
    // `items` narrowed by the search text, order kept; an empty query keeps all.
    static QList<ItemPtr> searchFiltered(const QList<ItemPtr> &items, const QString &searchText);

    // Bytes the size orders compare: a readable file's size, else the image data, else the UTF-8
    // text, note and recognised text plus the link preview image.
    static qint64 itemStorageSize(const Item &item, const FileSizeFunction &fileSize);
    // Stable: pinned first, then the option; equal items keep the order of `items`.
    static QList<ItemPtr> gridOrdered(const QList<ItemPtr> &items, DashboardSortOption option,
                                      const FileSizeFunction &fileSize);

    // Filter, search and order in one: what the grid shows.
    static QList<ItemPtr> displayedItems(const QList<ItemPtr> &items,
                                         const QList<CategoryDefinitionPtr> &categories, const QString &key,
                                         const QString &searchText, DashboardSortOption option,
                                         const FileSizeFunction &fileSize);

    // The displayed items whose id is selected, in grid order.
    static QList<ItemPtr> selectedItems(const QList<ItemPtr> &gridOrder, const QSet<QUuid> &selectedIds);

    // Whether an item of this type can be the previous text item (type "text" after lower-casing).
    static bool isPreviousTextCandidate(const Item &item);
    // For each visible item that has one, the item "Append to Previous Text Item" appends to: among
    // the live text items of `allItems`, the newest strictly older one, else the newest other one.
    static QHash<QUuid, ItemPtr> previousTextItems(const QList<ItemPtr> &visible,
                                                   const QList<ItemPtr> &allItems);
};
