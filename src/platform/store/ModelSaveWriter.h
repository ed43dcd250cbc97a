#pragma once

#include "platform/store/ModelChanges.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/StoreResult.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <functional>

class ObjectRegistry;
class RelationshipGraphs;
class SqliteDatabase;
class SqliteTransaction;

// Writes a context's pending changes to the store: one save, or the deletion of every row of an
// entity. Unlike StoreWriter it has no thread of its own: it runs on its context's thread, inside
// the caller's turn. Owned by one context.
class ModelSaveWriter {
public:
    // A binary value of at least this size is written into its row in pieces of the second size.
    static constexpr qint64 incrementalBinaryBytes = 4 * 1024 * 1024;
    static constexpr qint64 incrementalPieceBytes = 1024 * 1024;

    // What one save writes, and what the writes learnt that the objects must adopt afterwards.
    struct Work {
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

    ModelSaveWriter(const Schema &schema, SqliteDatabase &db, ObjectRegistry &registry,
                    RelationshipGraphs &graphs);

    // Finds what differs from the store; refuses a read-only store that has something to write.
    std::optional<StoreError> prepare(Work &work);
    // Every change was taken back: forgets the snapshots of the objects changed back.
    void forgetUndoneChanges();
    // Writes the prepared changes in one transaction; once committed, brings the objects and the
    // relationship graphs in step with the store, and answers what changed. On failure nothing
    // is written and the changes stay pending.
    StoreResult<ModelChanges> write(Work &work);

    // Deletes every row of the entity (see ModelContext::deleteAllRows) and answers what changed.
    StoreResult<ModelChanges> deleteAllRows(int entity);

private:
    std::optional<StoreError> writeRows(Work &work);
    std::optional<StoreError> deleteRows();
    std::optional<StoreError> updateRows(const Work &work);
    std::optional<StoreError> insertRows(Work &work);
    std::optional<StoreError> writeRelationships(const Work &work);
    QVariant writeBinary(const QVariant &bytes, std::optional<StoreError> &error);
    // Takes each piece of a value and where it goes.
    using Piece = std::function<bool(QByteArrayView bytes, qint64 at)>;
    // Writes a value of `size` bytes that `pieces` hands to its argument in order.
    QVariant writeLargeBinary(qint64 size, const std::function<bool(const Piece &)> &pieces,
                              std::optional<StoreError> &error);
    ModelChanges adoptCommitted(Work &work);
    // Empties the files of the values the object's save stored, on the saving thread, where
    // freeing their blocks keeps no window waiting (SpooledValue::discardContents).
    static void discardSpooledValues(const PersistentModel &object);
    void reportRelationshipChanges(const Work &work, ModelChanges &changes,
                                   QSet<PersistentModel *> &reported);
    // The relationships touching the entity.
    QVector<int> relationshipsOf(int entity) const;
    // The statements that empty the entity's tables, its relationships' and its binary values.
    QStringList deleteAllStatements(int entity, const QVector<int> &relationships) const;
    std::optional<StoreError> readDeletedEntries(int entity, const QVector<int> &relationships,
                                                 ModelChanges &changes);

    const Schema &m_schema;
    SqliteDatabase &m_db;
    ObjectRegistry &m_registry;
    RelationshipGraphs &m_graphs;
};
