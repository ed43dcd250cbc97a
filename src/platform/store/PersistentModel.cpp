/*
 * Keeps one object's attribute fields and decides, on each read or write, whether the object
 * answers from memory or the context has to be asked. A field not loaded is fetched on demand, and
 * the values found that way stay in the object unless they are binary. A write passes through the
 * context twice: before it, so that the saved values can be captured, and after it, so that the
 * change is noted. Relationships are kept locally while the object is detached or removed and by
 * the context in the other states.
 */
#include "platform/store/PersistentModel.h"

#include "platform/store/AttributeCodec.h"
#include "platform/store/BinaryValueReader.h"
#include "platform/store/ModelContext.h"
#include "platform/store/SpooledValue.h"

// Only the address of the description is stored, so the description has to outlive the object.
PersistentModel::PersistentModel(const EntityDescription &description, int entity)
    : m_description(&description)
    , m_entity(entity) {
    // The new fields start loaded, with an invalid value and a byte count of -1, so reading an
    // attribute without a default gives nothing and doesn't go to the store.
    m_fields.resize(description.attributes.size());
    for (int i = 0; i < description.attributes.size(); ++i) {
        const AttributeDescription &attribute = description.attributes[i];
        if (attribute.defaultValue.isValid())
            m_fields[i].value = attribute.defaultValue;
    }
}

// The typed part of the object is already destroyed here, so the context can use the pointer only
// for the members of this base class.
PersistentModel::~PersistentModel() {
    if (m_context)
        m_context->forget(this);
}

bool PersistentModel::hasChanges() const {
    switch (m_state) {
    case State::Inserted:
    case State::Deleted:
        return true;
    case State::Registered:
        // A captured copy of the saved values is the only mark of an unsaved change in this state.
        return m_committed.has_value();
    case State::Detached:
    case State::Removed:
        return false;
    }
    return false;
}

QVariant PersistentModel::value(int attribute) const {
    const Field &field = m_fields[attribute];
    // The loaded test comes first because the value of a field that isn't loaded says nothing
    // about what the store holds.
    if (const SpooledValue *spooled = field.loaded ? SpooledValue::in(field.value) : nullptr) {
        // Read whole only for a caller that asks for the bytes before they are stored.
        const std::optional<QByteArray> bytes = spooled->readAll();
        // A spool that can't be read gives the same invalid value as an attribute that was never
        // set.
        return bytes ? QVariant(*bytes) : QVariant();
    }
    if (field.loaded)
        return field.value;
    if (!m_context)
        return QVariant();
    // The bytes go straight to the caller and the field stays not loaded, so a second call reads
    // the store again.
    if (m_description->attributes[attribute].type == AttributeType::Binary)
        return m_context->loadBinary(this, attribute);
    // Loading changes only what is cached, hence the cast in a const method. The field is indexed
    // anew afterwards, since loading can replace the storage the earlier reference points into.
    m_context->faultIn(const_cast<PersistentModel *>(this));
    return m_fields[attribute].value;
}

void PersistentModel::setValue(int attribute, const QVariant &newValue) {
    const AttributeDescription &description = m_description->attributes[attribute];
    Field &field = m_fields[attribute];
    // The saved value is needed for the equality test below and for the copy of the saved values.
    // A binary attribute skips this, so writing to one that isn't loaded counts as a change even
    // when the bytes are the same.
    if (description.type != AttributeType::Binary && !field.loaded && m_context)
        m_context->faultIn(this);
    if (field.loaded && AttributeCodec::equal(description.type, field.value, newValue))
        return;
    // This has to run before the field is overwritten, or the captured copy would hold the new
    // value.
    if (m_context && (m_state == State::Registered || m_state == State::Deleted))
        m_context->captureCommitted(this);
    // The field is looked up again because QVector shares its buffer between copies until a
    // non-const access. Writing through the reference taken before the capture could change the
    // captured copy too.
    Field &target = m_fields[attribute];
    target.value = newValue;
    target.loaded = true;
    // The count follows the value: null gives -1, an empty array 0, three bytes 3. A spooled value
    // reports its own size, so it isn't read for this.
    if (description.type == AttributeType::Binary)
        target.binarySize = newValue.isNull()                       ? -1
                            : SpooledValue::in(newValue) != nullptr ? SpooledValue::in(newValue)->size()
                                                                    : newValue.toByteArray().size();
    if (m_context)
        m_context->noteChanged(this);
}

qint64 PersistentModel::binaryByteCount(int attribute) const {
    return m_fields[attribute].binarySize;
}

DeferredBytes PersistentModel::deferredBinary(int attribute) const {
    const Field &field = m_fields[attribute];
    // A positive key means a saved row, and a count of 0 or more means there are bytes to read. An
    // inserted object has a negative key and takes one of the other paths.
    if (!field.loaded && m_context && m_key > 0 && field.binarySize >= 0) {
        if (std::shared_ptr<BinaryValueReader> reader = m_context->binaryValueReader())
            return DeferredBytes(std::move(reader), m_entity, attribute, m_key, field.binarySize);
    }
    // The spool is shared with the result, so its bytes aren't read into memory here.
    if (field.loaded && SpooledValue::in(field.value))
        return DeferredBytes(field.value.value<SpooledValuePtr>());
    const QVariant bytes = value(attribute);
    return DeferredBytes(bytes.isNull() ? std::nullopt : std::optional<QByteArray>(bytes.toByteArray()));
}

std::function<std::optional<QByteArray>()> PersistentModel::liveValueReader(int attribute,
                                                                            int unlessSet) const {
    // An empty function is returned, so callers have to test the result before they call it.
    if (!m_context || m_key <= 0)
        return {};
    std::shared_ptr<BinaryValueReader> reader = m_context->binaryValueReader();
    if (!reader)
        return {};
    // The function captures the reader, the numbers and the key but not the object, so it can be
    // called after the object is gone. It uses the key as it was when the function was made.
    return [reader = std::move(reader), entity = m_entity, attribute, key = m_key, unlessSet] {
        return reader->readLive(entity, attribute, key, unlessSet);
    };
}

QList<std::shared_ptr<PersistentModel>> PersistentModel::related(int relationship, bool sourceSide) const {
    // Each relationship has two slots, one per side: relationship 3 uses 6 for the source side and
    // 7 for the other. A list never set comes back empty.
    if (!m_context || m_state == State::Detached || m_state == State::Removed)
        return m_detachedRelations.value(relationship * 2 + (sourceSide ? 0 : 1));
    return m_context->relatedObjects(this, relationship, sourceSide);
}

void PersistentModel::setRelated(int relationship, bool sourceSide,
                                 const QList<std::shared_ptr<PersistentModel>> &objects) {
    if (!m_context || m_state == State::Detached || m_state == State::Removed) {
        // Nulls and repeats are dropped and the first position is kept, so a, null, b, a becomes
        // a, b. Only this object's list changes; the objects in it aren't told.
        QList<std::shared_ptr<PersistentModel>> unique;
        for (const auto &object : objects) {
            if (object && !unique.contains(object))
                unique.append(object);
        }
        m_detachedRelations[relationship * 2 + (sourceSide ? 0 : 1)] = unique;
        return;
    }
    m_context->setRelatedObjects(this, relationship, sourceSide, objects);
}
