#include "platform/store/ModelContext.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/StoreLogging.h"

#include <QMetaObject>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

constexpr int maxBoundVariables = 500;

QString joinColumns(const QStringList &columns) {
    return columns.join(QStringLiteral(", "));
}

QUuid idOf(const PersistentModel *object, const QVariant &idValue) {
    Q_UNUSED(object);
    return idValue.isNull() ? QUuid() : idValue.toUuid();
}

// Binds a predicate's values from the first parameter on; the index of the next parameter.
int bindValues(SqliteStatement &statement, const QVector<QPair<AttributeType, QVariant>> &binds) {
    int index = 1;
    for (const auto &bind : binds)
        AttributeCodec::bind(statement, index++, bind.first, bind.second);
    return index;
}

// Steps through the statement's rows and hands each to `row`; the error of a failed step.
std::optional<StoreError> forEachRow(SqliteStatement &statement, const QString &operation,
                                     const std::function<void()> &row) {
    for (;;) {
        const auto step = statement.step();
        if (step == SqliteStatement::StepResult::Done)
            return std::nullopt;
        if (step == SqliteStatement::StepResult::Error)
            return statement.error(operation);
        row();
    }
}

} // namespace

ModelContext::ModelContext(std::shared_ptr<const Schema> schema, std::shared_ptr<SqliteDatabase> database,
                           QObject *parent, std::shared_ptr<SetAsideState> setAside)
    : QObject(parent)
    , m_schema(std::move(schema))
    , m_db(std::move(database))
    , m_setAside(setAside ? std::move(setAside)
                          : std::make_shared<SetAsideState>(int(m_schema->entities.size()))) {
    m_registered.resize(m_schema->entities.size());
    m_graphs.resize(m_schema->relationships.size());
}

ModelContext::~ModelContext() {
    // Objects may outlive the context; they keep their loaded values and forget the store.
    for (const auto &registered : std::as_const(m_registered)) {
        for (const auto &entry : registered) {
            if (const PersistentModelPtr object = entry.lock()) {
                object->m_context = nullptr;
                object->m_detachedRelations.clear();
            }
        }
    }
}

bool ModelContext::isReadOnly() const {
    return m_db->isReadOnly();
}

std::optional<StoreError> ModelContext::injectedFailure(StoreOperation operation) const {
    if (m_failureInjector)
        return m_failureInjector(operation);
    return std::nullopt;
}

PersistentModelPtr ModelContext::registeredObject(int entity, qint64 key) const {
    if (entity < 0 || entity >= m_registered.size())
        return nullptr;
    return m_registered[entity].value(key).lock();
}

qsizetype ModelContext::registeredObjectCount() const {
    qsizetype count = 0;
    for (const auto &registered : m_registered)
        count += registered.size();
    return count;
}

// ---- Changes ---------------------------------------------------------------------------------

void ModelContext::registerObject(const PersistentModelPtr &object) {
    m_registered[object->m_entity].insert(object->m_key, object);
}

void ModelContext::forget(const PersistentModel *object) {
    auto &registered = m_registered[object->m_entity];
    const auto it = registered.find(object->m_key);
    // Only an expired entry is this object's: a live one belongs to another object of the row.
    if (it == registered.end() || !it->expired())
        return;
    registered.erase(it);
    // Give back the table of a large fetch once most of it is gone.
    if (registered.capacity() > 1024 && registered.size() < registered.capacity() / 8)
        registered.squeeze();
}

void ModelContext::retain(PersistentModel *object) {
    if (!m_retained.contains(object))
        m_retained.insert(object, object->shared_from_this());
}

void ModelContext::releaseIfSettled(PersistentModel *object) {
    const bool pending = object->m_context == this &&
                         (object->m_state == PersistentModel::State::Inserted ||
                          object->m_state == PersistentModel::State::Deleted || m_updated.contains(object));
    if (!pending)
        m_retained.remove(object); // may free the object: callers hold their own reference
}

void ModelContext::insert(const PersistentModelPtr &object) {
    if (!object)
        return;
    if (object->m_context && object->m_context != this) {
        qCWarning(lcStore) << "Ignored the insertion of an object that belongs to another context";
        return;
    }
    switch (object->m_state) {
    case PersistentModel::State::Inserted:
    case PersistentModel::State::Registered:
        return;
    case PersistentModel::State::Deleted:
        // Inserting a deleted object takes the deletion back.
        object->m_state = PersistentModel::State::Registered;
        m_deleted.remove(object.get());
        releaseIfSettled(object.get());
        scheduleAutosave();
        return;
    case PersistentModel::State::Removed:
        // Its row is gone: it is stored again as a new row with the values it still holds.
        for (auto &field : object->m_fields) {
            if (!field.loaded) {
                field.value = QVariant();
                field.binarySize = -1;
                field.loaded = true;
            }
        }
        object->m_committed.reset();
        break;
    case PersistentModel::State::Detached:
        break;
    }
    object->m_context = this;
    object->m_key = m_nextTemporaryKey--;
    object->m_state = PersistentModel::State::Inserted;
    registerObject(object);
    m_inserted.append(object.get());
    retain(object.get());
    adoptDetachedRelations(object.get());
    scheduleAutosave();
}

void ModelContext::remove(const PersistentModelPtr &object) {
    if (!object || object->m_context != this)
        return;
    switch (object->m_state) {
    case PersistentModel::State::Inserted: {
        removeFromGraphs(object.get());
        m_inserted.removeOne(object.get());
        m_registered[object->m_entity].remove(object->m_key);
        object->m_state = PersistentModel::State::Detached;
        object->m_context = nullptr;
        object->m_key = 0;
        m_retained.remove(object.get());
        break;
    }
    case PersistentModel::State::Registered:
        removeFromGraphs(object.get());
        object->m_state = PersistentModel::State::Deleted;
        m_deleted.insert(object.get());
        retain(object.get());
        break;
    default:
        return;
    }
    Q_EMIT objectDidChange(object.get());
    scheduleAutosave();
}

void ModelContext::captureCommitted(PersistentModel *object) {
    if (object->m_committed)
        return;
    faultIn(object); // so that the saved values are complete
    object->m_committed = object->m_fields;
    m_updated.insert(object);
    retain(object);
}

void ModelContext::noteChanged(PersistentModel *object) {
    Q_EMIT objectDidChange(object);
    scheduleAutosave();
}

void ModelContext::setAutosaveEnabled(bool enabled) {
    m_autosaveEnabled = enabled;
    if (enabled)
        scheduleAutosave();
}

void ModelContext::scheduleAutosave() {
    if (!m_autosaveEnabled || m_autosaveScheduled)
        return;
    m_autosaveScheduled = true;
    QMetaObject::invokeMethod(this, &ModelContext::autosave, Qt::QueuedConnection);
}

void ModelContext::autosave() {
    m_autosaveScheduled = false;
    if (!m_autosaveEnabled || !hasChanges())
        return;
    if (auto error = save())
        qCWarning(lcStore).noquote() << "Autosave failed:" << error->description();
}

bool ModelContext::hasChanges() const {
    if (!m_inserted.isEmpty() || !m_deleted.isEmpty())
        return true;
    for (PersistentModel *object : m_updated) {
        const auto &committed = *object->m_committed;
        for (int i = 0; i < object->m_fields.size(); ++i) {
            const auto &field = object->m_fields[i];
            const auto &old = committed[i];
            if (field.loaded != old.loaded)
                return true; // a binary value was set
            if (field.loaded && !AttributeCodec::equal(object->entityDescription().attributes[i].type,
                                                       field.value, old.value))
                return true;
        }
    }
    return graphHasChanges();
}

bool ModelContext::graphHasChanges() const {
    for (const Graph &graph : m_graphs) {
        for (qint64 source : graph.dirtySources) {
            if (graph.current.value(source) != graph.committed.value(source))
                return true;
        }
    }
    return false;
}

void ModelContext::rollback() {
    // Nothing stays pending: the objects are let go once their states are set.
    const auto released = std::exchange(m_retained, {});
    for (PersistentModel *object : std::as_const(m_inserted)) {
        m_registered[object->m_entity].remove(object->m_key);
        object->m_state = PersistentModel::State::Detached;
        object->m_context = nullptr;
        object->m_key = 0;
        object->m_detachedRelations.clear();
    }
    m_inserted.clear();
    for (PersistentModel *object : std::as_const(m_updated)) {
        object->m_fields = *object->m_committed;
        object->m_committed.reset();
    }
    m_updated.clear();
    for (PersistentModel *object : std::as_const(m_deleted))
        object->m_state = PersistentModel::State::Registered;
    m_deleted.clear();
    for (Graph &graph : m_graphs) {
        graph.current = graph.committed;
        graph.dirtySources.clear();
    }
    Q_EMIT didRollback();
}

// ---- Loading ---------------------------------------------------------------------------------

QVector<int> ModelContext::columnsToFetch(const FetchRequest &request) const {
    const EntityDescription &entity = m_schema->entities[request.entity];
    QVector<int> columns;
    if (request.propertiesToFetch) {
        for (int attribute : *request.propertiesToFetch) {
            if (entity.attributes[attribute].type != AttributeType::Binary && !columns.contains(attribute))
                columns.append(attribute);
        }
    } else {
        for (int i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].type != AttributeType::Binary)
                columns.append(i);
        }
    }
    return columns;
}

QString ModelContext::selectList(int entityIndex, const QVector<int> &columns) const {
    const EntityDescription &entity = m_schema->entities[entityIndex];
    QStringList list{QStringLiteral("t.Z_PK")};
    for (int attribute : columns)
        list << QStringLiteral("t.") + entity.attributes[attribute].column;
    for (const AttributeDescription &attribute : entity.attributes) {
        if (attribute.type == AttributeType::Binary)
            list << QStringLiteral("(SELECT ZLENGTH FROM %1 WHERE Z_PK = t.%2)")
                        .arg(StoreTables::binaryData, attribute.column);
    }
    return joinColumns(list);
}

