/*
 * Runs one SQLite connection: opening it, running scripts, handing out prepared statements and
 * turning SQLite result codes into StoreError. The handle is stored only once opening has fully
 * succeeded, and the other methods test it, so a failed open behaves like a closed store. Read
 * limits work through a progress callback that SQLite calls while a statement runs; it shares the
 * limits and the interrupt flag with the methods that set and report them.
 */
#include "platform/sqlite/SqliteDatabase.h"

#include "platform/sqlite/SqliteFile.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTextContains.h"

#include <sqlite3.h>

SqliteDatabase::SqliteDatabase() = default;

SqliteDatabase::~SqliteDatabase() {
    close();
}

std::optional<StoreError> SqliteDatabase::open(const QString &path, OpenMode mode, const char *vfs) {
    close();
    // Mode and path are recorded before the attempt, so after a failure path() still names the
    // file that was tried.
    m_mode = mode;
    m_path = path;
    // Without SQLite's own connection mutex, two threads must not use this connection at the same
    // time.
    int flags = SQLITE_OPEN_NOMUTEX;
    QByteArray name;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        name = path.toUtf8();
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        name = path.toUtf8();
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        name = path.toUtf8();
        break;
    case OpenMode::Memory:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
        name = QByteArrayLiteral(":memory:");
        break;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails: the message is copied from it
        // first, then it is closed. It is null only when none could be allocated.
        StoreError error = StoreError::sqlite(rc, db ? QString::fromUtf8(sqlite3_errmsg(db))
                                                     : QString::fromUtf8(sqlite3_errstr(rc)));
        error.message = QStringLiteral("Could not open %1: %2").arg(path, error.message);
        sqlite3_close_v2(db);
        return error;
    }
    // From here results carry the detailed code: a stale snapshot gives 517 instead of plain 5
    // (busy), and 517 & 0xFF is 5 again.
    sqlite3_extended_result_codes(db, 1);
    // Substring searches too short for the text index scan with this function.
    if (const int registered = SqliteTextContains::registerFunction(db); registered != SQLITE_OK) {
        sqlite3_close_v2(db);
        return StoreError::sqlite(registered, QStringLiteral("Could not open %1").arg(path));
    }
    // A file opened only for reading may come from elsewhere: its schema is not trusted.
    if (mode == OpenMode::ReadOnly) {
        const int hardened = SqliteFile::harden(db);
        if (hardened != SQLITE_OK) {
            sqlite3_close_v2(db);
            return StoreError::sqlite(hardened, QStringLiteral("Could not open %1 safely").arg(path));
        }
    }
    m_db = db;
    return std::nullopt;
}

void SqliteDatabase::close() {
    // The cached statements go first: sqlite3_close_v2 keeps a connection alive for as long as a
    // prepared statement on it remains.
    m_cache.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

std::optional<StoreError> SqliteDatabase::executeScript(const QString &sql) {
    if (!m_db)
        return StoreError::make(StoreError::Kind::Io, QStringLiteral("The store is not open"));
    char *message = nullptr;
    // Stops at the first failing statement; what earlier ones did stays unless the script wrapped
    // them in a transaction.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        StoreError error = StoreError::sqlite(rc, QString::fromUtf8(message ? message : sqlite3_errstr(rc)));
        sqlite3_free(message);
        return error;
    }
    return std::nullopt;
}

// The cache owns the result, which close() and open() drop. Asking for the same text again returns
// the same statement, reset, so a caller still stepping through it loses its place. A failed
// preparation is not cached and is tried again next time.
SqliteStatement *SqliteDatabase::cached(const QString &sql, std::optional<StoreError> *error) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        auto statement = std::make_shared<SqliteStatement>(*this, sql);
        if (!statement->isValid()) {
            if (error)
                *error = statement->prepareError();
            return nullptr;
        }
        it = m_cache.insert(sql, statement);
    }
    (*it)->reset();
    return it->get();
}

void SqliteDatabase::limitReads(std::chrono::steady_clock::time_point deadline, qint64 memoryGrowth) {
    if (!m_db)
        return;
    // The memory count covers SQLite in the whole process, so other connections add to the growth.
    // With 10 MB in use now and 64 MB allowed, statements stop above 74 MB.
    m_limits = Limits{deadline, sqlite3_memory_used(), memoryGrowth, QString()};
    // Asked every few thousand virtual-machine steps: a statement that never ends (a recursive
    // view, a huge sort) cannot run away.
    sqlite3_progress_handler(m_db, 4096, &SqliteDatabase::checkLimits, this);
}

void SqliteDatabase::clearReadLimits() {
    m_limits.reset();
    if (m_db)
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

QString SqliteDatabase::readLimitReached() const {
    if (m_interrupted.load())
        return QStringLiteral("interrupted");
    return m_limits ? m_limits->reached : QString();
}

void SqliteDatabase::interrupt() {
    // sqlite3_interrupt reaches only statements already running; the flag stays set, so
    // checkLimits also stops later ones while limits are installed.
    m_interrupted.store(true);
    if (m_db)
        sqlite3_interrupt(m_db);
}

// A nonzero return makes SQLite abandon the running statement.
int SqliteDatabase::checkLimits(void *database) {
    auto *self = static_cast<SqliteDatabase *>(database);
    if (self->m_interrupted.load())
        return 1;
    if (!self->m_limits)
        return 0;
    Limits &limits = *self->m_limits;
    if (std::chrono::steady_clock::now() > limits.deadline) {
        limits.reached = QStringLiteral("time limit reached");
        return 1;
    }
    if (sqlite3_memory_used() - limits.memoryStart > limits.memoryGrowth) {
        limits.reached = QStringLiteral("memory limit reached");
        return 1;
    }
    return 0;
}

qint64 SqliteDatabase::lastInsertRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int SqliteDatabase::changes() const {
    return m_db ? sqlite3_changes(m_db) : 0;
}

StoreError SqliteDatabase::lastError(const QString &context) const {
    if (!m_db)
        return StoreError::make(StoreError::Kind::Io, QStringLiteral("The store is not open"));
    // SQLite keeps only the latest call's error, so ask before using the connection again.
    QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    return StoreError::sqlite(sqlite3_extended_errcode(m_db), message);
}
