/*
 * Looks up a single value by row key in a store opened read-only. read and readLive check the
 * indexes they are given, build the SQL and pass it to readFirst, which borrows a connection, runs
 * the statement and gives the connection back. Names come from the schema and the key is bound, so
 * the SQL text repeats and a cached statement can serve many keys. The mutex guards just the idle
 * pool, so reads on different threads can run side by side.
 */
#include "platform/store/BinaryValueReader.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/StoreLogging.h"

BinaryValueReader::BinaryValueReader(QString path, std::shared_ptr<const Schema> schema)
    : m_path(std::move(path))
    , m_schema(std::move(schema)) {}

BinaryValueReader::~BinaryValueReader() = default;

// The lock is released before a new connection is opened, so a slow open holds up no other thread.
// The pool can grow to as many connections as there were reads at once.
std::unique_ptr<SqliteDatabase> BinaryValueReader::takeConnection() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<SqliteDatabase> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return connection;
        }
    }
    auto connection = std::make_unique<SqliteDatabase>();
    std::optional<StoreError> error = connection->open(m_path, SqliteDatabase::OpenMode::ReadOnly);
    // A checkpoint of the writing connections can hold the store for a moment.
    if (!error)
        error = connection->executeScript(QStringLiteral("PRAGMA busy_timeout = 2000;"));
    if (error) {
        qCWarning(lcStore).noquote() << "Could not open the store for reading data:" << error->description();
        return nullptr;
    }
    return connection;
}

void BinaryValueReader::giveBack(std::unique_ptr<SqliteDatabase> connection) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(connection));
}

std::optional<QByteArray> BinaryValueReader::read(int entity, int attribute, qint64 key) {
    if (entity < 0 || entity >= m_schema->entities.size())
        return std::nullopt;
    const EntityDescription &description = m_schema->entities[entity];
    if (attribute < 0 || attribute >= description.attributes.size() ||
        description.attributes[attribute].type != AttributeType::Binary)
        return std::nullopt;
    // The row's column holds the key of a row in the binary table. The inner join gives no row
    // when either row is absent or the column is NULL, so these cases all end as nothing.
    const QString sql =
        QStringLiteral("SELECT b.ZBYTES FROM %1 AS t JOIN %2 AS b ON b.Z_PK = t.%3 WHERE t.Z_PK = ?1")
            .arg(description.table, StoreTables::binaryData, description.attributes[attribute].column);
    return readFirst(sql, key, "Could not read data:");
}

std::optional<QByteArray> BinaryValueReader::readLive(int entity, int attribute, qint64 key, int unlessSet) {
    if (entity < 0 || entity >= m_schema->entities.size())
        return std::nullopt;
    const EntityDescription &description = m_schema->entities[entity];
    // A negative unlessSet passes, since it stands for no condition.
    if (attribute < 0 || attribute >= description.attributes.size() ||
        unlessSet >= description.attributes.size())
        return std::nullopt;
    const AttributeDescription &read = description.attributes[attribute];
    if (read.type != AttributeType::String && read.type != AttributeType::Binary)
        return std::nullopt;
    // A binary value lives in a table of its own, which the row names.
    QString sql =
        read.type == AttributeType::Binary
            ? QStringLiteral("SELECT b.ZBYTES FROM %1 AS t JOIN %2 AS b ON b.Z_PK = t.%3 WHERE t.Z_PK = ?1")
                  .arg(description.table, StoreTables::binaryData, read.column)
            : QStringLiteral("SELECT t.%1 FROM %2 AS t WHERE t.Z_PK = ?1 AND t.%1 IS NOT NULL")
                  .arg(read.column, description.table);
    // Kept in the same statement as the value, so both are judged on one snapshot; with a separate
    // query the row could be set aside in between. ?1 appears twice but is bound once.
    sql +=
        QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 WHERE Z_PK = ?1)").arg(description.setAsideTable());
    if (unlessSet >= 0)
        sql += QStringLiteral(" AND t.%1 IS NULL").arg(description.attributes[unlessSet].column);
    return readFirst(sql, key, "Could not read a stored value:");
}

std::optional<QByteArray> BinaryValueReader::readFirst(const QString &sql, qint64 key, const char *failure) {
    std::unique_ptr<SqliteDatabase> connection = takeConnection();
    if (!connection)
        return std::nullopt;
    std::optional<StoreError> error;
    std::optional<QByteArray> bytes;
    if (SqliteStatement *statement = connection->cached(sql, &error)) {
        // This scope closes before giveBack, so the statement is finished with before another
        // thread can borrow the connection.
        SqliteStatementScope scope(statement);
        statement->bindInt64(1, key);
        if (statement->step() == SqliteStatement::StepResult::Row)
            bytes = statement->columnBlob(0);
    } else {
        qCWarning(lcStore).noquote() << failure << error->description();
    }
    giveBack(std::move(connection));
    return bytes;
}