PersistentModelPtr ModelContext::materialize(int entityIndex, const SqliteStatement &row,
                                             const QVector<int> &columns) {
    const EntityDescription &entity = m_schema->entities[entityIndex];
    const qint64 key = row.columnInt64(0);
    PersistentModelPtr object = registeredObject(entityIndex, key);
    const bool fresh = !object;
    if (fresh) {
        object = entity.factory();
        object->m_context = this;
        object->m_key = key;
        object->m_state = PersistentModel::State::Registered;
        for (auto &field : object->m_fields) {
            field.value = QVariant();
            field.loaded = false;
        }
        registerObject(object);
    }
    if (fresh || !object->m_committed) {
        int column = 1;
        for (int attribute : columns) {
            auto &field = object->m_fields[attribute];
            if (!field.loaded) {
                field.value = AttributeCodec::read(row, column, entity.attributes[attribute].type);
                field.loaded = true;
            }
            ++column;
        }
        for (int i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].type != AttributeType::Binary)
                continue;
            auto &field = object->m_fields[i];
            if (!field.loaded)
                field.binarySize = row.isNull(column) ? -1 : row.columnInt64(column);
            ++column;
        }
    }
    return object;
}

void ModelContext::faultIn(PersistentModel *object) {
    if (object->m_key <= 0 || !m_db->isOpen())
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
                            .arg(selectList(object->m_entity, missing), entity.table);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement) {
        qCWarning(lcStore).noquote() << "Could not load values:" << error->description();
        return;
    }
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, object->m_key);
    if (statement->step() == SqliteStatement::StepResult::Row) {
        materialize(object->m_entity, *statement, missing);
    } else {
        // The row is gone; what was never loaded reads as nothing.
        for (int attribute : missing)
            object->m_fields[attribute].loaded = true;
    }
}

QVariant ModelContext::loadBinary(const PersistentModel *object, int attribute) {
    if (object->m_key <= 0 || !m_db->isOpen() || object->m_fields[attribute].binarySize < 0)
        return QVariant();
    const EntityDescription &entity = object->entityDescription();
    const QString sql =
        QStringLiteral("SELECT b.ZBYTES FROM %1 AS t JOIN %2 AS b ON b.Z_PK = t.%3 WHERE t.Z_PK = ?")
            .arg(entity.table, StoreTables::binaryData, entity.attributes[attribute].column);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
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

// ---- Fetching --------------------------------------------------------------------------------

int ModelContext::pendingObjectCount(int entity) const {
    return pendingObjects(entity).size();
}

QList<PersistentModel *> ModelContext::pendingObjects(int entity) const {
    QList<PersistentModel *> pending;
    for (PersistentModel *object : m_inserted) {
        if (object->m_entity == entity)
            pending.append(object);
    }
    for (PersistentModel *object : m_updated) {
        if (object->m_entity == entity)
            pending.append(object);
    }
    for (PersistentModel *object : m_deleted) {
        if (object->m_entity == entity && !m_updated.contains(object))
            pending.append(object);
    }
    return pending;
}

bool ModelContext::objectMatches(PersistentModel *object, const Predicate &predicate, bool committedValues) {
    if (predicate.isEmpty())
        return true;
    const auto *fields = committedValues && object->m_committed ? &*object->m_committed : &object->m_fields;
    if (!committedValues || !object->m_committed) {
        // Load what the predicate reads.
        for (int attribute : predicate.attributes()) {
            if (!object->m_fields[attribute].loaded &&
                object->entityDescription().attributes[attribute].type != AttributeType::Binary) {
                faultIn(object);
                break;
            }
        }
    }
    const EntityDescription &entity = object->entityDescription();
    return predicate.evaluate(entity, [&](int attribute) -> QVariant {
        const auto &field = (*fields)[attribute];
        if (entity.attributes[attribute].type == AttributeType::Binary)
            return field.binarySize < 0 ? QVariant() : QVariant(QByteArray()); // only presence is compared
        return field.value;
    });
}

bool ModelContext::lessThan(const QVector<SortDescriptor> &sort, PersistentModel *a, PersistentModel *b) {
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
        return key > 0 ? key : std::numeric_limits<qint64>::max() / 2 - key;
    };
    const bool ascending = sort.isEmpty() || sort.last().ascending;
    return ascending ? storingOrder(a->m_key) < storingOrder(b->m_key)
                     : storingOrder(a->m_key) > storingOrder(b->m_key);
}

StoreResult<QList<PersistentModelPtr>> ModelContext::fetchObjects(const FetchRequest &request) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const EntityDescription &entity = m_schema->entities[request.entity];
    const QVector<int> columns = columnsToFetch(request);
    const QList<PersistentModel *> pending =
        request.includePendingChanges ? pendingObjects(request.entity) : QList<PersistentModel *>();

    QVector<QPair<AttributeType, QVariant>> binds;
    QString sql = QStringLiteral("SELECT %1 FROM %2 AS t WHERE %3")
                      .arg(selectList(request.entity, columns), entity.table,
                           whereLive(request.entity, request.predicate, binds));
    QStringList order;
    for (const SortDescriptor &descriptor : request.sortBy) {
        order << QStringLiteral("t.%1 %2").arg(entity.attributes[descriptor.attribute].column,
                                               descriptor.ascending ? QStringLiteral("ASC")
                                                                    : QStringLiteral("DESC"));
    }
    // Equal keys follow the storing order, in the direction of the last key, so an index can serve.
    const bool keysAscending = request.sortBy.isEmpty() || request.sortBy.last().ascending;
    order << (keysAscending ? QStringLiteral("t.Z_PK ASC") : QStringLiteral("t.Z_PK DESC"));
    sql += QStringLiteral(" ORDER BY ") + joinColumns(order);
    // With unsaved changes the window is cut after merging them, so the query reads a little more.
    const qint64 offset = std::max(0, request.fetchOffset);
    qint64 limit = -1;
    qint64 sqlOffset = offset;
    if (request.fetchLimit > 0)
        limit = pending.isEmpty() ? request.fetchLimit : offset + request.fetchLimit + pending.size();
    if (!pending.isEmpty())
        sqlOffset = 0;
    sql += QStringLiteral(" LIMIT ? OFFSET ?");

    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement)
        return *error;
    QList<PersistentModelPtr> objects;
    {
        SqliteStatementScope scope(statement);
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

    // Merge the unsaved changes: drop deleted objects and changed ones that no longer match,
    // add inserted and changed ones that match now.
    QSet<PersistentModel *> present;
    QList<PersistentModelPtr> merged;
    merged.reserve(objects.size() + pending.size());
    for (const PersistentModelPtr &object : std::as_const(objects)) {
        if (object->m_state == PersistentModel::State::Deleted)
            continue;
        if (object->m_committed && !objectMatches(object.get(), request.predicate, false))
            continue;
        present.insert(object.get());
        merged.append(object);
    }
    for (PersistentModel *object : pending) {
        if (present.contains(object) || object->m_state == PersistentModel::State::Deleted)
            continue;
        if (objectMatches(object, request.predicate, false))
            merged.append(object->shared_from_this());
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [&](const PersistentModelPtr &a, const PersistentModelPtr &b) {
                         return lessThan(request.sortBy, a.get(), b.get());
                     });
    if (offset > 0)
        merged = merged.mid(std::min<qint64>(offset, merged.size()));
    if (request.fetchLimit > 0 && merged.size() > request.fetchLimit)
        merged = merged.mid(0, request.fetchLimit);
    return merged;
}

