#pragma once

#include "platform/store/AggregateResults.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/StoreQueryBuilder.h"
#include "platform/store/StoreResult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

class ObjectLoader;
class ObjectRegistry;
class PersistentModel;
class RelationshipGraphs;
class SqliteDatabase;
class SqliteStatement;

// The sums and grouped counts a context answers without loading objects: the store computes them
// over the saved rows, then every object with unsaved changes that may take part takes its saved
// share out and its current share in. Owned by one context and used on its thread only.
class ModelAggregates {
public:
    using Group = StoreGroupCount;
    using SizeSum = StoreSizeSum;

    ModelAggregates(const Schema &schema, SqliteDatabase &db, ObjectRegistry &registry,
                    RelationshipGraphs &graphs, ObjectLoader &loader, StoreQueryBuilder &query);

    StoreResult<qint64> sum(const FetchRequest &request, int attribute);
    // Counts by the ASCII-lower-cased text of the attribute (a null value under a null key); with
    // attribute -1, one count of every match under the null key.
    StoreResult<QHash<QString, qint64>> lowercasedGroupCounts(const FetchRequest &request, int attribute);
    // Counts per combination of the attributes' exact values; groups of 0 left out.
    StoreResult<QList<Group>> groupCounts(const FetchRequest &request, const QVector<int> &attributes);
    // Per value of the destinations' attribute, how many matching sources relate to at least one
    // destination with that value.
    StoreResult<QList<Group>> relatedGroupCounts(const FetchRequest &request, int relationship,
                                                 int destinationAttribute);
    StoreResult<QHash<QString, SizeSum>> lowercasedSizeSums(const FetchRequest &request, int groupAttribute,
                                                            int sizeAttribute,
                                                            const QVector<int> &fallbackAttributes);

private:
    // What one grouped count asks: the SQL (each row the group's values, then its count), how a
    // row's values are read, and which objects with unsaved changes may move between groups and
    // in which groups they are counted, by their saved or their current values.
    struct GroupedCount {
        QString sql;
        SqlBinds binds;
        QString operation;
        std::function<QVector<QVariant>(const SqliteStatement &row)> readValues;
        std::function<QList<PersistentModel *>()> candidates;
        std::function<QList<QVector<QVariant>>(PersistentModel *object, bool saved)> groupsOf;
    };
    // The one grouped-count routine every count goes through; groups of 0 are kept.
    StoreResult<QList<Group>> countGroups(const FetchRequest &request, const GroupedCount &count);

    const Schema &m_schema;
    SqliteDatabase &m_db;
    ObjectRegistry &m_registry;
    RelationshipGraphs &m_graphs;
    ObjectLoader &m_loader;
    StoreQueryBuilder &m_query;
};
