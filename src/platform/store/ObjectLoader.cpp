/*
 * Turns store rows into model objects and answers fetches by predicate, by key or as plain values.
 * Object reads go through materialize, which takes the instance for a row from the registry or
 * makes and registers one, so a row already in memory is not loaded twice. The predicate fetch
 * then hands its rows to mergePending when unsaved changes exist, which checks, sorts and cuts
 * them again in memory. Values left out at first are read later by faultIn and loadBinary. The
 * registry's entries are weak, so each method holds what it has loaded in a list or hash until it
 * returns.
 */
#include "platform/store/ObjectLoader.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/StoreLogging.h"
#include "platform/store/StoreQueryBuilder.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <limits>

using StoreSql::bindValues;
using StoreSql::forEachRow;
using StoreSql::joinColumns;

// The schema, database, registry and query builder are held by reference, so all four must outlive
// the loader.
ObjectLoader::ObjectLoader(ModelContext *owner, const Schema &schema, SqliteDatabase &db,
                           ObjectRegistry &registry, StoreQueryBuilder &query)
    : m_owner(owner)
    , m_schema(schema)
    , m_db(db)
    , m_registry(registry)
    , m_query(query) {}

// The row must be laid out as key, then one column for each entry of `columns`, then one length
// for each Binary attribute in schema order. With `columns` {0, 2} and attribute 1 Binary, the key
// is column 0, attributes 0 and 2 are columns 1 and 2, and the length of attribute 1 is column 3.
PersistentModelPtr ObjectLoader::materialize(int entityIndex, const SqliteStatement &row,
                                             const QVector<int> &columns) {
    const EntityDescription &entity = m_schema.entities[entityIndex];
    const qint64 key = row.columnInt64(0);
    PersistentModelPtr object = m_registry.object(entityIndex, key);
    const bool fresh = !object;
    if (fresh) {
        object = entity.factory();
        object->m_context = m_owner;
        object->m_key = key;
        object->m_state = PersistentModel::State::Registered;
        // Whatever the factory put into the fields is cleared, so that a value this fetch does not
        // read counts as not loaded and cannot pass for a stored one.
        for (auto &field : object->m_fields) {
            field.value = QVariant();
            field.loaded = false;
        }
        // The registry takes a weak entry only. Until a caller keeps the returned pointer, nothing
        // else holds a fresh object.
        m_registry.add(object);
    }
    // An object with m_committed set has unsaved changes beside its saved values, and the row must
    // not mix into either. Otherwise only fields not yet loaded are filled, so a value already in
    // memory wins over the row.
    if (fresh || !object->m_committed) {
        int column = 1;
        for (int attribute : columns) {
            auto &field = object->m_fields[attribute];
            if (!field.loaded) {
                field.value = AttributeCodec::read(row, column, entity.attributes[attribute].type);
                field.loaded = true;
            }
            // Advances even when the field was already loaded, since the column position depends
            // on the select list and not on the object's state.
            ++column;
        }
        for (int i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].type != AttributeType::Binary)
                continue;
            auto &field = object->m_fields[i];
            // The bytes themselves stay in the store. A size of -1 marks a null value, while 0 is
            // an empty one that is present; loadBinary and matches both rely on the difference.
            if (!field.loaded)
                field.binarySize = row.isNull(column) ? -1 : row.columnInt64(column);
            ++column;
        }
    }
    return object;
}

// Reads all missing values except Binary ones in one query. Temporary keys are negative and have
// no row, so unsaved objects are left alone, as is everything once the database is closed. On a
// failed prepare the fields stay unloaded, and a later call tries again.
void ObjectLoader::faultIn(PersistentModel *object) {
    if (object->m_key <= 0 || !m_db.isOpen())
        return;
    const EntityDescription &entity = object->entityDescription();
    QVector<int> missing;
    for (int i = 0; i < entity.attributes.size(); ++i) {
        if (!object->m_fields[i].loaded && entity.attributes[i].type != AttributeType::Binary)
            missing.append(i);
    }
    if (missing.isEmpty())
        return;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK = ?")
                            .arg(m_query.selectList(object->m_entity, missing), entity.table);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(sql, &error);
    if (!statement) {
        qCWarning(lcStore).noquote() << "Could not load values:" << error->description();
        return;
    }
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, object->m_key);
    if (statement->step() == SqliteStatement::StepResult::Row) {
        // The result can be dropped because the row leads back to this instance through the
        // registry, by entity and key.
        materialize(object->m_entity, *statement, missing);
    } else {
        // The row is gone; what was never loaded reads as nothing.
        for (int attribute : missing)
            object->m_fields[attribute].loaded = true;
    }
}

