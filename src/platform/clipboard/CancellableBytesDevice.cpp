/*
 * Serves reads and writes from a caller's byte array at the device's own position. Each transfer
 * checks the shared flag once, before it touches the bytes, and reports an error (-1) when the
 * flag is set.
 */
#include "platform/clipboard/CancellableBytesDevice.h"

#include <algorithm>
#include <cstring>

CancellableBytesDevice::CancellableBytesDevice(QByteArray *bytes, const std::atomic<bool> &cancelled)
    : m_bytes(bytes)
    , m_cancelled(cancelled) {}

bool CancellableBytesDevice::seek(qint64 position) {
    // A writer may seek past the end (a TIFF writer does): the gap is filled as it writes.
    if (position < 0 || (position > m_bytes->size() && !isWritable()))
        return false;
    return QIODevice::seek(position);
}

qint64 CancellableBytesDevice::readData(char *data, qint64 maxSize) {
    if (m_cancelled.load(std::memory_order_relaxed))
        return -1;
    const qint64 count = std::clamp<qint64>(m_bytes->size() - pos(), 0, maxSize);
    std::memcpy(data, m_bytes->constData() + pos(), size_t(count));
    return count;
}

qint64 CancellableBytesDevice::writeData(const char *data, qint64 maxSize) {
    if (m_cancelled.load(std::memory_order_relaxed))
        return -1;
    const qint64 at = pos();
    // With 10 bytes held and the position at 14, four zero bytes fill the gap before the array
    // grows for the new data. Without them the skipped bytes would be left uninitialised by
    // resize().
    if (at > m_bytes->size())
        m_bytes->append(QByteArray(at - m_bytes->size(), '\0'));
    if (at + maxSize > m_bytes->size())
        m_bytes->resize(at + maxSize);
    std::memcpy(m_bytes->data() + at, data, size_t(maxSize));
    return maxSize;
}
