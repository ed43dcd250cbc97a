#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The size text of a byte count, as the platform's file-style byte-count formatter writes it:
// decimal units, "Zero KB", "1 byte", "999 bytes", "1 KB", "1.5 MB", "2.35 GB".
QString formattedByteCount(qint64 byteCount);

// Size of the file at a path: its size, else its allocated size; nothing when it cannot be read.
std::optional<qint64> fileSizeOnDisk(const QString &path);

// What text.toUtf8().size() gives, without making the copy: a lone surrogate counts as U+FFFD.
qint64 utf8ByteCount(QStringView text);
