/*
 * Reads this process's memory figures from Linux's /proc/self; a figure that cannot be read comes
 * back as 0.
 */
#include "support/ProcessMemory.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace ProcessMemory {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, not bytes: 2000 pages of 4096 bytes give 8192000.
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

bool resetPeakResidentBytes() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs sets the peak back to the current resident size.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is in kB after padding, so "VmHWM:  2048 kB" gives 2097152.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

} // namespace ProcessMemory
