#pragma once

#include "platform/store/ModelChanges.h"
#include "platform/store/PersistentModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

class ModelContext;

// A context's identity map and its change tracking: at most one object per row, and the objects
// with unsaved insertions, changes and deletions, held alive until those are saved or rolled
// back. Touches no store; owned by one context and used on its thread only.
class ObjectRegistry {
public:
    ObjectRegistry(const ModelContext *owner, int entityCount);

    // Identity map. Entries are weak: an object nobody holds is freed and its entry goes.
    PersistentModelPtr object(int entity, qint64 key) const;
    qsizetype objectCount() const;
    void add(const PersistentModelPtr &object);
    void removeEntry(int entity, qint64 key) { m_registered[entity].remove(key); }
    // Called by a registered object that is being freed: its row's entry goes.
    void forget(const PersistentModel *object);
    // The objects of the entity still in memory, and their entries dropped.
    QList<PersistentModelPtr> takeEntity(int entity);
    // Every object still in memory, of all entities.
    QList<PersistentModelPtr> liveObjects() const;

    // Change tracking. Objects with unsaved changes are held until those are saved or rolled back.
    void retain(PersistentModel *object);
    void releaseIfSettled(PersistentModel *object);
    void release(PersistentModel *object) { m_retained.remove(object); }
    PersistentModelPtr takeRetained(PersistentModel *object) { return m_retained.take(object); }
    QHash<PersistentModel *, PersistentModelPtr> takeAllRetained() { return std::exchange(m_retained, {}); }
    qint64 takeTemporaryKey() { return m_nextTemporaryKey--; }

    QVector<PersistentModel *> &inserted() { return m_inserted; }
    const QVector<PersistentModel *> &inserted() const { return m_inserted; }
    QSet<PersistentModel *> &updated() { return m_updated; }
    const QSet<PersistentModel *> &updated() const { return m_updated; }
    QSet<PersistentModel *> &deleted() { return m_deleted; }
    const QSet<PersistentModel *> &deleted() const { return m_deleted; }

    // The entity's objects with unsaved changes: inserted, then changed, then deleted.
    QList<PersistentModel *> pendingObjects(int entity) const;
    // An insertion or deletion is pending, or a changed object differs from its saved values
    // (relationships not counted).
    bool hasValueChanges() const;

    // The announcement entry of an object, under the given row key.
    static ModelChanges::Entry entryOf(const PersistentModel *object, qint64 key);
    // Saved binary values, and texts given as UTF-8 bytes (a large copy's), are read from the store
    // from now on, so that an unchanged object never keeps them.
    static void forgetSavedBytes(PersistentModel *object);

private:
    const ModelContext *m_owner;
    QVector<QHash<qint64, std::weak_ptr<PersistentModel>>> m_registered; // per entity, by key
    QHash<PersistentModel *, PersistentModelPtr> m_retained;
    QVector<PersistentModel *> m_inserted; // in insertion order
    QSet<PersistentModel *> m_updated;
    QSet<PersistentModel *> m_deleted;
    qint64 m_nextTemporaryKey = -1;
};
