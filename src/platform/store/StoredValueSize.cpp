/*
 * Opens one read-only blob handle when first asked and moves it from row to row after that. A
 * failed move or open drops the handle, so that the next call starts with a fresh one.
 */
#include "platform/store/StoredValueSize.h"

#include <sqlite3.h>

#include <utility>

StoredValueSize::StoredValueSize(sqlite3 *db, QByteArray table, QByteArray column)
    : m_db(db)
    , m_table(std::move(table))
    , m_column(std::move(column)) {}

StoredValueSize::~StoredValueSize() {
    sqlite3_blob_close(m_blob);
}

std::optional<qint64> StoredValueSize::of(qint64 row) {
    int rc = SQLITE_ERROR;
    if (m_blob) {
        rc = sqlite3_blob_reopen(m_blob, row);
        if (rc != SQLITE_OK) {
            // A handle that failed to move is of no use any more.
            sqlite3_blob_close(m_blob);
            m_blob = nullptr;
        }
    }
    // Reached on first use and also after a failed move, so the same row gets a second try on a
    // new handle.
    if (!m_blob)
        rc = sqlite3_blob_open(m_db, "main", m_table.constData(), m_column.constData(), row, 0, &m_blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
        return std::nullopt;
    }
    return sqlite3_blob_bytes(m_blob);
}