StoreResult<QList<PersistentModelPtr>>
ModelContext::fetchObjects(int entity, const QVector<qint64> &keys,
                           const std::optional<QVector<int>> &propertiesToFetch) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    // Held here until the list is built: the context itself does not keep unchanged objects.
    QHash<qint64, PersistentModelPtr> found;
    QVector<qint64> missing;
    QSet<qint64> asked;
    for (qint64 key : keys) {
        if (asked.contains(key))
            continue;
        asked.insert(key);
        if (PersistentModelPtr object = registeredObject(entity, key))
            found.insert(key, object);
        else if (key > 0)
            missing.append(key);
    }
    const EntityDescription &description = m_schema->entities[entity];
    FetchRequest request;
    request.entity = entity;
    request.propertiesToFetch = propertiesToFetch;
    const QVector<int> columns = columnsToFetch(request);
    for (qsizetype start = 0; start < missing.size(); start += maxBoundVariables) {
        const qsizetype count = std::min<qsizetype>(maxBoundVariables, missing.size() - start);
        QStringList marks;
        for (qsizetype i = 0; i < count; ++i)
            marks << QStringLiteral("?");
        const QString sql =
            QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK IN (%3)")
                .arg(selectList(entity, columns), description.table, marks.join(QLatin1Char(',')));
        std::optional<StoreError> error;
        SqliteStatement *statement = m_db->cached(sql, &error);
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

StoreResult<FetchedValues> ModelContext::fetchValues(const FetchRequest &request,
                                                     const QVector<FetchedColumn> &columns) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const EntityDescription &entity = m_schema->entities[request.entity];
    QStringList list{QStringLiteral("t.Z_PK")};
    for (const FetchedColumn &column : columns) {
        const AttributeDescription &attribute = entity.attributes[column.attribute];
        if (column.kind != FetchedColumn::Kind::ByteLength) {
            Q_ASSERT(attribute.type != AttributeType::Binary);
            list << QStringLiteral("t.") + attribute.column;
        } else if (attribute.type == AttributeType::Binary) {
            list << QStringLiteral("(SELECT ZLENGTH FROM %1 WHERE Z_PK = t.%2)")
                        .arg(StoreTables::binaryData, attribute.column);
        } else {
            // The store's texts are UTF-8: the length of their bytes.
            list << QStringLiteral("length(CAST(t.%1 AS BLOB))").arg(attribute.column);
        }
    }
    QVector<QPair<AttributeType, QVariant>> binds;
    QString sql =
        QStringLiteral("SELECT %1 FROM %2 AS t WHERE %3")
            .arg(joinColumns(list), entity.table, whereLive(request.entity, request.predicate, binds));
    if (request.keysAbove > 0)
        sql += QStringLiteral(" AND t.Z_PK > ?");
    QStringList order;
    for (const SortDescriptor &descriptor : request.sortBy) {
        order << QStringLiteral("t.%1 %2").arg(entity.attributes[descriptor.attribute].column,
                                               descriptor.ascending ? QStringLiteral("ASC")
                                                                    : QStringLiteral("DESC"));
    }
    // Equal sort keys in storing order. With a sort, that would make SQLite sort the rows of each
    // key value apart when an index serves the order; the order of equal keys is then left to the
    // index, and the caller puts them in storing order.
    if (request.sortBy.isEmpty())
        order << QStringLiteral("t.Z_PK ASC");
    sql += QStringLiteral(" ORDER BY ") + joinColumns(order) + QStringLiteral(" LIMIT ? OFFSET ?");
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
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
    if (const auto failed =
            forEachRow(*statement, QStringLiteral("fetch values of %1").arg(entity.name), [&] {
                fetched.keys.append(statement->columnInt64(0));
                for (int i = 0; i < columns.size(); ++i) {
                    const int column = i + 1;
                    if (statement->isNull(column))
                        fetched.values.append(QVariant());
                    else if (columns[i].kind == FetchedColumn::Kind::ByteLength)
                        fetched.values.append(QVariant::fromValue(statement->columnInt64(column)));
                    else if (columns[i].kind == FetchedColumn::Kind::Stored &&
                             entity.attributes[columns[i].attribute].type == AttributeType::Date)
                        fetched.values.append(statement->columnDouble(column));
                    else if (entity.attributes[columns[i].attribute].type == AttributeType::Uuid)
                        fetched.values.append(
                            QVariant::fromValue(QUuid::fromRfc4122(statement->columnBlobView(column))));
                    else
                        fetched.values.append(AttributeCodec::read(
                            *statement, column, entity.attributes[columns[i].attribute].type));
                }
            }))
        return *failed;
    return fetched;
}

StoreResult<qint64> ModelContext::fetchCount(const FetchRequest &request) {
    auto counts = fetchLowercasedGroupCounts(request, -1);
    if (!counts)
        return counts.error();
    return counts->value(QString());
}

StoreResult<qint64> ModelContext::dataVersion() {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(QStringLiteral("PRAGMA data_version"), &error);
    if (!statement)
        return *error;
    SqliteStatementScope scope(statement);
    if (statement->step() != SqliteStatement::StepResult::Row)
        return statement->error(QStringLiteral("data version"));
    return statement->columnInt64(0);
}

StoreResult<qint64> ModelContext::fetchSum(const FetchRequest &request, int attribute) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const EntityDescription &entity = m_schema->entities[request.entity];
    Q_ASSERT(entity.attributes[attribute].type == AttributeType::Int64);
    QVector<QPair<AttributeType, QVariant>> binds;
    const QString where = whereLive(request.entity, request.predicate, binds);
    const QString sql = QStringLiteral("SELECT SUM(t.%1) FROM %2 AS t WHERE %3")
                            .arg(entity.attributes[attribute].column, entity.table, where);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement)
        return *error;
    qint64 total = 0;
    {
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        const auto step = statement->step();
        if (step == SqliteStatement::StepResult::Error)
            return statement->error(QStringLiteral("sum %1").arg(entity.name));
        if (step == SqliteStatement::StepResult::Row && !statement->isNull(0))
            total = statement->columnInt64(0);
    }
    if (!request.includePendingChanges)
        return total;

    const StoreError overflow = StoreError::sqlite(1, QStringLiteral("integer overflow"));
    for (PersistentModel *object : pendingObjects(request.entity)) {
        if (object->m_state != PersistentModel::State::Inserted &&
            objectMatches(object, request.predicate, true)) {
            const QVariant saved =
                object->m_committed ? (*object->m_committed)[attribute].value : object->value(attribute);
            if (__builtin_sub_overflow(total, saved.toLongLong(), &total))
                return overflow;
        }
        if (object->m_state != PersistentModel::State::Deleted &&
            objectMatches(object, request.predicate, false)) {
            if (__builtin_add_overflow(total, object->value(attribute).toLongLong(), &total))
                return overflow;
        }
    }
    return total;
}

StoreResult<QHash<QString, qint64>> ModelContext::fetchLowercasedGroupCounts(const FetchRequest &request,
                                                                             int attribute) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const EntityDescription &entity = m_schema->entities[request.entity];
    QVector<QPair<AttributeType, QVariant>> binds;
    const QString where = whereLive(request.entity, request.predicate, binds);
    // Grouping with NOCASE lets an index on the column serve; the group's lower-cased text is its key.
    const QString column =
        attribute < 0 ? QString() : QStringLiteral("t.") + entity.attributes[attribute].column;
    const QString sql =
        attribute < 0
            ? QStringLiteral("SELECT NULL, COUNT(*) FROM %1 AS t WHERE %2").arg(entity.table, where)
            : QStringLiteral("SELECT lower(%1), COUNT(*) FROM %2 AS t WHERE %3 GROUP BY %1 COLLATE NOCASE")
                  .arg(column, entity.table, where);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement)
        return *error;
    QHash<QString, qint64> counts;
    {
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        if (const auto failed = forEachRow(*statement, QStringLiteral("count %1").arg(entity.name), [&] {
                counts[statement->isNull(0) ? QString() : statement->columnText(0)] +=
                    statement->columnInt64(1);
            }))
            return *failed;
    }
    if (!request.includePendingChanges)
        return counts;

    auto keyOf = [&](PersistentModel *object, bool committed) -> QString {
        if (attribute < 0)
            return QString();
        const QVariant value = committed && object->m_committed ? (*object->m_committed)[attribute].value
                                                                : object->value(attribute);
        if (value.isNull())
            return QString();
        return Predicate::asciiLower(value.toString());
    };
    for (PersistentModel *object : pendingObjects(request.entity)) {
        if (object->m_state != PersistentModel::State::Inserted &&
            objectMatches(object, request.predicate, true))
            counts[keyOf(object, true)] -= 1;
        if (object->m_state != PersistentModel::State::Deleted &&
            objectMatches(object, request.predicate, false))
            counts[keyOf(object, false)] += 1;
    }
    for (auto it = counts.begin(); it != counts.end();) {
        if (it.value() == 0 && !(attribute < 0))
            it = counts.erase(it);
        else
            ++it;
    }
    return counts;
}

namespace {

// A group's values as one hashable text: each value tagged null or not, so "" and null differ.
QString groupKey(const QVector<QVariant> &values) {
    QString key;
    for (const QVariant &value : values) {
        if (value.isNull()) {
            key += QLatin1Char('\x01');
        } else {
            key += QLatin1Char('\x02');
            key += value.metaType().id() == QMetaType::QUuid ? value.toUuid().toString() : value.toString();
        }
        key += QChar(0);
    }
    return key;
}

// Counts kept by group key, with the values of each group.
struct GroupTally {
    QHash<QString, ModelContext::GroupCount> groups;
    void add(const QVector<QVariant> &values, qint64 count) {
        auto &group = groups[groupKey(values)];
        group.values = values;
        group.count += count;
    }
    QList<ModelContext::GroupCount> result() const {
        QList<ModelContext::GroupCount> list;
        for (const auto &group : groups) {
            if (group.count != 0)
                list.append(group);
        }
        return list;
    }
};

} // namespace

StoreResult<QList<ModelContext::GroupCount>> ModelContext::fetchGroupCounts(const FetchRequest &request,
                                                                            const QVector<int> &attributes) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    Q_ASSERT(!attributes.isEmpty());
    const EntityDescription &entity = m_schema->entities[request.entity];
    QVector<QPair<AttributeType, QVariant>> binds;
    const QString where = whereLive(request.entity, request.predicate, binds);
    QStringList columns;
    for (int attribute : attributes)
        columns << QStringLiteral("t.") + entity.attributes[attribute].column;
    const QString list = joinColumns(columns);
    const QString sql = QStringLiteral("SELECT %1, COUNT(*) FROM %2 AS t WHERE %3 GROUP BY %1")
                            .arg(list, entity.table, where);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement)
        return *error;
    GroupTally tally;
    {
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        if (const auto failed =
                forEachRow(*statement, QStringLiteral("group count %1").arg(entity.name), [&] {
                    QVector<QVariant> values;
                    values.reserve(attributes.size());
                    for (int i = 0; i < attributes.size(); ++i) {
                        values.append(
                            statement->isNull(i)
                                ? QVariant()
                                : AttributeCodec::read(*statement, i, entity.attributes[attributes[i]].type));
                    }
                    tally.add(values, statement->columnInt64(int(attributes.size())));
                }))
            return *failed;
    }
    if (!request.includePendingChanges)
        return tally.result();

    auto valuesOf = [&](PersistentModel *object, bool committed) {
        const auto &fields = committed && object->m_committed ? *object->m_committed : object->m_fields;
        QVector<QVariant> values;
        for (int attribute : attributes)
            values.append(fields[attribute].value.isNull() ? QVariant() : fields[attribute].value);
        return values;
    };
    for (PersistentModel *object : pendingObjects(request.entity)) {
        if (object->m_state != PersistentModel::State::Inserted &&
            objectMatches(object, request.predicate, true))
            tally.add(valuesOf(object, true), -1);
        if (object->m_state != PersistentModel::State::Deleted &&
            objectMatches(object, request.predicate, false))
            tally.add(valuesOf(object, false), 1);
    }
    return tally.result();
}

