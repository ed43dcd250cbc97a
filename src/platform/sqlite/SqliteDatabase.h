#pragma once

#include "platform/sqlite/StoreError.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

struct sqlite3;
class SqliteStatement;

// Owns one SQLite connection. Statements are prepared once and cached by their text, so
// every query binds its values instead of splicing them into SQL.
class SqliteDatabase {
public:
    // ReadWrite opens an existing file only.
    enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly, Memory };

    SqliteDatabase();
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // vfs: the name of the file layer to open through (SqliteLogWriteBuffer::vfsName()); none for
    // SQLite's default.
    std::optional<StoreError> open(const QString &path, OpenMode mode, const char *vfs = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const { return m_mode == OpenMode::ReadOnly; }
    bool isFile() const { return isOpen() && m_mode != OpenMode::Memory; }
    QString path() const { return m_path; }

    // Runs statements that bind nothing (schema set-up, pragmas); never pass outside input here.
    std::optional<StoreError> executeScript(const QString &sql);

    // A prepared statement cached by its text; reset and with cleared bindings.
    SqliteStatement *cached(const QString &sql, std::optional<StoreError> *error = nullptr);

    // Bounds what the statements of this connection may cost from now on, for a file from
    // elsewhere: a statement still running past the deadline, or while SQLite's memory has grown
    // by more than `memoryGrowth` bytes since this call, is interrupted and fails with
    // SQLITE_INTERRUPT. Replaces earlier limits.
    void limitReads(std::chrono::steady_clock::time_point deadline, qint64 memoryGrowth);
    void clearReadLimits();
    // Why the last interrupted statement was interrupted: empty when no limit was reached.
    QString readLimitReached() const;
    // Ends the statement running on this connection at once; may be called from any thread. Its
    // owner sees it in isInterrupted() and stops.
    void interrupt();
    bool isInterrupted() const { return m_interrupted.load(); }

    qint64 lastInsertRowId() const;
    int changes() const;
    StoreError lastError(const QString &context = QString()) const;
    sqlite3 *handle() const { return m_db; }

private:
    static int checkLimits(void *database);

    sqlite3 *m_db = nullptr;
    struct Limits {
        std::chrono::steady_clock::time_point deadline;
        qint64 memoryStart = 0;
        qint64 memoryGrowth = 0;
        QString reached;
    };
    std::optional<Limits> m_limits;
    std::atomic<bool> m_interrupted{false};
    OpenMode m_mode = OpenMode::ReadWriteCreate;
    QString m_path;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_cache;
};
