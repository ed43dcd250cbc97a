/*
 * Maps each row to its one live object and records which objects have unsaved changes. The map
 * holds weak pointers, so by itself it keeps nothing alive; m_retained adds the strong reference
 * for objects with changes. The inserted, updated and deleted collections hold raw pointers and
 * are edited by callers through accessors, so an object must be retained for as long as it is in
 * one of them. After taking an object out, releaseIfSettled drops the reference if nothing else is
 * pending.
 */
#include "platform/store/ObjectRegistry.h"

#include "platform/store/AttributeCodec.h"

#include <QUuid>

ObjectRegistry::ObjectRegistry(const ModelContext *owner, int entityCount)
    : m_owner(owner) {
    m_registered.resize(entityCount);
}

// An absent key gives an empty weak pointer, so unknown rows and freed objects both come back as
// null.
PersistentModelPtr ObjectRegistry::object(int entity, qint64 key) const {
    if (entity < 0 || entity >= m_registered.size())
        return nullptr;
    return m_registered[entity].value(key).lock();
}

// Counts entries, including one whose object has expired but has not yet been forgotten.
qsizetype ObjectRegistry::objectCount() const {
    qsizetype count = 0;
    for (const auto &registered : m_registered)
        count += registered.size();
    return count;
}

// Replaces an entry already under this key, such as the expired one of an earlier object of the
// row.
void ObjectRegistry::add(const PersistentModelPtr &object) {
    m_registered[object->m_entity].insert(object->m_key, object);
}

void ObjectRegistry::forget(const PersistentModel *object) {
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

QList<PersistentModelPtr> ObjectRegistry::takeEntity(int entity) {
    QList<PersistentModelPtr> objects;
    for (const auto &entry : std::as_const(m_registered[entity])) {
        if (PersistentModelPtr object = entry.lock())
            objects.append(std::move(object));
    }
    // Only the weak entries go; the returned list now holds the objects. When they are freed
    // later, forget finds no entry and does nothing.
    m_registered[entity].clear();
    return objects;
}

QList<PersistentModelPtr> ObjectRegistry::liveObjects() const {
    QList<PersistentModelPtr> objects;
    for (const auto &registered : m_registered) {
        for (const auto &entry : registered) {
            if (PersistentModelPtr object = entry.lock())
                objects.append(std::move(object));
        }
    }
    return objects;
}

void ObjectRegistry::retain(PersistentModel *object) {
    if (!m_retained.contains(object))
        m_retained.insert(object, object->shared_from_this());
}

void ObjectRegistry::releaseIfSettled(PersistentModel *object) {
    // An object that no longer belongs to this context counts as settled, whatever its state.
    // Updates are looked up in the set, as they are not told by the state here.
    const bool pending = object->m_context == m_owner &&
                         (object->m_state == PersistentModel::State::Inserted ||
                          object->m_state == PersistentModel::State::Deleted || m_updated.contains(object));
    if (!pending)
        m_retained.remove(object); // may free the object: callers hold their own reference
}

QList<PersistentModel *> ObjectRegistry::pendingObjects(int entity) const {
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
        // An object both changed and deleted was already added with the updated ones, and listing
        // it twice would make fetch read one row too many.
        if (object->m_entity == entity && !m_updated.contains(object))
            pending.append(object);
    }
    return pending;
}

// Being in m_updated is not enough: a value changed and then set back compares equal and does not
// count. Each object in that set must have its m_committed snapshot, which is read here without a
// check.
bool ObjectRegistry::hasValueChanges() const {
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
    return false;
}

// The key is passed in, so the entry can carry another one than the object has now. An entity
// without an "id" attribute leaves the entry's id at its default.
ModelChanges::Entry ObjectRegistry::entryOf(const PersistentModel *object, qint64 key) {
    ModelChanges::Entry entry{object->m_entity, key, {}};
    const int idAttribute = object->entityDescription().attributeIndex(QStringLiteral("id"));
    if (idAttribute >= 0) {
        const QVariant &id = object->m_fields[idAttribute].value;
        entry.id = id.isNull() ? QUuid() : id.toUuid();
    }
    return entry;
}

// Call this only once the values are saved, because the copy dropped here is not written anywhere.
// binarySize is kept, since loadBinary needs it to know that there is something to read; texts
// come back through faultIn.
void ObjectRegistry::forgetSavedBytes(PersistentModel *object) {
    const EntityDescription &entity = object->entityDescription();
    for (int i = 0; i < entity.attributes.size(); ++i) {
        auto &field = object->m_fields[i];
        const AttributeType type = entity.attributes[i].type;
        const bool bytes =
            type == AttributeType::Binary ||
            (type == AttributeType::String && field.value.metaType().id() == QMetaType::QByteArray);
        if (bytes && field.loaded) {
            field.value = QVariant();
            field.loaded = false;
        }
    }
}