StoreResult<QList<ModelContext::GroupCount>>
ModelContext::fetchRelatedGroupCounts(const FetchRequest &request, int relationship,
                                      int destinationAttribute) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const RelationshipDescription &description = m_schema->relationships[relationship];
    Q_ASSERT(request.entity == description.sourceEntity);
    const EntityDescription &source = m_schema->entities[description.sourceEntity];
    const EntityDescription &destination = m_schema->entities[description.destinationEntity];
    const AttributeType valueType = destination.attributes[destinationAttribute].type;
    QVector<QPair<AttributeType, QVariant>> binds;
    const QString where = whereLive(description.sourceEntity, request.predicate, binds);
    // The destinations' columns are renamed, so that the predicate's plain column names can only
    // mean the source's (both tables have an "id" column, for one).
    const QString sql =
        QStringLiteral("SELECT d.V, COUNT(DISTINCT t.Z_PK) FROM %2 AS j JOIN %3 AS t ON t.Z_PK = j.%4 "
                       "JOIN (SELECT Z_PK AS K, %1 AS V FROM %5) AS d ON d.K = j.%6 WHERE %7 GROUP BY d.V")
            .arg(destination.attributes[destinationAttribute].column, description.joinTable, source.table,
                 description.sourceColumn, destination.table, description.destinationColumn, where);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement)
        return *error;
    GroupTally tally;
    {
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        if (const auto failed =
                forEachRow(*statement, QStringLiteral("related count %1").arg(source.name), [&] {
                    const QVariant value =
                        statement->isNull(0) ? QVariant() : AttributeCodec::read(*statement, 0, valueType);
                    tally.add({value}, statement->columnInt64(1));
                }))
            return *failed;
    }
    if (!request.includePendingChanges)
        return tally.result();

    // Sources whose values or whose related destinations may differ from the store: take their
    // stored share out and their current share in.
    const bool relationshipPending =
        m_graphs[relationship].loaded && !m_graphs[relationship].dirtySources.isEmpty();
    const bool destinationsPending = !pendingObjects(description.destinationEntity).isEmpty();
    QSet<qint64> affected;
    for (PersistentModel *object : pendingObjects(description.sourceEntity))
        affected.insert(object->m_key);
    if (!relationshipPending && !destinationsPending && affected.isEmpty())
        return tally.result();
    Graph &g = graph(relationship);
    for (qint64 key : std::as_const(g.dirtySources))
        affected.insert(key);
    if (destinationsPending) {
        // A destination's value or existence changed: every source related to one takes part.
        QSet<qint64> changedDestinations;
        for (PersistentModel *object : pendingObjects(description.destinationEntity))
            changedDestinations.insert(object->m_key);
        for (const auto *map : {&g.committed, &g.current}) {
            for (auto it = map->cbegin(); it != map->cend(); ++it) {
                for (qint64 key : it.value()) {
                    if (changedDestinations.contains(key)) {
                        affected.insert(it.key());
                        break;
                    }
                }
            }
        }
    }
    auto destinationValues = [&](const QVector<qint64> &keys, bool committed) {
        QHash<QString, QVector<QVariant>> values; // distinct values
        for (const PersistentModelPtr &object : resolve(description.destinationEntity, keys)) {
            if (!committed && object->m_state == PersistentModel::State::Deleted)
                continue;
            if (committed && object->m_state == PersistentModel::State::Inserted)
                continue;
            if (!object->m_fields[destinationAttribute].loaded)
                faultIn(object.get());
            const auto &fields = committed && object->m_committed ? *object->m_committed : object->m_fields;
            const QVector<QVariant> value{fields[destinationAttribute].value};
            values.insert(groupKey(value), value);
        }
        return values;
    };
    for (qint64 key : std::as_const(affected)) {
        const QList<PersistentModelPtr> found = resolve(description.sourceEntity, {key});
        if (found.isEmpty())
            continue;
        PersistentModel *object = found.first().get();
        if (object->m_state != PersistentModel::State::Inserted && key > 0 &&
            objectMatches(object, request.predicate, true)) {
            for (const auto &value : destinationValues(g.committed.value(key), true))
                tally.add(value, -1);
        }
        if (object->m_state != PersistentModel::State::Deleted &&
            object->m_state != PersistentModel::State::Removed &&
            objectMatches(object, request.predicate, false)) {
            for (const auto &value : destinationValues(g.current.value(key), false))
                tally.add(value, 1);
        }
    }
    return tally.result();
}

// ---- Relationships ---------------------------------------------------------------------------

ModelContext::Graph &ModelContext::graph(int relationship) {
    Graph &graph = m_graphs[relationship];
    if (graph.loaded || !m_db->isOpen())
        return graph;
    graph.loaded = true;
    const RelationshipDescription &description = m_schema->relationships[relationship];
    const QString sql =
        QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY rowid")
            .arg(description.sourceColumn, description.destinationColumn, description.joinTable);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(sql, &error);
    if (!statement) {
        qCWarning(lcStore).noquote() << "Could not load relationships:" << error->description();
        return graph;
    }
    SqliteStatementScope scope(statement);
    while (statement->step() == SqliteStatement::StepResult::Row)
        graph.committed[statement->columnInt64(0)].append(statement->columnInt64(1));
    // Rows of objects deleted but not saved yet are not part of the current relationship.
    graph.current = graph.committed;
    for (PersistentModel *object : std::as_const(m_deleted)) {
        if (object->m_entity == description.sourceEntity && graph.current.contains(object->m_key)) {
            graph.current.remove(object->m_key);
            graph.dirtySources.insert(object->m_key);
        }
        if (object->m_entity == description.destinationEntity) {
            for (auto it = graph.current.begin(); it != graph.current.end(); ++it) {
                if (it.value().removeAll(object->m_key) > 0)
                    graph.dirtySources.insert(it.key());
            }
        }
    }
    return graph;
}

QList<PersistentModelPtr> ModelContext::resolve(int entity, const QVector<qint64> &keys) {
    // Held here until the list is built: the context itself does not keep unchanged objects.
    QHash<qint64, PersistentModelPtr> found;
    QVector<qint64> missing;
    for (qint64 key : keys) {
        if (PersistentModelPtr object = registeredObject(entity, key))
            found.insert(key, object);
        else if (key > 0)
            missing.append(key);
    }
    const EntityDescription &description = m_schema->entities[entity];
    const QVector<int> columns = columnsToFetch(FetchRequest{entity, {}, {}, 0, 0, std::nullopt, true});
    for (qsizetype start = 0; start < missing.size(); start += maxBoundVariables) {
        const qsizetype count = std::min<qsizetype>(maxBoundVariables, missing.size() - start);
        QStringList marks;
        for (qsizetype i = 0; i < count; ++i)
            marks << QStringLiteral("?");
        const QString sql =
            QStringLiteral("SELECT %1 FROM %2 AS t WHERE t.Z_PK IN (%3)")
                .arg(selectList(entity, columns), description.table, marks.join(QLatin1Char(',')));
        SqliteStatement statement(*m_db, sql);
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
        if (object && object->m_state != PersistentModel::State::Deleted)
            objects.append(object);
    }
    return objects;
}

QList<PersistentModelPtr> ModelContext::relatedObjects(const PersistentModel *object, int relationship,
                                                       bool sourceSide) {
    const RelationshipDescription &description = m_schema->relationships[relationship];
    Graph &g = graph(relationship);
    if (sourceSide)
        return resolve(description.destinationEntity, g.current.value(object->m_key));
    QVector<qint64> sources;
    for (auto it = g.current.cbegin(); it != g.current.cend(); ++it) {
        if (it.value().contains(object->m_key))
            sources.append(it.key());
    }
    // Stored objects by key, then unsaved ones in insertion order.
    std::sort(sources.begin(), sources.end(), [](qint64 a, qint64 b) {
        if ((a > 0) != (b > 0))
            return a > 0;
        return a > 0 ? a < b : a > b;
    });
    return resolve(description.sourceEntity, sources);
}

void ModelContext::setRelatedObjects(PersistentModel *object, int relationship, bool sourceSide,
                                     const QList<PersistentModelPtr> &objects) {
    const RelationshipDescription &description = m_schema->relationships[relationship];
    Graph &g = graph(relationship);
    const int otherEntity = sourceSide ? description.destinationEntity : description.sourceEntity;
    QVector<qint64> keys;
    QList<PersistentModelPtr> touched; // held while their change is told
    for (const PersistentModelPtr &other : objects) {
        if (!other || other->m_entity != otherEntity)
            continue;
        if (other->m_state == PersistentModel::State::Detached ||
            other->m_state == PersistentModel::State::Removed)
            insert(other); // relating an object stores it too
        if (other->m_context != this || other->m_state == PersistentModel::State::Deleted)
            continue;
        if (!keys.contains(other->m_key))
            keys.append(other->m_key);
    }
    if (sourceSide) {
        const QVector<qint64> old = g.current.value(object->m_key);
        if (old == keys)
            return;
        g.current[object->m_key] = keys;
        g.dirtySources.insert(object->m_key);
        for (qint64 key : old + keys) {
            if (PersistentModelPtr other = registeredObject(otherEntity, key))
                touched.append(other);
        }
    } else {
        for (auto it = g.current.begin(); it != g.current.end(); ++it) {
            const bool wanted = keys.contains(it.key());
            const bool present = it.value().contains(object->m_key);
            if (present && !wanted) {
                it.value().removeAll(object->m_key);
                g.dirtySources.insert(it.key());
                if (PersistentModelPtr other = registeredObject(otherEntity, it.key()))
                    touched.append(other);
            }
        }
        for (qint64 key : std::as_const(keys)) {
            QVector<qint64> &list = g.current[key];
            if (!list.contains(object->m_key)) {
                list.append(object->m_key);
                g.dirtySources.insert(key);
                if (PersistentModelPtr other = registeredObject(otherEntity, key))
                    touched.append(other);
            }
        }
    }
    Q_EMIT objectDidChange(object);
    for (const PersistentModelPtr &other : std::as_const(touched))
        Q_EMIT objectDidChange(other.get());
    scheduleAutosave();
}

