#pragma once

#include "platform/sqlite/StoreError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3_stmt;
class SqliteDatabase;

// One prepared statement. Values are only ever bound, never formatted into the SQL text.
class SqliteStatement {
public:
    enum class StepResult { Row, Done, Error };

    SqliteStatement(SqliteDatabase &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    const std::optional<StoreError> &prepareError() const { return m_prepareError; }

    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString &value);
    // Text already in UTF-8: its bytes are bound as they are, shared and not copied.
    void bindUtf8Text(int index, const QByteArray &utf8);
    void bindBlob(int index, const QByteArray &value);
    // Binds a copy of a column's value of another statement (of any connection) as it is: text,
    // blob, number or NULL.
    void bindColumnOf(int index, const SqliteStatement &other, int column);

    StepResult step();
    // Steps to the end; for statements that return no rows.
    std::optional<StoreError> execute();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    // The column's value is text.
    bool isText(int column) const;
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    QByteArray columnBlob(int column) const;
    // The bytes without a copy; valid until the next step, reset or read of the column.
    QByteArrayView columnBlobView(int column) const;

    StoreError error(const QString &context = QString()) const;

private:
    SqliteDatabase &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::optional<StoreError> m_prepareError;
    QString m_sql;
    // The bytes of bound texts and blobs, bound without a copy and held until reset().
    QList<QByteArray> m_boundValues;
};

// Resets a cached statement when the scope ends, so it never holds a read lock open.
class SqliteStatementScope {
public:
    explicit SqliteStatementScope(SqliteStatement *statement)
        : m_statement(statement) {}
    ~SqliteStatementScope() {
        if (m_statement)
            m_statement->reset();
    }
    SqliteStatementScope(const SqliteStatementScope &) = delete;
    SqliteStatementScope &operator=(const SqliteStatementScope &) = delete;

private:
    SqliteStatement *m_statement;
};
