#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

class BinaryValueReader;
class SpooledValue;

// A binary value to be read later on any thread, such as an image that a worker decodes: the
// bytes themselves while only the object holds them (unsaved), else the row and attribute the
// store keeps them under, read through the store's BinaryValueReader. Made on the main thread by
// the object (PersistentModel::deferredBinary); copies are cheap and hold no image bytes of the
// store.
class DeferredBytes {
public:
    // No value.
    DeferredBytes() = default;
    // The value itself.
    explicit DeferredBytes(std::optional<QByteArray> bytes);
    // The value, still in the file it was written to before it is stored.
    explicit DeferredBytes(std::shared_ptr<const SpooledValue> spooled);
    // The value the store keeps in the row, `byteCount` bytes long when deferred.
    DeferredBytes(std::shared_ptr<BinaryValueReader> reader, int entity, int attribute, qint64 key,
                  qint64 byteCount);

    // Whether reading goes to the store (else the bytes are at hand, or there are none).
    bool readsStore() const { return m_reader != nullptr; }
    // The bytes; nothing when there is no value, the row is gone, the value has changed since
    // (another length) or the store cannot be read.
    std::optional<QByteArray> read() const;

private:
    std::optional<QByteArray> m_bytes;
    std::shared_ptr<const SpooledValue> m_spooled;
    std::shared_ptr<BinaryValueReader> m_reader;
    int m_entity = -1;
    int m_attribute = -1;
    qint64 m_key = 0;
    qint64 m_byteCount = -1;
};