void ModelContext::adoptDetachedRelations(PersistentModel *object) {
    if (object->m_detachedRelations.isEmpty())
        return;
    const auto relations = std::exchange(object->m_detachedRelations, {});
    for (auto it = relations.cbegin(); it != relations.cend(); ++it)
        setRelatedObjects(object, it.key() / 2, it.key() % 2 == 0, it.value());
}

void ModelContext::removeFromGraphs(PersistentModel *object) {
    for (int r = 0; r < m_graphs.size(); ++r) {
        Graph &g = m_graphs[r];
        if (!g.loaded)
            continue; // the join rows go with the row when the deletion is saved
        const RelationshipDescription &description = m_schema->relationships[r];
        if (object->m_entity == description.sourceEntity && g.current.contains(object->m_key)) {
            g.current.remove(object->m_key);
            g.dirtySources.insert(object->m_key);
        }
        if (object->m_entity == description.destinationEntity) {
            for (auto it = g.current.begin(); it != g.current.end(); ++it) {
                if (it.value().removeAll(object->m_key) > 0)
                    g.dirtySources.insert(it.key());
            }
        }
    }
}

// ---- Saving ----------------------------------------------------------------------------------

// What one save writes, and what the writes learnt that the objects must adopt afterwards.
struct ModelContext::SaveWork {
    // Changed objects whose values differ from the saved ones, with the attributes that differ.
    QList<PersistentModel *> updated;
    QHash<PersistentModel *, QVector<int>> changedAttributes;
    bool relationshipsChanged = false;
    bool hasWrites = false;

    QHash<qint64, qint64> newKeys; // temporary key of an inserted object -> its row key
    // Objects whose row an inserted object took over (same unique value); held until the end.
    QList<PersistentModelPtr> replacedRows;
    // Objects the context let go of; freed (unless held elsewhere) once the save has been told.
    QHash<PersistentModel *, PersistentModelPtr> released;

    qint64 rowKey(qint64 key) const { return key < 0 ? newKeys.value(key, 0) : key; }
};

void ModelContext::noteRowsChangedOutsideSaves(int entity) {
    Q_EMIT rowsChangedOutsideSaves(entity);
}

std::optional<StoreError> ModelContext::save() {
    std::optional<StoreError> error = writePendingChanges();
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

std::optional<StoreError> ModelContext::writePendingChanges() {
    if (auto error = injectedFailure(StoreOperation::Save))
        return error;
    SaveWork work;
    if (auto error = validateChanges(work))
        return error;
    if (!work.hasWrites) {
        forgetUndoneChanges();
        return std::nullopt;
    }
    if (auto error = heldError())
        return error;

    SqliteTransaction transaction(*m_db);
    if (transaction.beginError())
        return transaction.beginError();
    if (auto error = writeRows(work))
        return error;
    if (auto error = writeRelationships(work))
        return error;
    auto changes = commitChanges(work, transaction);
    if (!changes)
        return changes.error();
    announceChanges(*changes);
    return std::nullopt;
}

std::optional<StoreError> ModelContext::validateChanges(SaveWork &work) {
    // Changed objects whose values are back to the saved ones need no write.
    for (PersistentModel *object : std::as_const(m_updated)) {
        if (object->m_state != PersistentModel::State::Registered)
            continue;
        QVector<int> changed;
        const auto &committed = *object->m_committed;
        for (int i = 0; i < object->m_fields.size(); ++i) {
            const auto &field = object->m_fields[i];
            const AttributeType type = object->entityDescription().attributes[i].type;
            if (type == AttributeType::Binary ? field.loaded
                                              : !AttributeCodec::equal(type, field.value, committed[i].value))
                changed.append(i);
        }
        if (!changed.isEmpty()) {
            work.updated.append(object);
            work.changedAttributes.insert(object, changed);
        }
    }
    for (const Graph &g : std::as_const(m_graphs)) {
        for (qint64 source : g.dirtySources) {
            if (source < 0 || g.current.value(source) != g.committed.value(source))
                work.relationshipsChanged = true;
        }
    }
    work.hasWrites =
        !m_inserted.isEmpty() || !m_deleted.isEmpty() || !work.updated.isEmpty() || work.relationshipsChanged;
    if (work.hasWrites && m_db->isReadOnly())
        return StoreError::make(StoreError::Kind::ReadOnly,
                                QStringLiteral("This store was opened read-only"));
    return std::nullopt;
}

void ModelContext::forgetUndoneChanges() {
    // Every change was taken back: forget the snapshots of the objects that were changed back.
    for (PersistentModel *object : std::as_const(m_updated))
        object->m_committed.reset();
    m_updated.clear();
    for (Graph &g : m_graphs)
        g.dirtySources.clear();
    const auto released = std::exchange(m_retained, {});
}

QVariant ModelContext::writeBinary(const QVariant &bytes, std::optional<StoreError> &error) {
    if (bytes.isNull())
        return QVariant();
    SqliteStatement *statement = m_db->cached(
        QStringLiteral("INSERT INTO %1 (ZLENGTH, ZBYTES) VALUES (?, ?)").arg(StoreTables::binaryData),
        &error);
    if (!statement)
        return QVariant();
    SqliteStatementScope scope(statement);
    const QByteArray data = bytes.toByteArray();
    statement->bindInt64(1, data.size());
    statement->bindBlob(2, data);
    if (auto e = statement->execute()) {
        error = e;
        return QVariant();
    }
    return QVariant::fromValue(m_db->lastInsertRowId());
}

std::optional<StoreError> ModelContext::writeRows(SaveWork &work) {
    // Deletions first, so that a new object may take the unique value of a deleted one.
    if (auto error = deleteRows())
        return error;
    if (auto error = updateRows(work))
        return error;
    return insertRows(work);
}

std::optional<StoreError> ModelContext::deleteRows() {
    std::optional<StoreError> error;
    for (PersistentModel *object : std::as_const(m_deleted)) {
        const EntityDescription &entity = object->entityDescription();
        SqliteStatement *statement =
            m_db->cached(QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(entity.table), &error);
        if (!statement)
            return error;
        SqliteStatementScope scope(statement);
        statement->bindInt64(1, object->m_key);
        if (auto e = statement->execute())
            return e;
    }
    return std::nullopt;
}

std::optional<StoreError> ModelContext::updateRows(const SaveWork &work) {
    std::optional<StoreError> error;
    for (PersistentModel *object : std::as_const(work.updated)) {
        const EntityDescription &entity = object->entityDescription();
        const QVector<int> &changed = work.changedAttributes[object];
        QStringList assignments;
        for (int attribute : changed)
            assignments << entity.attributes[attribute].column + QStringLiteral(" = ?");
        SqliteStatement *statement = m_db->cached(
            QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?").arg(entity.table, joinColumns(assignments)),
            &error);
        if (!statement)
            return error;
        // Binary rows are written before the statement's values are bound.
        QVector<QVariant> values;
        for (int attribute : changed) {
            const AttributeDescription &description = entity.attributes[attribute];
            if (description.type == AttributeType::Binary) {
                values.append(writeBinary(object->m_fields[attribute].value, error));
                if (error)
                    return error;
            } else {
                values.append(object->m_fields[attribute].value);
            }
        }
        statement->reset();
        SqliteStatementScope scope(statement);
        int index = 1;
        for (int i = 0; i < changed.size(); ++i) {
            const AttributeDescription &description = entity.attributes[changed[i]];
            if (description.type == AttributeType::Binary) {
                if (values[i].isNull())
                    statement->bindNull(index++);
                else
                    statement->bindInt64(index++, values[i].toLongLong());
            } else {
                AttributeCodec::bind(*statement, index++, description.type, values[i]);
            }
        }
        statement->bindInt64(index, object->m_key);
        if (auto e = statement->execute())
            return e;
    }
    return std::nullopt;
}

std::optional<StoreError> ModelContext::insertRows(SaveWork &work) {
    // An object whose unique value is already stored replaces that row's values.
    std::optional<StoreError> error;
    // Row key -> temporary keys of the objects this save has put into that row so far: a look-up
    // per insert, where a scan of every earlier insert made large saves quadratic.
    QMultiHash<qint64, qint64> insertedInto;
    for (auto it = work.newKeys.cbegin(); it != work.newKeys.cend(); ++it)
        insertedInto.insert(it.value(), it.key());
    // The statement's text depends on the entity alone: made once per entity, not per object.
    QHash<const EntityDescription *, QString> insertSql;
    for (PersistentModel *object : std::as_const(m_inserted)) {
        const EntityDescription &entity = object->entityDescription();
        QString &sql = insertSql[&entity];
        if (sql.isEmpty()) {
            QStringList columns;
            QStringList marks;
            QStringList updates;
            for (const AttributeDescription &attribute : entity.attributes) {
                columns << attribute.column;
                marks << QStringLiteral("?");
                updates << QStringLiteral("%1 = excluded.%1").arg(attribute.column);
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(entity.table, joinColumns(columns), joinColumns(marks));
            const int unique = entity.uniqueAttribute();
            if (unique >= 0)
                sql += QStringLiteral(" ON CONFLICT(%1) DO UPDATE SET %2")
                           .arg(entity.attributes[unique].column, joinColumns(updates));
            sql += QStringLiteral(" RETURNING Z_PK");
        }
        QVector<QVariant> binaryReferences(entity.attributes.size());
        for (int i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].type == AttributeType::Binary) {
                binaryReferences[i] = writeBinary(object->m_fields[i].value, error);
                if (error)
                    return error;
            }
        }
        SqliteStatement *statement = m_db->cached(sql, &error);
        if (!statement)
            return error;
        SqliteStatementScope scope(statement);
        for (int i = 0; i < entity.attributes.size(); ++i) {
            const AttributeDescription &attribute = entity.attributes[i];
            if (attribute.type == AttributeType::Binary) {
                if (binaryReferences[i].isNull())
                    statement->bindNull(i + 1);
                else
                    statement->bindInt64(i + 1, binaryReferences[i].toLongLong());
            } else {
                QVariant value = object->m_fields[i].value;
                if (value.isNull() && attribute.defaultValue.isValid())
                    value = attribute.defaultValue;
                AttributeCodec::bind(*statement, i + 1, attribute.type, value);
            }
        }
        if (statement->step() != SqliteStatement::StepResult::Row)
            return statement->error(QStringLiteral("insert %1").arg(entity.name));
        const qint64 key = statement->columnInt64(0);
        if (auto e = statement->execute())
            return e;
        if (PersistentModelPtr previous = registeredObject(object->m_entity, key))
            work.replacedRows.append(previous);
        const auto earlier = insertedInto.equal_range(key);
        for (auto it = earlier.first; it != earlier.second; ++it) {
            if (PersistentModelPtr previous = registeredObject(object->m_entity, it.value()))
                work.replacedRows.append(previous);
        }
        work.newKeys.insert(object->m_key, key);
        insertedInto.insert(key, object->m_key);
    }
    return std::nullopt;
}

