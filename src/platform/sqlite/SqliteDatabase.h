#pragma once

#include "platform/store/StoreError.h"

#include <QHash>
#include <QString>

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

    std::optional<StoreError> open(const QString &path, OpenMode mode);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const { return m_mode == OpenMode::ReadOnly; }
    QString path() const { return m_path; }

    // Runs statements that bind nothing (schema set-up, pragmas); never pass outside input here.
    std::optional<StoreError> executeScript(const QString &sql);

    // A prepared statement cached by its text; reset and with cleared bindings.
    SqliteStatement *cached(const QString &sql, std::optional<StoreError> *error = nullptr);

    qint64 lastInsertRowId() const;
    int changes() const;
    StoreError lastError(const QString &context = QString()) const;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
    OpenMode m_mode = OpenMode::ReadWriteCreate;
    QString m_path;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_cache;
};
