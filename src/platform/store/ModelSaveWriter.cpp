/*
 * Turns the pending changes held by the registry and the relationship graphs into SQL, and after
 * the commit turns the results back into memory state. prepare fills a Work with what differs, and
 * write then needs that same Work: the row steps record in it which row key each temporary key
 * got, the relationship step translates keys through it, and adoptCommitted renumbers objects and
 * graphs from it. Objects and graphs are left as they were until the transaction has committed, so
 * a failed save can be tried again. deleteAllRows is a separate path that empties an entity's
 * tables with whole-table statements and refuses to run while changes touching that entity are
 * pending.
 */
#include "platform/store/ModelSaveWriter.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/RelationshipGraphs.h"
#include "platform/store/SpooledValue.h"
#include "platform/store/StoreLogging.h"
#include "platform/store/StoreQueryBuilder.h"

#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

using StoreSql::joinColumns;

namespace {

StoreError readOnlyError() {
    return StoreError::make(StoreError::Kind::ReadOnly, QStringLiteral("This store was opened read-only"));
}

} // namespace

// The four arguments are kept as references, so they must outlive the writer. Relationship numbers
// are used both as indexes into the schema's relationships and into the graphs, so the two must be
// in the same order.
ModelSaveWriter::ModelSaveWriter(const Schema &schema, SqliteDatabase &db, ObjectRegistry &registry,
                                 RelationshipGraphs &graphs)
    : m_schema(schema)
    , m_db(db)
    , m_registry(registry)
    , m_graphs(graphs) {}

// Compares each changed object with its snapshot, attribute by attribute, and leaves the result in
// the Work. The registry is only read here, so an object whose values went back to the saved ones
// stays in its updated set until adoptCommitted or forgetUndoneChanges clears it.
std::optional<StoreError> ModelSaveWriter::prepare(Work &work) {
    // Changed objects whose values are back to the saved ones need no write.
    for (PersistentModel *object : std::as_const(m_registry.updated())) {
        // An object that is in the updated set but no longer in the Registered state, such as one
        // marked Deleted, gets no UPDATE.
        if (object->m_state != PersistentModel::State::Registered)
            continue;
        QVector<int> changed;
        // The snapshot is read without a test, so every Registered object in the updated set must
        // have one. It is indexed like m_fields and like the entity's attributes.
        const auto &committed = *object->m_committed;
        for (int i = 0; i < object->m_fields.size(); ++i) {
            const auto &field = object->m_fields[i];
            const AttributeType type = object->entityDescription().attributes[i].type;
            // Binary values are not compared: one that is loaded counts as changed, and one that
            // is not loaded is left out of the UPDATE so its stored bytes stay. Other types are
            // compared by value, so a number changed from 3 to 5 and back to 3 is not written.
            if (type == AttributeType::Binary ? field.loaded
                                              : !AttributeCodec::equal(type, field.value, committed[i].value))
                changed.append(i);
        }
        if (!changed.isEmpty()) {
            work.updated.append(object);
            work.changedAttributes.insert(object, changed);
        }
    }
    work.relationshipsChanged = m_graphs.hasWrites();
    work.hasWrites = !m_registry.inserted().isEmpty() || !m_registry.deleted().isEmpty() ||
                     !work.updated.isEmpty() || work.relationshipsChanged;
    // The refusal comes only once something is known to need writing, so a save without
    // differences succeeds on a read-only store too.
    if (work.hasWrites && m_db.isReadOnly())
        return readOnlyError();
    return std::nullopt;
}

// Only for the case where prepare found nothing to write: the snapshots dropped here are what a
// later prepare would need to find a difference.
void ModelSaveWriter::forgetUndoneChanges() {
    for (PersistentModel *object : std::as_const(m_registry.updated()))
        object->m_committed.reset();
    m_registry.updated().clear();
    m_graphs.forgetDirtySources();
    // The retained objects are taken last and let go when this local goes out of scope. By then
    // the updated set, which holds plain pointers, is empty, so it cannot point at an object freed
    // here.
    const auto released = m_registry.takeAllRetained();
}