// The entity's table holds only the key of a row in the binary table, hence the join. The bytes
// are returned without being stored in the object, so each call reads them again. A size below 0
// is known to be null and costs no query.
QVariant ObjectLoader::loadBinary(const PersistentModel *object, int attribute) {
    if (object->m_key <= 0 || !m_db.isOpen() || object->m_fields[attribute].binarySize < 0)
        return QVariant();
    const EntityDescription &entity = object->entityDescription();
    const QString sql =
        QStringLiteral("SELECT b.ZBYTES FROM %1 AS t JOIN %2 AS b ON b.Z_PK = t.%3 WHERE t.Z_PK = ?")
            .arg(entity.table, StoreTables::binaryData, entity.attributes[attribute].column);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(sql, &error);
    if (!statement) {
        qCWarning(lcStore).noquote() << "Could not load data:" << error->description();
        return QVariant();
    }
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, object->m_key);
    if (statement->step() != SqliteStatement::StepResult::Row)
        return QVariant();
    return statement->columnBlob(0);
}

// An empty predicate matches everything and loads nothing. Saved values are used only if asked for
// and if the object has a snapshot of them; without one, the current fields are the saved values.
bool ObjectLoader::matches(PersistentModel *object, const Predicate &predicate, bool committedValues) {
    if (predicate.isEmpty())
        return true;
    const auto *fields = committedValues && object->m_committed ? &*object->m_committed : &object->m_fields;
    if (!committedValues || !object->m_committed) {
        // Load what the predicate reads.
        for (int attribute : predicate.attributes()) {
            if (!object->m_fields[attribute].loaded &&
                object->entityDescription().attributes[attribute].type != AttributeType::Binary) {
                // One call asks for all missing values that are not Binary, so the first gap found
                // is enough.
                faultIn(object);
                break;
            }
        }
    }
    const EntityDescription &entity = object->entityDescription();
    // For Binary attributes the predicate sees an empty array when there is a value and a null
    // when there is none. No bytes are loaded for this.
    return predicate.evaluate(entity, [&](int attribute) -> QVariant {
        const auto &field = (*fields)[attribute];
        if (entity.attributes[attribute].type == AttributeType::Binary)
            return field.binarySize < 0 ? QVariant() : QVariant(QByteArray()); // only presence is compared
        return field.value;
    });
}

// Must give the same order as the ORDER BY built in fetch; otherwise mergePending would cut its
// window from a different sequence than the one SQLite read. Both objects must be of the same
// entity, as the attributes of `a` are used for both.
bool ObjectLoader::lessThan(const QVector<SortDescriptor> &sort, PersistentModel *a, PersistentModel *b) {
    const EntityDescription &entity = a->entityDescription();
    for (const SortDescriptor &descriptor : sort) {
        const AttributeType type = entity.attributes[descriptor.attribute].type;
        const int order =
            AttributeCodec::compare(type, a->value(descriptor.attribute), b->value(descriptor.attribute));
        if (order != 0)
            return descriptor.ascending ? order < 0 : order > 0;
    }
    // Storing order: stored rows by key, then unsaved ones in insertion order (the keys they will
    // get), in the direction of the last key.
    auto storingOrder = [](qint64 key) {
        // Temporary keys count down from -1, so subtracting them puts later insertions higher: -1
        // becomes max/2 + 1 and -2 becomes max/2 + 2. Both come after stored keys, which are taken
        // to lie below that half.
        return key > 0 ? key : std::numeric_limits<qint64>::max() / 2 - key;
    };
    const bool ascending = sort.isEmpty() || sort.last().ascending;
    return ascending ? storingOrder(a->m_key) < storingOrder(b->m_key)
                     : storingOrder(a->m_key) > storingOrder(b->m_key);
}

