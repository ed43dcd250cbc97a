#pragma once

#include <QVariant>
#include <QVector>

// One value a fetch of values reads per row: an attribute's value; its stored form, cheaper to read
// and enough to compare or group (a date as seconds since 2001-01-01, a double); or its size in
// bytes (the UTF-8 byte count of a text, the byte count of a binary value; null when absent).
struct FetchedColumn {
    enum class Kind { Value, Stored, ByteLength };
    int attribute = -1;
    Kind kind = Kind::Value;
};

// Rows read without making objects: each row's key and its values, row after row.
struct FetchedValues {
    QVector<qint64> keys;
    QVector<QVariant> values; // keys.size() × columnCount, row-major
    int columnCount = 0;

    qsizetype size() const { return keys.size(); }
    const QVariant &value(qsizetype row, int column) const { return values[row * columnCount + column]; }
};