// Rows go before relationships because join rows need the row keys that the inserts produce. Each
// early return leaves the transaction uncommitted and skips adoptCommitted, so the objects keep
// their temporary keys and snapshots.
StoreResult<ModelChanges> ModelSaveWriter::write(Work &work) {
    SqliteTransaction transaction(m_db);
    if (transaction.beginError())
        return *transaction.beginError();
    if (auto error = writeRows(work))
        return *error;
    if (auto error = writeRelationships(work))
        return *error;
    if (auto error = transaction.commit())
        return *error;
    return adoptCommitted(work);
}

void ModelSaveWriter::discardSpooledValues(const PersistentModel &object) {
    for (const PersistentModel::Field &field : object.m_fields) {
        // Fields that are not loaded, and loaded ones whose value does not live in a spool file,
        // give a null pointer here and are passed over.
        if (const SpooledValue *spooled = field.loaded ? SpooledValue::in(field.value) : nullptr)
            spooled->discardContents();
    }
}

// Stores the bytes as a new row of the shared binary table and answers that row's key, which the
// entity's own column then holds in place of the bytes. A null answer means either a null value or
// a failure, so callers must look at error before using it.
QVariant ModelSaveWriter::writeBinary(const QVariant &bytes, std::optional<StoreError> &error) {
    if (bytes.isNull())
        return QVariant();
    if (const SpooledValue *spooled = SpooledValue::in(bytes)) {
        // Streamed from its file: the value is never held whole.
        return writeLargeBinary(
            spooled->size(),
            [spooled](const Piece &piece) { return spooled->readPieces(incrementalPieceBytes, piece); },
            error);
    }
    SqliteStatement *statement = m_db.cached(
        QStringLiteral("INSERT INTO %1 (ZLENGTH, ZBYTES) VALUES (?, ?)").arg(StoreTables::binaryData),
        &error);
    if (!statement)
        return QVariant();
    const QByteArray data = bytes.toByteArray();
    // From 4 MiB up the value goes in pieces of 1 MiB. A value of 4.5 MiB is cut at offsets 0, 1,
    // 2, 3 and 4 MiB, and std::min shortens the last piece to the remaining half.
    if (data.size() >= incrementalBinaryBytes) {
        return writeLargeBinary(
            data.size(),
            [&data](const Piece &piece) {
                for (qsizetype at = 0; at < data.size(); at += incrementalPieceBytes) {
                    // A false from the receiver means the write failed, so the remaining pieces
                    // are not offered.
                    if (!piece(QByteArrayView(data).sliced(
                                   at, std::min<qsizetype>(incrementalPieceBytes, data.size() - at)),
                               at))
                        return false;
                }
                return true;
            },
            error);
    }
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, data.size());
    statement->bindBlob(2, data);
    if (auto e = statement->execute()) {
        error = e;
        return QVariant();
    }
    // Must be read before another insert runs on this connection, since SQLite remembers only the
    // latest row key.
    return QVariant::fromValue(m_db.lastInsertRowId());
}

