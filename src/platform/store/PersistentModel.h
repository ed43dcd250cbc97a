#pragma once

#include "platform/store/DeferredBytes.h"
#include "platform/store/Schema.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class ModelContext;

// Base of the stored model classes. An object keeps its attribute values; the context it is
// registered with tracks its changes, saves them and loads what a fetch left out. Model classes
// add typed accessors on top of value() and setValue(). Hold an object through its shared pointer
// for as long as you use it: the context keeps only objects with unsaved changes alive.
class PersistentModel : public std::enable_shared_from_this<PersistentModel> {
public:
    enum class State {
        Detached,   // created, not inserted (or its insertion was rolled back)
        Inserted,   // inserted, not saved yet
        Registered, // saved in the store
        Deleted,    // deleted, not saved yet
        Removed,    // its deletion was saved, or another object replaced its row
    };

    virtual ~PersistentModel();
    PersistentModel(const PersistentModel &) = delete;
    PersistentModel &operator=(const PersistentModel &) = delete;

    int entity() const { return m_entity; }
    const EntityDescription &entityDescription() const { return *m_description; }
    ModelContext *modelContext() const { return m_context; }
    State state() const { return m_state; }
    // The row key once saved; 0 before.
    qint64 persistentKey() const { return m_key > 0 ? m_key : 0; }
    bool isInserted() const { return m_state == State::Inserted; }
    bool isDeleted() const { return m_state == State::Deleted || m_state == State::Removed; }
    // An unsaved insertion, change or deletion.
    bool hasChanges() const;
    // Whether the attribute's value is in memory, so that reading it never goes to the store (a
    // binary value's byte count always is).
    bool isLoaded(int attribute) const { return m_fields[attribute].loaded; }

protected:
    PersistentModel(const EntityDescription &description, int entity);

    // The attribute's value; loads it from the store when a fetch left it out. Binary values are
    // read from the store at each call while they are unchanged, so objects never keep image bytes.
    QVariant value(int attribute) const;
    void setValue(int attribute, const QVariant &value);
    // Byte count of a binary value without reading it; -1 for nothing.
    qint64 binaryByteCount(int attribute) const;
    // A binary value to read later on any thread: the bytes while the object holds them, else a
    // read of the row through the store's reader (read here, on the main thread, for a store that
    // has none, such as one in memory).
    DeferredBytes deferredBinary(int attribute) const;
    // A text's saved UTF-8 bytes as a read any thread may make later, for as long as the row stays
    // live (BinaryValueReader::readLiveText); null for an object not saved or a store without a
    // reader (one in memory).
    std::function<std::optional<QByteArray>()> liveTextReader(int attribute, int unlessSet = -1) const;

    QList<std::shared_ptr<PersistentModel>> related(int relationship, bool sourceSide) const;
    void setRelated(int relationship, bool sourceSide,
                    const QList<std::shared_ptr<PersistentModel>> &objects);

private:
    // The context and its parts keep the object's state, values and key.
    friend class ModelAggregates;
    friend class ModelContext;
    friend class ModelSaveWriter;
    friend class ObjectLoader;
    friend class ObjectRegistry;
    friend class RelationshipGraphs;
    friend class StoreWriter;

    struct Field {
        QVariant value;
        qint64 binarySize = -1; // binary attributes: byte count, -1 for nothing
        bool loaded = true;     // false: the value is in the store only
    };

    const EntityDescription *m_description;
    int m_entity;
    ModelContext *m_context = nullptr;
    qint64 m_key = 0; // row key when saved; a negative temporary key while inserted
    State m_state = State::Detached;
    QVector<Field> m_fields;
    std::optional<QVector<Field>> m_committed; // last saved values, kept from the first change on
    // Relationship lists of an object that is not in a context yet, by relationship * 2 + side.
    QHash<int, QList<std::shared_ptr<PersistentModel>>> m_detachedRelations;
};

using PersistentModelPtr = std::shared_ptr<PersistentModel>;
