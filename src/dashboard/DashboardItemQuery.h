#pragma once

#include "dashboard/DashboardListing.h"
#include "dashboard/DashboardRowTable.h"
#include "dashboard/DashboardSortOption.h"
#include "model/Item.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/FetchedValues.h"
#include "platform/store/StoreResult.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVector>

#include <memory>
#include <optional>

class FileSizeCache;
class ItemSearchIndex;
class ModelContext;
struct ModelChanges;

// The dashboard's lists answered from the saved rows. The light values of the live items are read
// once (at the first listing) into a DashboardRowTable, kept in step with the context's saves and
// read again when another connection changed the store behind them; searches are answered by the
// shared ItemSearchIndex. A key switch, keystroke or sort is then a pass over memory. The answers
// are those of the list rules over the saved rows; unsaved changes of the context take no part
// (the dashboard saves after each action, and the listing is asked again when a save lands).
class DashboardItemQuery {
public:
    // The file sizes are forgotten whenever the context saves or rolls back, so a file replaced on
    // disk is measured again after the next change of the history.
    DashboardItemQuery(ModelContext &context, FileSizeCache &fileSizes, ItemSearchIndex &searchIndex);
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

    // The first listing starts reading the table in the background (a slice of items per turn of
    // the event loop) and the store answers until it is complete. This reads it (or brings it in
    // step) at once instead.
    std::optional<StoreError> prepareTable();
    bool isTableReady() const { return m_tableBuilt; }
    // The table's memory and how long its last full read took (benchmarks and diagnostics).
    qint64 tableMemoryBytes() const;
    qint64 lastBuildMilliseconds() const { return m_lastBuildMilliseconds; }

private:
    // Brings the table in step with the store: the saved changes, or, when it cannot (many changes,
    // writes of another connection), a new read in the background (the table is then not ready).
    std::optional<StoreError> refreshTable();
    std::optional<StoreError> rebuildTable();
    // Reads the matching live items into the table, a slice at a time.
    std::optional<StoreError> readRows(const Predicate &predicate);
    // Reads up to `limit` matching items with keys above `lastKey` into the table and moves
    // `lastKey` on; answers how many rows the store gave.
    StoreResult<qsizetype> readSlice(const Predicate &predicate,
                                     const QHash<qint64, QVector<QUuid>> &memberships, qint64 &lastKey,
                                     int limit);
    void startBackgroundBuild();
    void stopBackgroundBuild();
    void buildStep();
    // The collections of the matching items (left out: items in none), by item key.
    StoreResult<QHash<qint64, QVector<QUuid>>> readMemberships(const Predicate &predicate);
    std::optional<StoreError> readCollectionIds();
    void noteSaved(const ModelChanges &changes);
    // The light values of a saved item whose row holds a long text, from the object still in
    // memory: to read its columns stored after the text, SQLite would step over all of the text's
    // pages. Nothing when the object is gone or a value is not in memory.
    std::optional<DashboardRowTable::Values> heldLightValues(qint64 key) const;
    // The answer straight from SQL, for searches the table cannot answer exactly; with `matches`
    // (a time order only), those keys stand for the search.
    StoreResult<DashboardListing> listFromStore(const QString &filterKey, const QString &searchText,
                                                DashboardSortOption sort,
                                                const QVector<qint64> *matches = nullptr);
    // The keys the search index finds, or while it is read, for the newest first order, those of
    // the items read so far that settle the top of the list; nothing when it cannot answer yet.
    std::optional<StoreResult<QVector<qint64>>> searchMatches(const QString &lowered,
                                                              DashboardSortOption sort);
    // The condition of a sidebar key over live items; nothing when the key lists no item at all.
    StoreResult<std::optional<Predicate>> keyPredicate(const QString &key);
    // The size of each row for the size orders; the columns name the rows' stored byte count, image
    // byte count and preview byte count.
    StoreResult<QVector<qint64>> itemSizes(const FetchRequest &request, const FetchedValues &rows,
                                           int storedColumn, int imageColumn, int previewColumn);

    ModelContext &m_context;
    FileSizeCache &m_fileSizes;
    ItemSearchIndex &m_searchIndex;
    QList<QMetaObject::Connection> m_connections;

    std::unique_ptr<DashboardRowTable> m_table;
    bool m_tableBuilt = false;
    bool m_building = false;
    bool m_buildMembershipsRead = false;
    qint64 m_buildLastKey = 0;
    QHash<qint64, QVector<QUuid>> m_buildMemberships;
    QElapsedTimer m_buildClock;
    std::unique_ptr<QTimer> m_buildTimer;
    bool m_rebuildNeeded = false;
    qint64 m_dataVersion = -1;
    // Saved changes not yet in the table: item keys to read again (with their ids) and keys gone.
    QHash<qint64, QUuid> m_changedItems;
    // Of those, the items inserted with a long text, with the values they were saved with.
    QHash<qint64, DashboardRowTable::Values> m_heldItems;
    QSet<qint64> m_removedItems;
    // The collections' ids by row, to tell a change of membership by id.
    QHash<qint64, QUuid> m_collectionIds;
    bool m_membershipsStale = false;
    qint64 m_lastBuildMilliseconds = 0;
};
