#pragma once

#include "dashboard/DashboardListing.h"
#include "dashboard/DashboardSortOption.h"
#include "model/Item.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/FetchedValues.h"
#include "platform/store/StoreResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <optional>

class FileSizeCache;
class ModelContext;

// The dashboard's lists answered by the store: filtering, search and order run in SQL over indexes,
// so a key switch or a keystroke costs a query, not a pass over loaded items. The answers are those
// of DashboardItemFilter over the saved rows; unsaved changes of the context take no part (the
// dashboard saves after each action, and the listing is asked again when a save lands).
class DashboardItemQuery {
public:
    // The file sizes are forgotten whenever the context saves or rolls back, so a file replaced on
    // disk is measured again after the next change of the history.
    DashboardItemQuery(ModelContext &context, FileSizeCache &fileSizes);
    ~DashboardItemQuery();
    DashboardItemQuery(const DashboardItemQuery &) = delete;
    DashboardItemQuery &operator=(const DashboardItemQuery &) = delete;

    // Live items matching the filter key (the effective key: the caller passes previousAppCategory
    // while in settings), narrowed by the search text, in grid order (pinned first, then the option,
    // ties in store order). Collections are resolved by name in the store (first in name order).
    StoreResult<DashboardListing> list(const QString &filterKey, const QString &searchText,
                                       DashboardSortOption sort);
    // Items for these keys, in the given order, without their binary values loaded (light rows).
    // Keys of rows no longer stored are left out.
    StoreResult<QList<ItemPtr>> items(const QVector<qint64> &keys);
    // The previous text item for each of the given (visible) items that has one.
    StoreResult<QHash<QUuid, ItemPtr>> previousTextItems(const QList<ItemPtr> &visible);

private:
    // The condition of a sidebar key over live items; nothing when the key lists no item at all.
    StoreResult<std::optional<Predicate>> keyPredicate(const QString &key);
    // The size of each row for the size orders; the columns name the rows' stored byte count, image
    // byte count and preview byte count.
    StoreResult<QVector<qint64>> itemSizes(const FetchRequest &request, const FetchedValues &rows,
                                           int storedColumn, int imageColumn, int previewColumn);

    ModelContext &m_context;
    FileSizeCache &m_fileSizes;
    QList<QMetaObject::Connection> m_connections;
};
