#include "platform/store/StoreSession.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Schema.h"

std::unique_ptr<StoreSession> StoreSession::begin(const StoreConnectionSource &source, Mode mode,
                                                  StoreError *error) {
    StoreError ignored;
    if (!error)
        error = &ignored;
    if (!source.canConnect()) {
        *error =
            StoreError::make(StoreError::Kind::Io,
                             QStringLiteral("The history store is not a file another connection can open"));
        return nullptr;
    }
    std::shared_ptr<SqliteDatabase> db = source.open(error);
    if (!db)
        return nullptr;
    std::optional<StoreError> failed;
    if (mode == Mode::Write) {
        failed = db->executeScript(QStringLiteral("PRAGMA busy_timeout = %1").arg(writeLockWaitMs));
        if (!failed)
            failed = db->executeScript(QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        // A read transaction takes its snapshot at its first read: read at once, so that the
        // session sees the store as it is now.
        failed = db->executeScript(
            QStringLiteral("BEGIN DEFERRED; SELECT count(*) FROM %1").arg(StoreTables::metadata));
    }
    if (failed) {
        *error = *failed;
        return nullptr;
    }
    std::unique_ptr<StoreSession> session(new StoreSession);
    session->m_mode = mode;
    session->m_db = db;
    session->m_context = std::make_unique<ModelContext>(source.schema, db, nullptr, source.setAside);
    session->m_context->setAutosaveEnabled(false);
    session->m_open = true;
    return session;
}

StoreSession::~StoreSession() {
    rollback();
    // The context goes before its connection, on this thread.
    m_context.reset();
    m_db.reset();
}

std::optional<StoreError> StoreSession::commit() {
    if (!m_open)
        return StoreError::make(StoreError::Kind::Sqlite, QStringLiteral("No transaction to commit"));
    if (auto error = m_db->executeScript(QStringLiteral("COMMIT"))) {
        rollback();
        return error;
    }
    m_open = false;
    return std::nullopt;
}

void StoreSession::rollback() {
    if (!m_open)
        return;
    m_open = false;
    m_db->executeScript(QStringLiteral("ROLLBACK"));
}
