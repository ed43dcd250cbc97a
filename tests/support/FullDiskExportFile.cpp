/*
 * Counts the room down as writes succeed, and at the first write that does not fit swaps the
 * target under the open descriptor, once and for good.
 */
#include "support/FullDiskExportFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

FullDiskExportFile::FullDiskExportFile(const QString &path, qint64 room)
    : ExportTempFile(path)
    , m_room(room) {}

qint64 FullDiskExportFile::writeData(const char *data, qint64 length) {
    if (m_full || length <= m_room) {
        const qint64 written = ExportTempFile::writeData(data, length);
        if (!m_full && written > 0)
            m_room -= written;
        return written;
    }
    m_full = true;
    // With room for 10, a write of 15 stores at most 10 bytes and returns that count; with room
    // for 0 it goes straight to the full device.
    const qint64 fitting = m_room > 0 ? ExportTempFile::writeData(data, m_room) : 0;
    // The file's descriptor now leads to a device that is always full.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // dup2 keeps the descriptor's number, so the base class goes on writing through the same
    // handle.
    if (full < 0 || ::dup2(full, handle()) < 0) {
        if (full >= 0)
            ::close(full);
        setErrorString(qt_error_string(ENOSPC));
        return -1;
    }
    ::close(full);
    return fitting > 0 ? fitting : ExportTempFile::writeData(data, length);
}
