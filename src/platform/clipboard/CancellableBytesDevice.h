#pragma once

#include <QByteArray>
#include <QIODevice>

#include <atomic>

// Bytes in memory read or written through a device that fails every read and write once
// `cancelled` is set, so that an image reader or writer working through it gives up within one
// strip or row, however large the picture. Deliberately not a QBuffer: image plugins map a
// buffer's bytes directly, which no flag could interrupt.
class CancellableBytesDevice : public QIODevice {
public:
    // Reads `bytes` (shared, not copied), or writes into `bytes` when opened for writing.
    CancellableBytesDevice(QByteArray *bytes, const std::atomic<bool> &cancelled);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes->size(); }
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray *m_bytes;
    const std::atomic<bool> &m_cancelled;
};
