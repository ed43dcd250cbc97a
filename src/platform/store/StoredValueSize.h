#pragma once

#include <QByteArray>

#include <optional>

struct sqlite3;
struct sqlite3_blob;

// The size of a text or blob value read through an incremental-I/O handle, which finds it in the
// row's header without reading the value itself. One handle per column, moved from row to row.
class StoredValueSize {
public:
    StoredValueSize(sqlite3 *db, QByteArray table, QByteArray column);
    ~StoredValueSize();
    StoredValueSize(const StoredValueSize &) = delete;
    StoredValueSize &operator=(const StoredValueSize &) = delete;

    // The value's size in bytes; nothing when the row holds no text or blob there.
    std::optional<qint64> of(qint64 row);

private:
    sqlite3 *m_db;
    QByteArray m_table;
    QByteArray m_column;
    sqlite3_blob *m_blob = nullptr;
};