std::optional<StoreError> ModelContext::writeRelationships(const SaveWork &work) {
    // The join rows of every source whose list changed are written anew.
    std::optional<StoreError> error;
    for (int r = 0; r < m_graphs.size(); ++r) {
        const Graph &g = m_graphs[r];
        const RelationshipDescription &description = m_schema->relationships[r];
        QSet<qint64> sources = g.dirtySources;
        for (PersistentModel *object : std::as_const(m_inserted)) {
            if (object->m_entity == description.sourceEntity)
                sources.insert(object->m_key);
        }
        for (qint64 source : std::as_const(sources)) {
            const qint64 sourceKey = work.rowKey(source);
            if (sourceKey <= 0)
                continue;
            const PersistentModelPtr sourceObject = registeredObject(description.sourceEntity, source);
            if (sourceObject && sourceObject->m_state == PersistentModel::State::Deleted)
                continue;
            if (source > 0 && g.current.value(source) == g.committed.value(source))
                continue;
            SqliteStatement *clear = m_db->cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                                      .arg(description.joinTable, description.sourceColumn),
                                                  &error);
            if (!clear)
                return error;
            {
                SqliteStatementScope scope(clear);
                clear->bindInt64(1, sourceKey);
                if (auto e = clear->execute())
                    return e;
            }
            SqliteStatement *add = m_db->cached(
                QStringLiteral("INSERT OR IGNORE INTO %1 (%2, %3) VALUES (?, ?)")
                    .arg(description.joinTable, description.sourceColumn, description.destinationColumn),
                &error);
            if (!add)
                return error;
            for (qint64 destination : g.current.value(source)) {
                const PersistentModelPtr destinationObject =
                    registeredObject(description.destinationEntity, destination);
                if (destinationObject && destinationObject->m_state == PersistentModel::State::Deleted)
                    continue;
                const qint64 destinationKey = work.rowKey(destination);
                if (destinationKey <= 0)
                    continue;
                SqliteStatementScope scope(add);
                add->bindInt64(1, sourceKey);
                add->bindInt64(2, destinationKey);
                if (auto e = add->execute())
                    return e;
            }
        }
    }
    return std::nullopt;
}

ModelChanges::Entry ModelContext::entryOf(const PersistentModel *object, qint64 key) {
    ModelChanges::Entry entry{object->m_entity, key, {}};
    const int idAttribute = object->entityDescription().attributeIndex(QStringLiteral("id"));
    if (idAttribute >= 0)
        entry.id = idOf(object, object->m_fields[idAttribute].value);
    return entry;
}