// Without pending objects SQLite applies the window itself and the rows are returned as read. With
// them the query starts at row 0 and mergePending applies the offset and limit.
StoreResult<QList<PersistentModelPtr>> ObjectLoader::fetch(const FetchRequest &request) {
    const EntityDescription &entity = m_schema.entities[request.entity];
    const QVector<int> columns = m_query.columnsToFetch(request);
    const QList<PersistentModel *> pending = request.includePendingChanges
                                                 ? m_registry.pendingObjects(request.entity)
                                                 : QList<PersistentModel *>();

    SqlBinds binds;
    QString sql = QStringLiteral("SELECT %1 FROM %2 AS t WHERE %3")
                      .arg(m_query.selectList(request.entity, columns), entity.table,
                           m_query.whereLive(request.entity, request.predicate, binds));
    QStringList order = m_query.sortOrder(request.entity, request.sortBy);
    // Equal keys follow the storing order, in the direction of the last key, so an index can serve.
    const bool keysAscending = request.sortBy.isEmpty() || request.sortBy.last().ascending;
    order << (keysAscending ? QStringLiteral("t.Z_PK ASC") : QStringLiteral("t.Z_PK DESC"));
    sql += QStringLiteral(" ORDER BY ") + joinColumns(order);
    // With unsaved changes the window is cut after merging them, so the query reads a little more.
    const qint64 offset = std::max(0, request.fetchOffset);
    // SQLite takes a negative LIMIT as no limit, which is what a fetchLimit of 0 asks for.
    qint64 limit = -1;
    qint64 sqlOffset = offset;
    if (request.fetchLimit > 0)
        limit = pending.isEmpty() ? request.fetchLimit : offset + request.fetchLimit + pending.size();
    if (!pending.isEmpty())
        sqlOffset = 0;
    // The window is bound and not written into the text, so the same fetch with another offset or
    // limit has the same SQL and can share a cached statement.
    sql += QStringLiteral(" LIMIT ? OFFSET ?");

    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(sql, &error);
    if (!statement)
        return *error;
    QList<PersistentModelPtr> objects;
    {
        // The block ends the use of this statement before merging, as mergePending can run queries
        // of its own through matches and faultIn.
        SqliteStatementScope scope(statement);
        // The predicate's values come first in the SQL, and bindValues gives the index after them,
        // where the limit and then the offset belong.
        int index = bindValues(*statement, binds);
        statement->bindInt64(index++, limit);
        statement->bindInt64(index++, sqlOffset);
        if (const auto failed = forEachRow(*statement, QStringLiteral("fetch %1").arg(entity.name), [&] {
                objects.append(materialize(request.entity, *statement, columns));
            }))
            return *failed;
    }
    if (pending.isEmpty())
        return objects;
    return mergePending(request, objects, pending);
}

QList<PersistentModelPtr> ObjectLoader::mergePending(const FetchRequest &request,
                                                     const QList<PersistentModelPtr> &stored,
                                                     const QList<PersistentModel *> &pending) {
    // Drop deleted objects and changed ones that no longer match, add inserted and changed ones
    // that match now.
    QSet<PersistentModel *> present;
    QList<PersistentModelPtr> merged;
    merged.reserve(stored.size() + pending.size());
    for (const PersistentModelPtr &object : stored) {
        if (object->m_state == PersistentModel::State::Deleted)
            continue;
        // Objects without a snapshot are as stored, so the query has already judged them. Changed
        // ones were matched by their saved values and must be tested by their current ones.
        if (object->m_committed && !matches(object.get(), request.predicate, false))
            continue;
        present.insert(object.get());
        merged.append(object);
    }
    for (PersistentModel *object : pending) {
        // A changed object the query also returned is already in the list and must not appear
        // twice. One whose row lay beyond the rows read is added here and finds its place in the
        // sort.
        if (present.contains(object) || object->m_state == PersistentModel::State::Deleted)
            continue;
        if (matches(object, request.predicate, false))
            merged.append(object->shared_from_this());
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [&](const PersistentModelPtr &a, const PersistentModelPtr &b) {
                         return lessThan(request.sortBy, a.get(), b.get());
                     });
    const qint64 offset = std::max(0, request.fetchOffset);
    // An offset past the end is capped at the size, which gives an empty list.
    if (offset > 0)
        merged = merged.mid(std::min<qint64>(offset, merged.size()));
    if (request.fetchLimit > 0 && merged.size() > request.fetchLimit)
        merged = merged.mid(0, request.fetchLimit);
    return merged;
}