// The size has to be known beforehand, because SQLite's incremental blob calls can overwrite bytes
// but not lengthen a value. The pieces must therefore add up to exactly that size, which is
// checked at the end.
QVariant ModelSaveWriter::writeLargeBinary(qint64 size, const std::function<bool(const Piece &)> &pieces,
                                           std::optional<StoreError> &error) {
    // Bound whole, the value would be copied once more into the row SQLite builds of it: the row
    // is made with zeros and the bytes written into it in pieces.
    SqliteStatement *statement =
        m_db.cached(QStringLiteral("INSERT INTO %1 (ZLENGTH, ZBYTES) VALUES (?, zeroblob(?))")
                        .arg(StoreTables::binaryData),
                    &error);
    if (!statement)
        return QVariant();
    {
        // The inner block ends the use of the insert statement before the blob on the new row is
        // opened.
        SqliteStatementScope scope(statement);
        statement->bindInt64(1, size);
        statement->bindInt64(2, size);
        if (auto e = statement->execute()) {
            error = e;
            return QVariant();
        }
    }
    const qint64 row = m_db.lastInsertRowId();
    const QByteArray table = StoreTables::binaryData.toUtf8();
    sqlite3_blob *blob = nullptr;
    // The 1 asks for write access. If opening fails, the pieces are not requested at all and the
    // failure is handled below with the write errors.
    int result = sqlite3_blob_open(m_db.handle(), "main", table.constData(), "ZBYTES", row, 1, &blob);
    qint64 written = 0;
    const bool whole = result == SQLITE_OK && pieces([&](QByteArrayView bytes, qint64 at) {
                           // Pieces must follow one another without gap or overlap and stay within
                           // the announced size: after a first piece of 1 MiB, only one at offset
                           // 1 MiB is accepted. The casts to int fit because SQLite caps a blob
                           // below 2 GiB and would have refused a larger zeroblob in the insert
                           // above.
                           result = at == written && at + bytes.size() <= size
                                        ? sqlite3_blob_write(blob, bytes.data(), int(bytes.size()), int(at))
                                        : SQLITE_ERROR;
                           written = at + bytes.size();
                           return result == SQLITE_OK;
                       });
    // SQLite's own failures are told apart from a source that stopped early: the latter leaves
    // result at SQLITE_OK and is caught by the next check. The error is read before the blob is
    // closed, as closing is another SQLite call that can change it. Closing a null handle does
    // nothing.
    if (result != SQLITE_OK) {
        error = m_db.lastError(QStringLiteral("write binary value"));
        sqlite3_blob_close(blob);
        return QVariant();
    }
    if (!whole || written != size) {
        // The source failed to give every byte (a value's file gone or cut short): nothing of the
        // save is kept.
        sqlite3_blob_close(blob);
        error = StoreError::make(StoreError::Kind::Io, QStringLiteral("A value to store could not be read"));
        return QVariant();
    }
    // Closing can itself report a failed write, so its result counts. The handle is gone whatever
    // it returns and must not be closed again.
    if (sqlite3_blob_close(blob) != SQLITE_OK) {
        error = m_db.lastError(QStringLiteral("write binary value"));
        return QVariant();
    }
    return QVariant::fromValue(row);
}

std::optional<StoreError> ModelSaveWriter::writeRows(Work &work) {
    // Deletions first, so that a new object may take the unique value of a deleted one.
    if (auto error = deleteRows())
        return error;
    // Updates come before inserts so that a unique value given up by an update is free for a new
    // object. If a stored object changes from A to B and a new one takes A, the insert makes its
    // own row; in the other order it would conflict and overwrite the stored object's row.
    if (auto error = updateRows(work))
        return error;
    return insertRows(work);
}

std::optional<StoreError> ModelSaveWriter::deleteRows() {
    std::optional<StoreError> error;
    for (PersistentModel *object : std::as_const(m_registry.deleted())) {
        const EntityDescription &entity = object->entityDescription();
        SqliteStatement *statement =
            m_db.cached(QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(entity.table), &error);
        if (!statement)
            return error;
        SqliteStatementScope scope(statement);
        statement->bindInt64(1, object->m_key);
        if (auto e = statement->execute())
            return e;
    }
    return std::nullopt;
}

