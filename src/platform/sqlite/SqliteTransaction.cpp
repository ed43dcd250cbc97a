/*
 * Wraps a piece of work in either a real transaction or a savepoint, chosen once in the
 * constructor; m_active lets it end at most once, by commit, rollback or the destructor.
 */
#include "platform/sqlite/SqliteTransaction.h"

#include "platform/sqlite/SqliteDatabase.h"

#include <sqlite3.h>

namespace {
const QString savepointName = QStringLiteral("kestrova_nested");
} // namespace

SqliteTransaction::SqliteTransaction(SqliteDatabase &db)
    : m_db(db) {
    m_nested = db.isOpen() && sqlite3_get_autocommit(db.handle()) == 0;
    m_beginError = m_db.executeScript(m_nested ? QStringLiteral("SAVEPOINT ") + savepointName
                                               : QStringLiteral("BEGIN IMMEDIATE"));
    m_active = !m_beginError;
}

SqliteTransaction::~SqliteTransaction() {
    rollback();
}

std::optional<StoreError> SqliteTransaction::commit() {
    if (!m_active)
        return StoreError::make(StoreError::Kind::Sqlite, QStringLiteral("No transaction to commit"));
    if (auto error = m_db.executeScript(m_nested ? QStringLiteral("RELEASE ") + savepointName
                                                 : QStringLiteral("COMMIT"))) {
        // m_active is still set here, so this really rolls back, and the destructor then does
        // nothing.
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
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow.
    if (m_nested)
        m_db.executeScript(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(savepointName));
    else
        m_db.executeScript(QStringLiteral("ROLLBACK"));
}