// Returns objects in the order of `keys`. A key given twice is queried once but yields its object
// twice, and keys without an object are skipped. Objects already in memory are returned as they
// are, without loading `propertiesToFetch` for them. Unlike resolve, a failed batch fails the
// whole call.
StoreResult<QList<PersistentModelPtr>>
ObjectLoader::fetch(int entity, const QVector<qint64> &keys,
                    const std::optional<QVector<int>> &propertiesToFetch) {
    // Held here until the list is built: the context itself does not keep unchanged objects.
    QHash<qint64, PersistentModelPtr> found;
    QVector<qint64> missing;
    QSet<qint64> asked;
    for (qint64 key : keys) {
        if (asked.contains(key))
            continue;
        asked.insert(key);
        if (PersistentModelPtr object = m_registry.object(entity, key))
            found.insert(key, object);
        else if (key > 0)
            missing.append(key);
    }
    const EntityDescription &description = m_schema.entities[entity];
    FetchRequest request;
    request.entity = entity;
    request.propertiesToFetch = propertiesToFetch;
    const QVector<int> columns = m_query.columnsToFetch(request);
    // SQLite limits the variables of one statement, so the keys go in batches. If the maximum were
    // 3, seven missing keys would be read as 3, 3 and 1.
    for (qsizetype start = 0; start < missing.size(); start += StoreSql::maxBoundVariables) {
        const qsizetype count = std::min<qsizetype>(StoreSql::maxBoundVariables, missing.size() - start);
        const QString sql =
            QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK IN (%3)")
                .arg(m_query.selectList(entity, columns), description.table, StoreSql::marks(count));
        std::optional<StoreError> error;
        SqliteStatement *statement = m_db.cached(sql, &error);
        if (!statement)
            return *error;
        SqliteStatementScope scope(statement);
        for (qsizetype i = 0; i < count; ++i)
            statement->bindInt64(int(i) + 1, missing[start + i]);
        if (const auto failed =
                forEachRow(*statement, QStringLiteral("fetch %1 by key").arg(description.name), [&] {
                    PersistentModelPtr object = materialize(entity, *statement, columns);
                    found.insert(object->m_key, object);
                }))
            return *failed;
    }
    QList<PersistentModelPtr> objects;
    objects.reserve(keys.size());
    for (qint64 key : keys) {
        const PersistentModelPtr object = found.value(key);
        if (object && !object->isDeleted())
            objects.append(object);
    }
    return objects;
}

// Repeated keys are not filtered before the query. That does no harm: a row read again in a later
// batch leads to the same object, which `found` keeps alive.
QList<PersistentModelPtr> ObjectLoader::resolve(int entity, const QVector<qint64> &keys, bool withDeleted) {
    // Held here until the list is built: the context itself does not keep unchanged objects.
    QHash<qint64, PersistentModelPtr> found;
    QVector<qint64> missing;
    for (qint64 key : keys) {
        if (PersistentModelPtr object = m_registry.object(entity, key))
            found.insert(key, object);
        else if (key > 0)
            missing.append(key);
    }
    const EntityDescription &description = m_schema.entities[entity];
    const QVector<int> columns =
        m_query.columnsToFetch(FetchRequest{entity, {}, {}, 0, 0, std::nullopt, true});
    for (qsizetype start = 0; start < missing.size(); start += StoreSql::maxBoundVariables) {
        const qsizetype count = std::min<qsizetype>(StoreSql::maxBoundVariables, missing.size() - start);
        const QString sql =
            QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK IN (%3)")
                .arg(m_query.selectList(entity, columns), description.table, StoreSql::marks(count));
        SqliteStatement statement(m_db, sql);
        // Ends the loading but not the call: objects found so far are still returned.
        if (!statement.isValid())
            break;
        for (qsizetype i = 0; i < count; ++i)
            statement.bindInt64(int(i) + 1, missing[start + i]);
        while (statement.step() == SqliteStatement::StepResult::Row) {
            PersistentModelPtr object = materialize(entity, statement, columns);
            found.insert(object->m_key, object);
        }
    }
    QList<PersistentModelPtr> objects;
    objects.reserve(keys.size());
    for (qint64 key : keys) {
        const PersistentModelPtr object = found.value(key);
        if (object && (withDeleted || object->m_state != PersistentModel::State::Deleted))
            objects.append(object);
    }
    return objects;
}

