/*
 * Answers size requests from a hash and calls the reader only for a path it does not hold yet.
 */
#include "dashboard/FileSizeCache.h"

#include "model/ByteCount.h"

FileSizeCache::FileSizeCache(Reader reader)
    : m_reader(reader ? std::move(reader)
                      : Reader([](const QString &path) { return fileSizeOnDisk(path); })) {}

std::optional<qint64> FileSizeCache::size(const QString &path) {
    const auto found = m_sizes.constFind(path);
    if (found != m_sizes.constEnd())
        return *found;
    const std::optional<qint64> measured = m_reader(path);
    // A failed read is stored too, so an unreadable path is not tried again until clear().
    m_sizes.insert(path, measured);
    return measured;
}

void FileSizeCache::clear() {
    m_sizes.clear();
}