std::optional<StoreError> ModelSaveWriter::updateRows(const Work &work) {
    std::optional<StoreError> error;
    for (PersistentModel *object : std::as_const(work.updated)) {
        const EntityDescription &entity = object->entityDescription();
        // The SQL below is built from this list, so objects of an entity that changed the same
        // attributes share one cached statement. The list's order also fixes the parameter order,
        // and the values are collected and bound in that same order.
        const QVector<int> &changed = work.changedAttributes[object];
        QStringList assignments;
        for (int attribute : changed)
            assignments << entity.attributes[attribute].column + QStringLiteral(" = ?");
        SqliteStatement *statement = m_db.cached(
            QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?").arg(entity.table, joinColumns(assignments)),
            &error);
        if (!statement)
            return error;
        // Binary rows are written before the statement's values are bound.
        QVector<QVariant> values;
        for (int attribute : changed) {
            const AttributeDescription &description = entity.attributes[attribute];
            if (description.type == AttributeType::Binary) {
                // What is collected for a binary attribute is the key of its new binary row, not
                // the bytes, which is why it is bound as an integer further down.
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
        // After the loop, index is one past the last assignment, which is the parameter of the
        // WHERE clause. With two changed attributes, the values take 1 and 2 and the row key takes
        // 3.
        statement->bindInt64(index, object->m_key);
        if (auto e = statement->execute())
            return e;
    }
    return std::nullopt;
}

namespace {

// The insert of one entity's rows: an object whose unique value is already stored replaces that
// row's values. Answers the row key.
QString insertSql(const EntityDescription &entity) {
    QStringList columns;
    QStringList marks;
    QStringList updates;
    for (const AttributeDescription &attribute : entity.attributes) {
        columns << attribute.column;
        marks << QStringLiteral("?");
        // In SQLite, excluded names the row that the insert tried to add. Every column is
        // overwritten on a conflict, nulls included, so nothing of the old row's attributes
        // remains except its key.
        updates << QStringLiteral("%1 = excluded.%1").arg(attribute.column);
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(entity.table, joinColumns(columns), joinColumns(marks));
    // A negative index means the entity has no unique attribute; its inserts then carry no
    // conflict clause and each one makes a new row.
    const int unique = entity.uniqueAttribute();
    if (unique >= 0)
        sql += QStringLiteral(" ON CONFLICT(%1) DO UPDATE SET %2")
                   .arg(entity.attributes[unique].column, joinColumns(updates));
    // The key is asked from the statement itself because sqlite3_last_insert_rowid is not changed
    // when a conflict turns the insert into an update. RETURNING gives the right key in both
    // cases.
    return sql + QStringLiteral(" RETURNING Z_PK");
}

} // namespace

// Inserts each new object and records its row key in work.newKeys, while the object keeps its
// temporary key for now. It also notes which objects in memory lose their row to a new one with
// the same unique value, so that adoptCommitted can retire them.
std::optional<StoreError> ModelSaveWriter::insertRows(Work &work) {
    std::optional<StoreError> error;
    // Row key -> temporary keys of the objects this save has put into that row so far: a look-up
    // per insert, where a scan of every earlier insert made large saves quadratic.
    QMultiHash<qint64, qint64> insertedInto;
    for (auto it = work.newKeys.cbegin(); it != work.newKeys.cend(); ++it)
        insertedInto.insert(it.value(), it.key());
    // The statement's text depends on the entity alone: made once per entity, not per object.
    QHash<const EntityDescription *, QString> sqlOf;
    for (PersistentModel *object : std::as_const(m_registry.inserted())) {
        const EntityDescription &entity = object->entityDescription();
        QString &sql = sqlOf[&entity];
        if (sql.isEmpty())
            sql = insertSql(entity);
        // Binary rows are written first, with one slot per attribute so that both loops can use
        // the same index. Slots of other types stay null and are not read.
        QVector<QVariant> binaryReferences(entity.attributes.size());
        for (int i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].type == AttributeType::Binary) {
                binaryReferences[i] = writeBinary(object->m_fields[i].value, error);
                if (error)
                    return error;
            }
        }
        SqliteStatement *statement = m_db.cached(sql, &error);
        if (!statement)
            return error;
        SqliteStatementScope scope(statement);
        // insertSql lists the columns in attribute order and SQLite counts parameters from 1, so
        // attribute i is bound at i + 1.
        for (int i = 0; i < entity.attributes.size(); ++i) {
            const AttributeDescription &attribute = entity.attributes[i];
            if (attribute.type == AttributeType::Binary) {
                if (binaryReferences[i].isNull())
                    statement->bindNull(i + 1);
                else
                    statement->bindInt64(i + 1, binaryReferences[i].toLongLong());
            } else {
                // The default goes into a copy, so the row gets it while the object's own field
                // stays null. Binary attributes take no default here: a null one is stored as
                // NULL.
                QVariant value = object->m_fields[i].value;
                if (value.isNull() && attribute.defaultValue.isValid())
                    value = attribute.defaultValue;
                AttributeCodec::bind(*statement, i + 1, attribute.type, value);
            }
        }
        // The statement has to answer one row with the key. The key is read while the statement
        // stands on that row, and execute then runs it to its end.
        if (statement->step() != SqliteStatement::StepResult::Row)
            return statement->error(QStringLiteral("insert %1").arg(entity.name));
        const qint64 key = statement->columnInt64(0);
        if (auto e = statement->execute())
            return e;
        // An object already known under this key stood for the stored row that the insert has just
        // overwritten.
        if (PersistentModelPtr previous = m_registry.object(object->m_entity, key))
            work.replacedRows.append(previous);
        // Two new objects can share a unique value within one save. If keys -1 and -2 both hold it
        // and the first insert answers row 7, the second conflicts and answers 7 as well; the
        // look-up then finds -1 and marks that object as replaced, so the later one wins.
        const auto earlier = insertedInto.equal_range(key);
        for (auto it = earlier.first; it != earlier.second; ++it) {
            if (PersistentModelPtr previous = m_registry.object(object->m_entity, it.value()))
                work.replacedRows.append(previous);
        }
        work.newKeys.insert(object->m_key, key);
        insertedInto.insert(key, object->m_key);
    }
    return std::nullopt;
}

std::optional<StoreError> ModelSaveWriter::writeRelationships(const Work &work) {
    // The join rows of every source whose list changed are written anew.
    std::optional<StoreError> error;
    for (int r = 0; r < m_graphs.count(); ++r) {
        // The dirty sources are copied into a set of their own, so adding the inserted objects
        // leaves the graph untouched and a source that is in both is handled once.
        const RelationshipGraph &g = m_graphs.state(r);
        const RelationshipDescription &description = m_schema.relationships[r];
        QSet<qint64> sources = g.dirtySources;
        for (PersistentModel *object : std::as_const(m_registry.inserted())) {
            if (object->m_entity == description.sourceEntity)
                sources.insert(object->m_key);
        }
        for (qint64 source : std::as_const(sources)) {
            const qint64 sourceKey = work.rowKey(source);
            // rowKey answers 0 for a temporary key that got no row in this save, and such a source
            // has nothing to attach join rows to.
            if (sourceKey <= 0)
                continue;
            const PersistentModelPtr sourceObject = m_registry.object(description.sourceEntity, source);
            if (sourceObject && sourceObject->m_state == PersistentModel::State::Deleted)
                continue;
            // A stored source whose list is back to the committed one is skipped. The comparison
            // includes the order of the list. New sources, with negative keys, are not skipped
            // even when their list is empty, because their row may be one taken over from another
            // object whose old join rows must go.
            if (source > 0 && g.current.value(source) == g.committed.value(source))
                continue;
            SqliteStatement *clear = m_db.cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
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
            SqliteStatement *add = m_db.cached(
                QStringLiteral("INSERT OR IGNORE INTO %1 (%2, %3) VALUES (?, ?)")
                    .arg(description.joinTable, description.sourceColumn, description.destinationColumn),
                &error);
            if (!add)
                return error;
            // The list may mix row keys and temporary keys. With -1 mapped to 12 and -2 to 13,
            // source -1 with the list 5, -2 writes the pairs 12, 5 and 12, 13. Destinations that
            // are being deleted, or that have no row, are left out.
            for (qint64 destination : g.current.value(source)) {
                const PersistentModelPtr destinationObject =
                    m_registry.object(description.destinationEntity, destination);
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

// Runs only after the commit and cannot fail. The order matters throughout: replaced objects leave
// before new ones take their keys, relationship changes are reported while the graphs still hold
// temporary keys, and the pending sets are cleared last because the loops walk them.
ModelChanges ModelSaveWriter::adoptCommitted(Work &work) {
    // The store now holds the changes: bring the objects and the relationship graphs in step.
    // Nothing is pending any more, so the context lets go of the objects it held for their changes.
    work.released = m_registry.takeAllRetained();
    auto &inserted = m_registry.inserted();
    auto &updated = m_registry.updated();
    auto &deleted = m_registry.deleted();
    ModelChanges changes;
    // Keeps an object from being announced twice, for example once for its own changed values and
    // again because a relationship list naming it changed.
    QSet<PersistentModel *> reported;

    for (PersistentModel *object : std::as_const(deleted)) {
        changes.deleted.append(ObjectRegistry::entryOf(object, object->m_key));
        reported.insert(object);
    }
    // Must come before the inserted objects are renumbered: the replaced object may still be
    // registered under the very key the new one is about to take. Taking it out of inserted also
    // keeps the loop below from registering it again under that key.
    for (const PersistentModelPtr &object : std::as_const(work.replacedRows)) {
        // Another object took over its row.
        m_registry.removeEntry(object->m_entity, object->m_key);
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        updated.remove(object.get());
        inserted.removeOne(object.get());
        object->m_context = nullptr;
    }
    for (PersistentModel *object : std::as_const(work.updated)) {
        changes.updated.append(ObjectRegistry::entryOf(object, object->m_key));
        reported.insert(object);
    }
    for (PersistentModel *object : std::as_const(inserted)) {
        const qint64 oldKey = object->m_key;
        const qint64 key = work.newKeys.value(oldKey);
        // The entry is removed under the old key before m_key changes and added again afterwards,
        // since the registry finds objects by entity and key.
        m_registry.removeEntry(object->m_entity, oldKey);
        object->m_key = key;
        object->m_state = PersistentModel::State::Registered;
        m_registry.add(object->shared_from_this());
        // A new object that took over the row of a replaced one is announced as an update of that
        // row. Both sides are checked because the replaced object may hold a row key or, if it was
        // inserted in this same save, a temporary key that newKeys maps to the row.
        const bool replaced = std::any_of(work.replacedRows.cbegin(), work.replacedRows.cend(),
                                          [&](const PersistentModelPtr &r) {
                                              return r->m_entity == object->m_entity &&
                                                     (r->m_key == key || work.newKeys.value(r->m_key) == key);
                                          });
        if (replaced)
            changes.updated.append(ObjectRegistry::entryOf(object, key));
        else
            changes.inserted.append(ObjectRegistry::entryOf(object, key));
        reported.insert(object);
    }
    // Deleted objects are still registered at this point, so the report finds them and passes over
    // them instead of looking for their rows in the store.
    reportRelationshipChanges(work, changes, reported);
    m_graphs.remapKeys(work.newKeys);

    for (PersistentModel *object : std::as_const(deleted)) {
        m_registry.removeEntry(object->m_entity, object->m_key);
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        updated.remove(object);
        object->m_context = nullptr;
    }
    // The spool files may be emptied only now: before the commit, a failed save would still need
    // their contents for the next attempt.
    for (PersistentModel *object : std::as_const(inserted)) {
        discardSpooledValues(*object);
        ObjectRegistry::forgetSavedBytes(object);
        object->m_committed.reset();
    }
    // This walks the registry's whole updated set, not just work.updated, so objects that were
    // changed back to their saved values lose their snapshots too.
    for (PersistentModel *object : std::as_const(updated)) {
        discardSpooledValues(*object);
        ObjectRegistry::forgetSavedBytes(object);
        object->m_committed.reset();
    }
    inserted.clear();
    updated.clear();
    deleted.clear();
    return changes;
}

void ModelSaveWriter::reportRelationshipChanges(const Work &work, ModelChanges &changes,
                                                QSet<PersistentModel *> &reported) {
    // A changed list counts as an update of the objects on both ends, also of those no longer
    // in memory.
    QSet<QPair<int, qint64>> reportedRows;
    auto report = [&](int entity, qint64 key) {
        const qint64 rowKey = work.rowKey(key);
        // Inserted objects are already registered under their row keys while the graphs still name
        // them by temporary keys, so the translated key is tried first and the original one after
        // it.
        PersistentModelPtr object = m_registry.object(entity, rowKey);
        if (!object)
            object = m_registry.object(entity, key);
        if (object) {
            // An object found in memory settles the matter even when it is not announced: one
            // being deleted, or already reported, must not fall through to the read from the
            // store.
            if (!reported.contains(object.get()) && object->m_state == PersistentModel::State::Registered) {
                changes.updated.append(ObjectRegistry::entryOf(object.get(), object->m_key));
                reported.insert(object.get());
            }
            return;
        }
        // Rows without an object in memory are remembered by entity and key together, because the
        // same key can occur in the tables of different entities.
        if (rowKey <= 0 || reportedRows.contains({entity, rowKey}))
            return;
        reportedRows.insert({entity, rowKey});
        // The save is already committed, so a failed read is only logged and costs one entry in
        // the announcement. A row that does not exist is left out silently.
        auto entry = StoreSql::readEntry(m_db, m_schema, entity, rowKey);
        if (!entry)
            qCWarning(lcStore).noquote() << "Could not read a changed row:" << entry.error().description();
        else if (entry->has_value())
            changes.updated.append(**entry);
    };
    for (int r = 0; r < m_graphs.count(); ++r) {
        const RelationshipGraph &g = m_graphs.state(r);
        if (!g.loaded)
            continue;
        const RelationshipDescription &description = m_schema.relationships[r];
        for (qint64 source : std::as_const(g.dirtySources)) {
            const QVector<qint64> before = g.committed.value(source);
            const QVector<qint64> after = g.current.value(source);
            if (source > 0 && before == after)
                continue;
            report(description.sourceEntity, source);
            // Only destinations that are in exactly one of the two lists are reported. Going from
            // 1, 2 to 2, 3 walks 1, 2, 2, 3 and reports 1 and 3; 2 kept its relation.
            for (qint64 destination : before + after) {
                if (!(before.contains(destination) && after.contains(destination)))
                    report(description.destinationEntity, destination);
            }
        }
    }
}

QVector<int> ModelSaveWriter::relationshipsOf(int entity) const {
    QVector<int> relationships;
    for (int r = 0; r < m_schema.relationships.size(); ++r) {
        const RelationshipDescription &description = m_schema.relationships[r];
        // A relationship from the entity to itself matches on both sides but is added once, so its
        // join table is emptied only once.
        if (description.sourceEntity == entity || description.destinationEntity == entity)
            relationships.append(r);
    }
    return relationships;
}

// Collects what the announcement will name, and so must run before the delete statements, while
// the rows and join rows can still be read. deleteAllRows calls it inside the same transaction, so
// what is read is what gets deleted.
std::optional<StoreError> ModelSaveWriter::readDeletedEntries(int entity, const QVector<int> &relationships,
                                                              ModelChanges &changes) {
    std::optional<StoreError> error;
    // Every query passed in must answer the row key in column 0 and the id, or NULL, in column 1.
    // A NULL id, or an entity without an id attribute, leaves the entry's id at its default.
    // Failures end up in the outer error, which has to be checked after each call.
    auto readEntries = [&](int entityIndex, const QString &sql, QVector<ModelChanges::Entry> &entries) {
        const EntityDescription &read = m_schema.entities[entityIndex];
        const int id = read.attributeIndex(QStringLiteral("id"));
        SqliteStatement *statement = m_db.cached(sql, &error);
        if (!statement)
            return;
        SqliteStatementScope scope(statement);
        error = StoreSql::forEachRow(*statement, QStringLiteral("read %1").arg(read.name), [&] {
            ModelChanges::Entry entry{entityIndex, statement->columnInt64(0), {}};
            if (id >= 0 && !statement->isNull(1))
                entry.id = AttributeCodec::read(*statement, 1, read.attributes[id].type).toUuid();
            entries.append(entry);
        });
    };
    // Every row, and the rows of the other side that lose relations.
    const EntityDescription &description = m_schema.entities[entity];
    readEntries(
        entity,
        QStringLiteral("SELECT Z_PK, %1 FROM %2").arg(StoreSql::idColumn(description), description.table),
        changes.deleted);
    if (error)
        return error;
    for (int r : relationships) {
        const RelationshipDescription &relation = m_schema.relationships[r];
        const bool isSource = relation.sourceEntity == entity;
        const int other = isSource ? relation.destinationEntity : relation.sourceEntity;
        // For a relationship within the entity, the other side's rows are all being deleted and
        // are already listed as such.
        if (other == entity)
            continue;
        const EntityDescription &otherDescription = m_schema.entities[other];
        const int otherId = otherDescription.attributeIndex(QStringLiteral("id"));
        const QString otherColumn = isSource ? relation.destinationColumn : relation.sourceColumn;
        // The IN condition gives a row once per relationship, however many join rows name it. If
        // the other entity has no id attribute, NULL stands in so that column 1 still exists.
        readEntries(other,
                    QStringLiteral("SELECT o.Z_PK, %1 FROM %2 AS o WHERE o.Z_PK IN (SELECT %3 FROM %4)")
                        .arg(otherId >= 0 ? QStringLiteral("o.") + otherDescription.attributes[otherId].column
                                          : QStringLiteral("NULL"),
                             otherDescription.table, otherColumn, relation.joinTable),
                    changes.updated);
        if (error)
            return error;
    }
    return std::nullopt;
}

// The order of the list is the order of execution. Statements that look up binary rows through the
// entity's table must come before the one that empties that table.
QStringList ModelSaveWriter::deleteAllStatements(int entity, const QVector<int> &relationships) const {
    // Statements without a condition on tables without triggers, so that SQLite frees each
    // table's pages as a whole (on a connection with foreign keys off, the entity's table too)
    // instead of deleting row by row.
    const EntityDescription &description = m_schema.entities[entity];
    QStringList statements;
    for (int r : relationships)
        statements << QStringLiteral("DELETE FROM %1").arg(m_schema.relationships[r].joinTable);
    statements << QStringLiteral("DELETE FROM %1").arg(description.setAsideTable());
    statements << description.beforeDeletingAllRows();
    QStringList binaryColumns;
    bool othersHoldBinaryValues = false;
    for (int e = 0; e < m_schema.entities.size(); ++e) {
        for (const AttributeDescription &attribute : m_schema.entities[e].attributes) {
            if (attribute.type != AttributeType::Binary)
                continue;
            if (e == entity)
                binaryColumns << attribute.column;
            else
                othersHoldBinaryValues = true;
        }
    }
    // The binary table is shared by all entities, so it can be emptied as a whole only if no other
    // entity in the schema has a binary attribute. This goes by the schema, not by stored values.
    // Otherwise one conditional delete per binary column removes just the rows this entity refers
    // to, and an entity without binary columns adds none.
    if (!binaryColumns.isEmpty() && !othersHoldBinaryValues) {
        statements << QStringLiteral("DELETE FROM %1").arg(StoreTables::binaryData);
    } else {
        for (const QString &column : std::as_const(binaryColumns))
            statements << QStringLiteral("DELETE FROM %1 WHERE Z_PK IN (SELECT %2 FROM %3)")
                              .arg(StoreTables::binaryData, column, description.table);
    }
    statements << QStringLiteral("DELETE FROM %1").arg(description.table);
    statements << description.afterDeletingAllRows();
    return statements;
}

// Works on the tables directly, without going through the objects one by one. Memory is brought in
// step only after the commit, so a failure on the way leaves objects and graphs as they were.
StoreResult<ModelChanges> ModelSaveWriter::deleteAllRows(int entity) {
    const QVector<int> relationships = relationshipsOf(entity);
    // Refused both for pending objects of the entity and for unsaved lists in any relationship
    // touching it, even one whose source is another entity: clearing the graphs below would drop
    // those changes.
    if (!m_registry.pendingObjects(entity).isEmpty() || m_graphs.hasWrites(relationships))
        return StoreError::make(StoreError::Kind::InvalidObject,
                                QStringLiteral("Unsaved changes must be saved before every row is deleted"));

    SqliteTransaction transaction(m_db);
    if (transaction.beginError())
        return *transaction.beginError();
    // What the announcement names.
    ModelChanges changes;
    if (auto error = readDeletedEntries(entity, relationships, changes))
        return *error;
    for (const QString &statement : deleteAllStatements(entity, relationships)) {
        if (auto e = m_db.executeScript(statement))
            return *e;
    }
    if (auto e = transaction.commit())
        return *e;

    // The store holds no row of the entity any more: its objects are removed, and no relationship
    // list names one.
    for (const PersistentModelPtr &object : m_registry.takeEntity(entity)) {
        // Someone else may still hold these objects, so each is marked as removed and cut off from
        // its context instead of just being dropped from the registry.
        object->m_state = PersistentModel::State::Removed;
        object->m_committed.reset();
        object->m_context = nullptr;
        object->m_detachedRelations.clear();
    }
    // Every relationship touching the entity is cleared whole, which matches the store, where
    // their join tables were emptied too.
    for (int r : std::as_const(relationships))
        m_graphs.clear(r);
    return changes;
}
