#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// The size of the file at a path (its size, else its allocated size; nothing when it cannot be
// read), remembered so that ordering by size reads each path's metadata once. The owner clears it
// when the history changes, so a file replaced on disk is measured again on the next change.
class FileSizeCache {
public:
    using Reader = std::function<std::optional<qint64>(const QString &path)>;

    // Reads the file system by default.
    explicit FileSizeCache(Reader reader = {});

    std::optional<qint64> size(const QString &path);
    void clear();
    qsizetype cachedPathCount() const { return m_sizes.size(); }

private:
    Reader m_reader;
    QHash<QString, std::optional<qint64>> m_sizes;
};
