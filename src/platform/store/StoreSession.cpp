#include "platform/store/StoreSession.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContext.h"
#include "platform/store/Schema.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

std::unique_ptr<StoreSession> StoreSession::begin(const StoreConnectionSource &source, Mode mode,
                                                  StoreError *error) {
    return begin(source, mode, error, Tuning());
}

std::unique_ptr<StoreSession> StoreSession::begin(const StoreConnectionSource &source, Mode mode,
                                                  StoreError *error, const Tuning &tuning) {
    StoreError ignored;
    if (!error)
        error = &ignored;
    if (!source.canConnect()) {
        *error =
            StoreError::make(StoreError::Kind::Io,
                             QStringLiteral("The history store is not a file another connection can open"));
        return nullptr;
    }
    const bool gather = tuning.gatherLogWrites && mode == Mode::Write && source.openGatheringLogWrites;
    std::shared_ptr<SqliteDatabase> db = gather ? source.openGatheringLogWrites(error) : source.open(error);
    if (!db)
        return nullptr;
    // Fixed text: none of it comes from outside.
    QStringList setUp;
    if (!tuning.overwriteDeletedContent)
        setUp << QStringLiteral("PRAGMA secure_delete = OFF");
    if (!tuning.foreignKeys)
        setUp << QStringLiteral("PRAGMA foreign_keys = OFF");
    if (tuning.cacheKiB > 0)
        setUp << QStringLiteral("PRAGMA cache_size = -%1").arg(tuning.cacheKiB);
    if (!tuning.checkpointAtCommit)
        setUp << QStringLiteral("PRAGMA wal_autocheckpoint = 0");
    if (mode == Mode::Write) {
        setUp << QStringLiteral("PRAGMA busy_timeout = %1").arg(writeLockWaitMs)
              << QStringLiteral("BEGIN IMMEDIATE");
    } else {
        // A read transaction takes its snapshot at its first read: read at once, so that the
        // session sees the store as it is now.
        setUp << QStringLiteral("BEGIN DEFERRED")
              << QStringLiteral("SELECT count(*) FROM %1").arg(StoreTables::metadata);
    }
    const std::optional<StoreError> failed = db->executeScript(setUp.join(QStringLiteral("; ")));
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
    if (m_logFile >= 0)
        ::close(m_logFile);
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

void StoreSession::startWritingBack() {
#ifdef __linux__
    // A descriptor of our own: SQLite keeps no locks on the log file itself, so closing it
    // disturbs nothing.
    if (m_logFile < 0)
        m_logFile = ::open(QFile::encodeName(m_db->path() + QStringLiteral("-wal")).constData(),
                           O_RDONLY | O_CLOEXEC);
    if (m_logFile >= 0)
        ::sync_file_range(m_logFile, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::optional<StoreError> StoreSession::setCacheKiB(int kib) {
    // A number, never outside input; a negative size is in KiB.
    return m_db->executeScript(QStringLiteral("PRAGMA cache_size = -%1").arg(std::max(kib, 1)));
}

void StoreSession::rollback() {
    if (!m_open)
        return;
    m_open = false;
    m_db->executeScript(QStringLiteral("ROLLBACK"));
}
