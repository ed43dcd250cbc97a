#include "platform/sqlite/SqliteTransaction.h"

#include "platform/sqlite/SqliteDatabase.h"

SqliteTransaction::SqliteTransaction(SqliteDatabase &db)
    : m_db(db) {
    m_beginError = m_db.executeScript(QStringLiteral("BEGIN IMMEDIATE"));
    m_active = !m_beginError;
}

SqliteTransaction::~SqliteTransaction() {
    rollback();
}

std::optional<StoreError> SqliteTransaction::commit() {
    if (!m_active)
        return StoreError::make(StoreError::Kind::Sqlite, QStringLiteral("No transaction to commit"));
    if (auto error = m_db.executeScript(QStringLiteral("COMMIT"))) {
        rollback();
        return error;
    }
    m_active = false;
    return std::nullopt;
}

void SqliteTransaction::rollback() {
    if (!m_active)
        return;
    m_active = false;
    m_db.executeScript(QStringLiteral("ROLLBACK"));
}
