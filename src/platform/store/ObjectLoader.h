#pragma once

#include "platform/store/FetchDescriptor.h"
#include "platform/store/FetchedValues.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/StoreResult.h"

#include <QList>
#include <QVector>

#include <optional>

class ModelContext;
class ObjectRegistry;
class SqliteDatabase;
class SqliteStatement;
class StoreQueryBuilder;

// Reads a context's objects and values from the store: fetches by predicate (with the context's
// unsaved changes merged in) and by key, values left out by a fetch, binary values, and rows read
// without making objects. Owned by one context and used on its thread only.
class ObjectLoader {
public:
    ObjectLoader(ModelContext *owner, const Schema &schema, SqliteDatabase &db, ObjectRegistry &registry,
                 StoreQueryBuilder &query);

    StoreResult<QList<PersistentModelPtr>> fetch(const FetchRequest &request);
    StoreResult<QList<PersistentModelPtr>> fetch(int entity, const QVector<qint64> &keys,
                                                 const std::optional<QVector<int>> &propertiesToFetch);
    StoreResult<FetchedValues> fetchValues(const FetchRequest &request,
                                           const QVector<FetchedColumn> &columns);
    // The objects of these rows in the order of the keys, all attributes loaded; rows that are gone
    // are left out, and so are objects deleted in the context unless `withDeleted` (their saved
    // values still count where saved state is compared); a failed read leaves out the rest.
    QList<PersistentModelPtr> resolve(int entity, const QVector<qint64> &keys, bool withDeleted = false);

    // Loads the values a fetch left out.
    void faultIn(PersistentModel *object);
    QVariant loadBinary(const PersistentModel *object, int attribute);

    // Whether the object matches, by its saved values or its current ones (loading what the
    // predicate reads).
    bool matches(PersistentModel *object, const Predicate &predicate, bool committedValues);

private:
    PersistentModelPtr materialize(int entity, const SqliteStatement &row, const QVector<int> &columns);
    bool lessThan(const QVector<SortDescriptor> &sort, PersistentModel *a, PersistentModel *b);
    QList<PersistentModelPtr> mergePending(const FetchRequest &request,
                                           const QList<PersistentModelPtr> &stored,
                                           const QList<PersistentModel *> &pending);

    ModelContext *m_owner;
    const Schema &m_schema;
    SqliteDatabase &m_db;
    ObjectRegistry &m_registry;
    StoreQueryBuilder &m_query;
};
