/*
 * Keeps a disk busy from a background thread that the constructor starts and stop() ends. The
 * thread writes one prepared chunk at advancing offsets and counts each completed flush. The stop
 * flag and the counter are atomics, the only state that changes on both sides while it runs.
 */
#include "support/BenchDiskLoad.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

BenchDiskLoad::BenchDiskLoad(const QString &folder, qint64 chunkBytes, qint64 ringBytes)
    : m_path(folder + QStringLiteral("/disk-load.bin"))
    , m_chunkBytes(chunkBytes)
    , m_ringBytes(ringBytes) {
    m_writer = std::thread([this] {
        const int fd =
            ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // Bytes that do not compress, in case the disk below does.
        QByteArray chunk(m_chunkBytes, Qt::Uninitialized);
        QRandomGenerator random(11);
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / sizeof(quint32));
        qint64 offset = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (::pwrite(fd, chunk.constData(), size_t(chunk.size()), offset) != chunk.size())
                break;
            if (::fdatasync(fd) != 0)
                break;
            m_flushes.fetch_add(1, std::memory_order_relaxed);
            // With the default sizes the offsets run through 256 slots: after the chunk at 63.75
            // MB the next one lands at 0 again.
            offset = (offset + m_chunkBytes) % m_ringBytes;
        }
        ::close(fd);
    });
}

BenchDiskLoad::~BenchDiskLoad() {
    stop();
}

qint64 BenchDiskLoad::stop() {
    m_stop = true;
    // Once joined, the thread is no longer joinable, so a second call, such as the destructor's,
    // only answers the count.
    if (m_writer.joinable()) {
        m_writer.join();
        QFile::remove(m_path);
    }
    return m_flushes.load();
}

QString BenchDiskLoad::description() const {
    return QStringLiteral("one thread writing %1 KB chunks, each flushed (fdatasync), over a %2 MB ring")
        .arg(m_chunkBytes / 1024)
        .arg(m_ringBytes >> 20);
}