StoreResult<ModelChanges> ModelContext::commitChanges(SaveWork &work, SqliteTransaction &transaction) {
    if (auto error = transaction.commit())
        return *error;

    // The store now holds the changes: bring the objects and the relationship graphs in step.
    // Nothing is pending any more, so the context lets go of the objects it held for their changes.
    work.released = std::exchange(m_retained, {});
    ModelChanges changes;
    QSet<PersistentModel *> reported;

    for (PersistentModel *object : std::as_const(m_deleted)) {
        changes.deleted.append(entryOf(object, object->m_key));
        reported.insert(object);
    }
    for (const PersistentModelPtr &object : std::as_const(work.replacedRows)) {
        // Another object took over its row.
        m_registered[object->m_entity].remove(object->m_key);
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        m_updated.remove(object.get());
        m_inserted.removeOne(object.get());
        object->m_context = nullptr;
    }
    for (PersistentModel *object : std::as_const(work.updated)) {
        changes.updated.append(entryOf(object, object->m_key));
        reported.insert(object);
    }
    for (PersistentModel *object : std::as_const(m_inserted)) {
        const qint64 oldKey = object->m_key;
        const qint64 key = work.newKeys.value(oldKey);
        m_registered[object->m_entity].remove(oldKey);
        object->m_key = key;
        object->m_state = PersistentModel::State::Registered;
        registerObject(object->shared_from_this());
        const bool replaced = std::any_of(work.replacedRows.cbegin(), work.replacedRows.cend(),
                                          [&](const PersistentModelPtr &r) {
                                              return r->m_entity == object->m_entity &&
                                                     (r->m_key == key || work.newKeys.value(r->m_key) == key);
                                          });
        if (replaced)
            changes.updated.append(entryOf(object, key));
        else
            changes.inserted.append(entryOf(object, key));
        reported.insert(object);
    }
    reportRelationshipChanges(work, changes, reported);
    remapRelationshipKeys(work);

    for (PersistentModel *object : std::as_const(m_deleted)) {
        m_registered[object->m_entity].remove(object->m_key);
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        m_updated.remove(object);
        object->m_context = nullptr;
    }
    for (PersistentModel *object : std::as_const(m_inserted)) {
        forgetBinaryValues(object);
        object->m_committed.reset();
    }
    for (PersistentModel *object : std::as_const(m_updated)) {
        forgetBinaryValues(object);
        object->m_committed.reset();
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    return changes;
}

void ModelContext::reportRelationshipChanges(const SaveWork &work, ModelChanges &changes,
                                             QSet<PersistentModel *> &reported) {
    // A changed list counts as an update of the objects on both ends, also of those no longer
    // in memory.
    QSet<QPair<int, qint64>> reportedRows;
    auto report = [&](int entity, qint64 key) {
        const qint64 rowKey = work.rowKey(key);
        PersistentModelPtr object = registeredObject(entity, rowKey);
        if (!object)
            object = registeredObject(entity, key);
        if (object) {
            if (!reported.contains(object.get()) && object->m_state == PersistentModel::State::Registered) {
                changes.updated.append(entryOf(object.get(), object->m_key));
                reported.insert(object.get());
            }
            return;
        }
        if (rowKey <= 0 || reportedRows.contains({entity, rowKey}))
            return;
        reportedRows.insert({entity, rowKey});
        if (auto entry = storedEntry(entity, rowKey))
            changes.updated.append(*entry);
    };
    for (int r = 0; r < m_graphs.size(); ++r) {
        const Graph &g = m_graphs[r];
        if (!g.loaded)
            continue;
        const RelationshipDescription &description = m_schema->relationships[r];
        for (qint64 source : std::as_const(g.dirtySources)) {
            const QVector<qint64> before = g.committed.value(source);
            const QVector<qint64> after = g.current.value(source);
            if (source > 0 && before == after)
                continue;
            report(description.sourceEntity, source);
            for (qint64 destination : before + after) {
                if (!(before.contains(destination) && after.contains(destination)))
                    report(description.destinationEntity, destination);
            }
        }
    }
}

void ModelContext::remapRelationshipKeys(const SaveWork &work) {
    // Temporary keys become row keys, and the current lists become the saved ones.
    for (Graph &g : m_graphs) {
        if (!g.loaded)
            continue;
        if (work.newKeys.isEmpty()) {
            // No temporary key to map: only the lists that changed are taken over, so a save costs
            // what it changed, not the size of the loaded graph.
            for (qint64 source : std::as_const(g.dirtySources)) {
                QVector<qint64> destinations;
                for (qint64 destination : g.current.value(source)) {
                    if (destination > 0 && !destinations.contains(destination))
                        destinations.append(destination);
                }
                if (destinations.isEmpty() || source <= 0) {
                    g.current.remove(source);
                    g.committed.remove(source);
                } else {
                    g.current.insert(source, destinations);
                    g.committed.insert(source, destinations);
                }
            }
            g.dirtySources.clear();
            continue;
        }
        QHash<qint64, QVector<qint64>> remapped;
        for (auto it = g.current.cbegin(); it != g.current.cend(); ++it) {
            const qint64 source = work.rowKey(it.key());
            if (source <= 0)
                continue;
            QVector<qint64> destinations;
            for (qint64 destination : it.value()) {
                const qint64 mapped = work.rowKey(destination);
                if (mapped > 0 && !destinations.contains(mapped))
                    destinations.append(mapped);
            }
            if (!destinations.isEmpty())
                remapped.insert(source, destinations);
        }
        g.current = remapped;
        g.committed = remapped;
        g.dirtySources.clear();
    }
}

QString ModelContext::whereLive(int entity, const Predicate &predicate,
                                QVector<QPair<AttributeType, QVariant>> &binds) {
    const EntityDescription &description = m_schema->entities[entity];
    const QString where = predicate.toSql(description, binds);
    // Most of the time nothing is set aside, and the plain condition lets every index serve as before.
    if (!hasSetAsideRows(entity))
        return where;
    return QStringLiteral("(%1) AND t.Z_PK NOT IN (SELECT Z_PK FROM %2)")
        .arg(where, description.setAsideTable());
}

bool ModelContext::hasSetAsideRows(int entity) {
    const quint64 flag = m_setAside->read(entity);
    if (!SetAsideState::maySetAside(flag))
        return false;
    SqliteStatement *statement = m_db->cached(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(m_schema->entities[entity].setAsideTable()));
    bool found = false;
    if (statement) { // else a store opened read-only before it had the table
        SqliteStatementScope scope(statement);
        // An error counts as rows set aside: the fuller condition is always right.
        found = statement->step() != SqliteStatement::StepResult::Row || statement->columnInt64(0) != 0;
    }
    if (!found)
        m_setAside->clearIfUnchanged(entity, flag);
    return found;
}

std::optional<StoreError> ModelContext::setAsideRows(int entity, const QVector<qint64> &keys) {
    std::optional<StoreError> error = writeSetAside(entity, keys, true);
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

std::optional<StoreError> ModelContext::putBackRows(int entity, const QVector<qint64> &keys) {
    std::optional<StoreError> error = writeSetAside(entity, keys, false);
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

std::optional<StoreError> ModelContext::writeSetAside(int entity, const QVector<qint64> &keys, bool aside) {
    if (auto error = injectedFailure(StoreOperation::Save))
        return error;
    if (keys.isEmpty())
        return std::nullopt;
    if (m_db->isReadOnly())
        return StoreError::make(StoreError::Kind::ReadOnly,
                                QStringLiteral("This store was opened read-only"));
    if (auto error = heldError())
        return error;
    const EntityDescription &description = m_schema->entities[entity];
    const int idAttribute = description.attributeIndex(QStringLiteral("id"));
    const QString idColumn =
        idAttribute >= 0 ? description.attributes[idAttribute].column : QStringLiteral("NULL");
    if (aside)
        m_setAside->noteSetAside(entity); // before any other connection may see the rows aside
    SqliteTransaction transaction(*m_db);
    if (transaction.beginError())
        return transaction.beginError();
    std::optional<StoreError> error;
    // Only rows that exist are set aside, and only rows set aside are put back: each statement
    // changes one row or none, which tells whether the row's change is announced.
    SqliteStatement *change = m_db->cached(
        aside ? QStringLiteral("INSERT OR IGNORE INTO %1 (Z_PK) SELECT Z_PK FROM %2 WHERE Z_PK = ?")
                    .arg(description.setAsideTable(), description.table)
              : QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(description.setAsideTable()),
        &error);
    if (!change)
        return error;
    SqliteStatement *identity = m_db->cached(
        QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?").arg(idColumn, description.table), &error);
    if (!identity)
        return error;
    QVector<qint64> ordered = keys;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    QVector<ModelChanges::Entry> entries;
    entries.reserve(ordered.size());
    for (qint64 key : std::as_const(ordered)) {
        {
            SqliteStatementScope scope(change);
            change->bindInt64(1, key);
            if (auto e = change->execute())
                return e;
        }
        if (m_db->changes() != 1)
            continue;
        ModelChanges::Entry entry{entity, key, {}};
        SqliteStatementScope scope(identity);
        identity->bindInt64(1, key);
        const SqliteStatement::StepResult step = identity->step();
        if (step == SqliteStatement::StepResult::Error)
            return identity->error(QStringLiteral("read %1").arg(description.name));
        if (step == SqliteStatement::StepResult::Row && idAttribute >= 0)
            entry.id =
                idOf(nullptr, AttributeCodec::read(*identity, 0, description.attributes[idAttribute].type));
        entries.append(entry);
    }
    if (auto e = transaction.commit())
        return e;
    // To everyone who keeps saved rows, a row set aside went and a row put back came.
    ModelChanges changes;
    (aside ? changes.deleted : changes.inserted) = std::move(entries);
    announceChanges(changes);
    return std::nullopt;
}

StoreResult<QVector<qint64>> ModelContext::setAsideKeys(int entity,
                                                        const std::optional<QVector<qint64>> &among) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const QString table = m_schema->entities[entity].setAsideTable();
    SqliteStatement *statement =
        m_db->cached(among ? QStringLiteral("SELECT Z_PK FROM %1 WHERE Z_PK = ?").arg(table)
                           : QStringLiteral("SELECT Z_PK FROM %1 ORDER BY Z_PK").arg(table));
    if (!statement)
        return QVector<qint64>(); // a store opened read-only before it had the table
    QVector<qint64> keys;
    auto readAll = [&]() -> std::optional<StoreError> {
        for (;;) {
            const SqliteStatement::StepResult step = statement->step();
            if (step == SqliteStatement::StepResult::Error)
                return statement->error(QStringLiteral("read rows set aside"));
            if (step != SqliteStatement::StepResult::Row)
                return std::nullopt;
            keys.append(statement->columnInt64(0));
        }
    };
    if (!among) {
        SqliteStatementScope scope(statement);
        if (auto error = readAll())
            return *error;
        return keys;
    }
    for (qint64 key : *among) {
        statement->reset();
        SqliteStatementScope scope(statement);
        statement->bindInt64(1, key);
        if (auto error = readAll())
            return *error;
    }
    return keys;
}

std::optional<ModelChanges::Entry> ModelContext::storedEntry(int entity, qint64 key) {
    // The entry of a row whose object is not in memory, read from the store.
    const EntityDescription &description = m_schema->entities[entity];
    const int idAttribute = description.attributeIndex(QStringLiteral("id"));
    const QString idColumn =
        idAttribute >= 0 ? description.attributes[idAttribute].column : QStringLiteral("NULL");
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db->cached(
        QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?").arg(idColumn, description.table), &error);
    if (!statement) {
        qCWarning(lcStore).noquote() << "Could not read a changed row:" << error->description();
        return std::nullopt;
    }
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, key);
    if (statement->step() != SqliteStatement::StepResult::Row)
        return std::nullopt;
    ModelChanges::Entry entry{entity, key, {}};
    if (idAttribute >= 0)
        entry.id =
            idOf(nullptr, AttributeCodec::read(*statement, 0, description.attributes[idAttribute].type));
    return entry;
}

// Saved binary values are read from the store from now on, so that an unchanged object never
// keeps them.
void ModelContext::forgetBinaryValues(PersistentModel *object) {
    const EntityDescription &entity = object->entityDescription();
    for (int i = 0; i < entity.attributes.size(); ++i) {
        auto &field = object->m_fields[i];
        if (entity.attributes[i].type == AttributeType::Binary && field.loaded) {
            field.value = QVariant();
            field.loaded = false;
        }
    }
}

void ModelContext::adoptSavedObjects(const QList<QPair<PersistentModelPtr, qint64>> &objects) {
    ModelChanges changes;
    for (const auto &[object, key] : objects) {
        if (!object || object->m_context || object->m_state != PersistentModel::State::Detached || key <= 0)
            continue;
        object->m_context = this;
        object->m_key = key;
        object->m_state = PersistentModel::State::Registered;
        object->m_committed.reset();
        forgetBinaryValues(object.get());
        registerObject(object);
        changes.inserted.append(entryOf(object.get(), key));
    }
    announceChanges(changes);
}

void ModelContext::announceChanges(const ModelChanges &changes) {
    if (!changes.isEmpty())
        Q_EMIT didSave(changes);
}

// ---- Whole-store operations ------------------------------------------------------------------

std::optional<StoreError> ModelContext::heldError() const {
    if (!m_writesHeld)
        return std::nullopt;
    return StoreError::make(
        StoreError::Kind::Busy,
        QStringLiteral(
            "The history store is busy with a change of the whole history; the change waits for it"));
}

void ModelContext::setWritesHeld(bool held) {
    if (m_writesHeld == held)
        return;
    m_writesHeld = held;
    if (!held && hasChanges())
        scheduleAutosave();
}

StoreResult<QHash<QString, ModelContext::SizeSum>>
ModelContext::fetchLowercasedSizeSums(const FetchRequest &request, int groupAttribute, int sizeAttribute,
                                      const QVector<int> &fallbackAttributes) {
    if (auto error = injectedFailure(StoreOperation::Fetch))
        return *error;
    const EntityDescription &entity = m_schema->entities[request.entity];
    Q_ASSERT(entity.attributes[sizeAttribute].type == AttributeType::Int64);
    QStringList lengths;
    for (int attribute : fallbackAttributes) {
        const AttributeDescription &description = entity.attributes[attribute];
        if (description.type == AttributeType::Binary)
            lengths << QStringLiteral("coalesce((SELECT ZLENGTH FROM %1 WHERE Z_PK = o.%2), 0)")
                           .arg(StoreTables::binaryData, description.column);
        else
            lengths << QStringLiteral("coalesce(length(CAST(o.%1 AS BLOB)), 0)").arg(description.column);
    }
    if (lengths.isEmpty())
        lengths << QStringLiteral("0");
    const QString &size = entity.attributes[sizeAttribute].column;
    const QString &group = entity.attributes[groupAttribute].column;
    QVector<QPair<AttributeType, QVariant>> binds;
    const QString where = whereLive(request.entity, request.predicate, binds);
    // Rows with a size read only the group and the size, which an index may hold (no row is
    // visited); only the rows without one are visited for the lengths of their values. Grouping by
    // the lower-cased text, not by the column, leaves the planner free to read along such an index.
    const QString sized = QStringLiteral("SELECT lower(t.%1) AS k, COUNT(*), SUM(t.%2) FROM %3 AS t "
                                         "WHERE (%4) AND t.%2 > 0 GROUP BY k")
                              .arg(group, size, entity.table, where);
    const QString unsized =
        QStringLiteral("SELECT lower(o.%1) AS k, COUNT(*), SUM(%2) FROM %3 AS o WHERE o.Z_PK IN "
                       "(SELECT t.Z_PK FROM %3 AS t WHERE (%4) AND NOT (t.%5 > 0)) GROUP BY k")
            .arg(group, lengths.join(QStringLiteral(" + ")), entity.table, where, size);
    QHash<QString, SizeSum> sums;
    for (const QString &sql : {sized, unsized}) {
        std::optional<StoreError> error;
        SqliteStatement *statement = m_db->cached(sql, &error);
        if (!statement)
            return *error;
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        if (const auto failed =
                forEachRow(*statement, QStringLiteral("sum sizes of %1").arg(entity.name), [&] {
                    SizeSum &sum = sums[statement->isNull(0) ? QString() : statement->columnText(0)];
                    sum.count += statement->columnInt64(1);
                    sum.bytes += statement->isNull(2) ? 0 : statement->columnInt64(2);
                }))
            return *failed;
    }
    return sums;
}

std::optional<StoreError> ModelContext::deleteAllRows(int entity) {
    std::optional<StoreError> error = removeAllRows(entity);
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

std::optional<StoreError> ModelContext::removeAllRows(int entity) {
    if (auto error = injectedFailure(StoreOperation::Save))
        return error;
    if (m_db->isReadOnly())
        return StoreError::make(StoreError::Kind::ReadOnly,
                                QStringLiteral("This store was opened read-only"));
    if (auto error = heldError())
        return error;
    QVector<int> relationships; // those touching the entity
    for (int r = 0; r < m_schema->relationships.size(); ++r) {
        const RelationshipDescription &description = m_schema->relationships[r];
        if (description.sourceEntity == entity || description.destinationEntity == entity)
            relationships.append(r);
    }
    bool pending = pendingObjectCount(entity) > 0;
    for (int r : std::as_const(relationships)) {
        const Graph &g = m_graphs[r];
        for (qint64 source : g.dirtySources)
            pending = pending || source < 0 || g.current.value(source) != g.committed.value(source);
    }
    if (pending)
        return StoreError::make(StoreError::Kind::InvalidObject,
                                QStringLiteral("Unsaved changes must be saved before every row is deleted"));

    const EntityDescription &description = m_schema->entities[entity];
    const int idAttribute = description.attributeIndex(QStringLiteral("id"));
    SqliteTransaction transaction(*m_db);
    if (transaction.beginError())
        return transaction.beginError();
    std::optional<StoreError> error;
    auto readEntries = [&](int entityIndex, const QString &sql, QVector<ModelChanges::Entry> &entries) {
        const EntityDescription &read = m_schema->entities[entityIndex];
        const int id = read.attributeIndex(QStringLiteral("id"));
        SqliteStatement *statement = m_db->cached(sql, &error);
        if (!statement)
            return;
        SqliteStatementScope scope(statement);
        error = forEachRow(*statement, QStringLiteral("read %1").arg(read.name), [&] {
            ModelChanges::Entry entry{entityIndex, statement->columnInt64(0), {}};
            if (id >= 0 && !statement->isNull(1))
                entry.id = AttributeCodec::read(*statement, 1, read.attributes[id].type).toUuid();
            entries.append(entry);
        });
    };
    // What the announcement names: every row, and the rows of the other side that lose relations.
    ModelChanges changes;
    const QString idColumn =
        idAttribute >= 0 ? description.attributes[idAttribute].column : QStringLiteral("NULL");
    readEntries(entity, QStringLiteral("SELECT Z_PK, %1 FROM %2").arg(idColumn, description.table),
                changes.deleted);
    if (error)
        return error;
    for (int r : std::as_const(relationships)) {
        const RelationshipDescription &relation = m_schema->relationships[r];
        const bool isSource = relation.sourceEntity == entity;
        const int other = isSource ? relation.destinationEntity : relation.sourceEntity;
        if (other == entity)
            continue;
        const EntityDescription &otherDescription = m_schema->entities[other];
        const int otherId = otherDescription.attributeIndex(QStringLiteral("id"));
        const QString otherColumn = isSource ? relation.destinationColumn : relation.sourceColumn;
        readEntries(other,
                    QStringLiteral("SELECT o.Z_PK, %1 FROM %2 AS o WHERE o.Z_PK IN (SELECT %3 FROM %4)")
                        .arg(otherId >= 0 ? QStringLiteral("o.") + otherDescription.attributes[otherId].column
                                          : QStringLiteral("NULL"),
                             otherDescription.table, otherColumn, relation.joinTable),
                    changes.updated);
        if (error)
            return error;
    }

    // Statements without a condition on tables without triggers, so that SQLite frees each
    // table's pages as a whole (on a connection with foreign keys off, the entity's table too)
    // instead of deleting row by row.
    QStringList statements;
    for (int r : std::as_const(relationships))
        statements << QStringLiteral("DELETE FROM %1").arg(m_schema->relationships[r].joinTable);
    statements << QStringLiteral("DELETE FROM %1").arg(description.setAsideTable());
    statements << description.beforeDeletingAllRows();
    QStringList binaryColumns;
    bool othersHoldBinaryValues = false;
    for (int e = 0; e < m_schema->entities.size(); ++e) {
        for (const AttributeDescription &attribute : m_schema->entities[e].attributes) {
            if (attribute.type != AttributeType::Binary)
                continue;
            if (e == entity)
                binaryColumns << attribute.column;
            else
                othersHoldBinaryValues = true;
        }
    }
    if (!binaryColumns.isEmpty() && !othersHoldBinaryValues) {
        statements << QStringLiteral("DELETE FROM %1").arg(StoreTables::binaryData);
    } else {
        for (const QString &column : std::as_const(binaryColumns))
            statements << QStringLiteral("DELETE FROM %1 WHERE Z_PK IN (SELECT %2 FROM %3)")
                              .arg(StoreTables::binaryData, column, description.table);
    }
    statements << QStringLiteral("DELETE FROM %1").arg(description.table);
    statements << description.afterDeletingAllRows();
    for (const QString &statement : std::as_const(statements)) {
        if (auto e = m_db->executeScript(statement))
            return e;
    }
    if (auto e = transaction.commit())
        return e;

    // The store holds no row of the entity any more: its objects are removed, and no relationship
    // list names one.
    for (const auto &entry : std::as_const(m_registered[entity])) {
        if (const PersistentModelPtr object = entry.lock()) {
            object->m_state = PersistentModel::State::Removed;
            object->m_committed.reset();
            object->m_context = nullptr;
            object->m_detachedRelations.clear();
        }
    }
    m_registered[entity].clear();
    for (int r : std::as_const(relationships)) {
        Graph &g = m_graphs[r];
        g.current.clear();
        g.committed.clear();
        g.dirtySources.clear();
    }
    announceChanges(changes);
    return std::nullopt;
}

void ModelContext::reloadGraphs() {
    for (int r = 0; r < m_graphs.size(); ++r) {
        Graph &g = m_graphs[r];
        if (!g.loaded)
            continue;
        QHash<qint64, QVector<qint64>> unsaved;
        for (qint64 source : std::as_const(g.dirtySources))
            unsaved.insert(source, g.current.value(source));
        g = Graph();
        Graph &reloaded = graph(r);
        for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
            reloaded.current.insert(it.key(), it.value());
            reloaded.dirtySources.insert(it.key());
        }
    }
}

void ModelContext::adoptExternalChanges(const ModelChanges &changes) {
    QList<PersistentModelPtr> released; // freed, if nobody else holds them, once this is done
    for (const ModelChanges::Entry &entry : changes.deleted) {
        const PersistentModelPtr object = registeredObject(entry.entity, entry.key);
        if (!object)
            continue;
        removeFromGraphs(object.get());
        m_registered[entry.entity].remove(entry.key);
        m_inserted.removeOne(object.get());
        m_updated.remove(object.get());
        m_deleted.remove(object.get());
        if (const PersistentModelPtr held = m_retained.take(object.get()))
            released.append(held);
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        object->m_context = nullptr;
    }
    for (const ModelChanges::Entry &entry : changes.updated) {
        const PersistentModelPtr object = registeredObject(entry.entity, entry.key);
        if (!object || object->hasChanges())
            continue;
        // Read again when next asked for.
        const EntityDescription &description = object->entityDescription();
        for (int i = 0; i < description.attributes.size(); ++i) {
            if (description.attributes[i].type != AttributeType::Binary)
                object->m_fields[i].loaded = false;
        }
    }
    reloadGraphs();
    announceChanges(changes);
}
