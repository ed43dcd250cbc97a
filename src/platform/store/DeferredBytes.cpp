/*
 * Keeps a binary value's source and picks it when read: the spooled file first, then the store,
 * else the bytes at hand.
 */
#include "platform/store/DeferredBytes.h"

#include "platform/store/BinaryValueReader.h"
#include "platform/store/SpooledValue.h"

DeferredBytes::DeferredBytes(std::optional<QByteArray> bytes)
    : m_bytes(std::move(bytes)) {}

DeferredBytes::DeferredBytes(std::shared_ptr<const SpooledValue> spooled)
    : m_spooled(std::move(spooled)) {}

DeferredBytes::DeferredBytes(std::shared_ptr<BinaryValueReader> reader, int entity, int attribute, qint64 key,
                             qint64 byteCount)
    : m_reader(std::move(reader))
    , m_entity(entity)
    , m_attribute(attribute)
    , m_key(key)
    , m_byteCount(byteCount) {}

std::optional<QByteArray> DeferredBytes::read() const {
    if (m_spooled)
        return m_spooled->readAll();
    if (!m_reader)
        return m_bytes;
    std::optional<QByteArray> bytes = m_reader->read(m_entity, m_attribute, m_key);
    // Another length means the value was replaced since it was deferred: 12 bytes found where 10
    // were noted gives nothing.
    if (bytes && bytes->size() != m_byteCount)
        return std::nullopt;
    return bytes;
}
