/*
 * Wraps one prepared SQLite statement from preparing to finalizing. A failed preparation is kept
 * as an error for the caller to look at and leaves the handle null. In use, values are bound,
 * step() or execute() runs the statement, columns are read while a row is current, and reset()
 * makes it ready for new values. Bound texts and blobs are held in m_boundValues, as SQLite is
 * given only pointers to them.
 */
#include "platform/sqlite/SqliteStatement.h"

#include "platform/sqlite/SqliteDatabase.h"

#include <sqlite3.h>

// Throws nothing when preparing fails, so isValid() or prepareError() has to be asked before the
// statement is used.
SqliteStatement::SqliteStatement(SqliteDatabase &db, const QString &sql)
    : m_db(db)
    , m_sql(sql) {
    if (!db.handle()) {
        m_prepareError = StoreError::make(StoreError::Kind::Io, QStringLiteral("The store is not open"));
        return;
    }
    const QByteArray text = sql.toUtf8();
    // The persistent flag tells SQLite that the statement will be kept and reused for long.
    const int rc = sqlite3_prepare_v3(db.handle(), text.constData(), int(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_prepareError = db.lastError(QStringLiteral("prepare"));
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    // Does nothing for a null handle. The bound bytes are members and so outlive this call.
    sqlite3_finalize(m_stmt);
}

// Parameters are numbered from 1 in all the bind methods, while the column methods count from 0.
void SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
}

void SqliteStatement::bindInt64(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bindDouble(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
}

void SqliteStatement::bindText(int index, const QString &value) {
    // The statement keeps the bytes until it is reset, so SQLite need not copy them again.
    m_boundValues.append(value.toUtf8());
    // Later appends may move the QByteArray objects in the list but not the bytes they own, so
    // pointers bound earlier stay good. Binding the same index twice holds both values until the
    // reset.
    const QByteArray &utf8 = m_boundValues.constLast();
    sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC,
                        SQLITE_UTF8);
}

void SqliteStatement::bindUtf8Text(int index, const QByteArray &utf8) {
    // An empty QByteArray may have a null data pointer, which SQLite would store as NULL.
    static const char empty = 0;
    // A pointer to a static byte with length 0 binds an empty text, which stays distinct from
    // NULL.
    const char *data = &empty;
    if (!utf8.isEmpty()) {
        m_boundValues.append(utf8);
        data = m_boundValues.constLast().constData();
    }
    sqlite3_bind_text64(m_stmt, index, data, sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
}

void SqliteStatement::bindBlob(int index, const QByteArray &value) {
    // An empty QByteArray may have a null data pointer, which SQLite would store as NULL.
    static const char empty = 0;
    const char *data = &empty;
    if (!value.isEmpty()) {
        // Shares the caller's bytes until the statement is reset instead of copying them.
        m_boundValues.append(value);
        data = m_boundValues.constLast().constData();
    }
    sqlite3_bind_blob64(m_stmt, index, data, sqlite3_uint64(value.size()), SQLITE_STATIC);
}

// The other statement must be standing on a row. SQLite copies the value, so nothing is added to
// m_boundValues and the other may step on at once.
void SqliteStatement::bindColumnOf(int index, const SqliteStatement &other, int column) {
    sqlite3_bind_value(m_stmt, index, sqlite3_column_value(other.m_stmt, column));
}

SqliteStatement::StepResult SqliteStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return StepResult::Row;
    if (rc == SQLITE_DONE)
        return StepResult::Done;
    return StepResult::Error;
}

// Rows are stepped over and dropped. The statement is not reset here, so that remains with the
// caller.
std::optional<StoreError> SqliteStatement::execute() {
    for (;;) {
        switch (step()) {
        case StepResult::Row:
            continue;
        case StepResult::Done:
            return std::nullopt;
        case StepResult::Error:
            return error();
        }
    }
}

// The order matters: the run ends, then SQLite lets go of its pointers, and only then are the
// bytes behind them released.
void SqliteStatement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_boundValues.clear();
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

// Ask for the type before reading the value in another form, as SQLite leaves it undefined after a
// conversion.
bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool SqliteStatement::isText(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_TEXT;
}

qint64 SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

// The text is fetched before its size, since fetching may convert the value and the size must be
// that of the UTF-8 form. NULL comes back as an empty string that is not null, so isNull() is
// needed to tell them apart.
QString SqliteStatement::columnText(int column) const {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? QString::fromUtf8(text, size) : QString(QLatin1String(""));
}

QByteArray SqliteStatement::columnBlob(int column) const {
    // SQLite gives a null pointer for a blob of length zero as well as for NULL, and both become
    // an empty array that is not null.
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray("");
}

QByteArrayView SqliteStatement::columnBlobView(int column) const {
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    // Here NULL and an empty blob both give a null view, unlike in columnBlob().
    return data ? QByteArrayView(static_cast<const char *>(data), size) : QByteArrayView();
}

StoreError SqliteStatement::error(const QString &context) const {
    StoreError e = m_db.lastError(context);
    // Without a context, the first 120 characters of the SQL are added to show which statement
    // failed.
    if (context.isEmpty())
        e.message += QStringLiteral(" [") + m_sql.left(120) + QStringLiteral("]");
    return e;
}