// Reads saved values only: no objects are made and pending changes are not merged. Values are
// appended row by row, so with 3 columns, column 1 of row 2 is at 2 * 3 + 1 = 7 in `values`, and
// its key is at 2 in `keys`.
StoreResult<FetchedValues> ObjectLoader::fetchValues(const FetchRequest &request,
                                                     const QVector<FetchedColumn> &columns) {
    const EntityDescription &entity = m_schema.entities[request.entity];
    QStringList list{QStringLiteral("t.Z_PK")};
    for (const FetchedColumn &column : columns) {
        const AttributeDescription &attribute = entity.attributes[column.attribute];
        if (column.kind != FetchedColumn::Kind::ByteLength) {
            Q_ASSERT(attribute.type != AttributeType::Binary);
            list << QStringLiteral("t.") + attribute.column;
        } else if (attribute.type == AttributeType::Binary) {
            // Takes the recorded length, so the bytes need not be read. It is null when the
            // attribute refers to no binary row.
            list << QStringLiteral("(SELECT ZLENGTH FROM %1 WHERE Z_PK = t.%2)")
                        .arg(StoreTables::binaryData, attribute.column);
        } else {
            // The store's texts are UTF-8: the length of their bytes.
            list << QStringLiteral("length(CAST(t.%1 AS BLOB))").arg(attribute.column);
        }
    }
    SqlBinds binds;
    QString sql = QStringLiteral("SELECT %1 FROM %2 AS t WHERE %3")
                      .arg(joinColumns(list), entity.table,
                           m_query.whereLive(request.entity, request.predicate, binds));
    // This marker stands after the predicate's and before the window's, and the binding below must
    // keep that order. Without a sort, passing the last key of one page continues with the rows
    // after it.
    if (request.keysAbove > 0)
        sql += QStringLiteral(" AND t.Z_PK > ?");
    QStringList order = m_query.sortOrder(request.entity, request.sortBy);
    // Equal sort keys in storing order. With a sort, that would make SQLite sort the rows of each
    // key value apart when an index serves the order; the order of equal keys is then left to the
    // index, and the caller puts them in storing order.
    if (request.sortBy.isEmpty())
        order << QStringLiteral("t.Z_PK ASC");
    sql += QStringLiteral(" ORDER BY ") + joinColumns(order) + QStringLiteral(" LIMIT ? OFFSET ?");
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(sql, &error);
    if (!statement)
        return *error;
    FetchedValues fetched;
    fetched.columnCount = int(columns.size());
    SqliteStatementScope scope(statement);
    int index = bindValues(*statement, binds);
    if (request.keysAbove > 0)
        statement->bindInt64(index++, request.keysAbove);
    statement->bindInt64(index++, request.fetchLimit > 0 ? request.fetchLimit : -1);
    statement->bindInt64(index++, std::max(0, request.fetchOffset));
    // Column 0 is the key, so requested column i is read from i + 1. The length test must come
    // before the type tests, because a length is an integer whatever the attribute's type. A
    // Stored date is returned as the raw number in the column.
    auto readValue = [&](int i) -> QVariant {
        const int column = i + 1;
        const AttributeType type = entity.attributes[columns[i].attribute].type;
        if (statement->isNull(column))
            return QVariant();
        if (columns[i].kind == FetchedColumn::Kind::ByteLength)
            return QVariant::fromValue(statement->columnInt64(column));
        if (columns[i].kind == FetchedColumn::Kind::Stored && type == AttributeType::Date)
            return statement->columnDouble(column);
        if (type == AttributeType::Uuid)
            return QVariant::fromValue(QUuid::fromRfc4122(statement->columnBlobView(column)));
        return AttributeCodec::read(*statement, column, type);
    };
    if (const auto failed =
            forEachRow(*statement, QStringLiteral("fetch values of %1").arg(entity.name), [&] {
                fetched.keys.append(statement->columnInt64(0));
                for (int i = 0; i < columns.size(); ++i)
                    fetched.values.append(readValue(i));
            }))
        return *failed;
    return fetched;
}
