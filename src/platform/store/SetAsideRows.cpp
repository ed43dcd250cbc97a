/*
 * Hides rows by noting their keys in a table beside the entity's own, and brings them back by
 * deleting those keys; the rows themselves are not changed. write() raises the entity's shared
 * flag before it touches the table, and hasRows() lowers it after finding the table empty. While
 * the flag is down, hasRows() answers without a query, so raising it first is what keeps other
 * connections from missing rows. keys() reads the table without regard to the flag.
 */
#include "platform/store/SetAsideRows.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "platform/store/Schema.h"
#include "platform/store/SetAsideState.h"
#include "platform/store/StoreQueryBuilder.h"

#include <algorithm>

SetAsideRows::SetAsideRows(const Schema &schema, SqliteDatabase &db, std::shared_ptr<SetAsideState> state)
    : m_schema(schema)
    , m_db(db)
    , m_state(std::move(state)) {}

bool SetAsideRows::hasRows(int entity) {
    // Read before the query: if another thread sets rows aside between the two, the flag has
    // changed by the time of clearIfUnchanged(), and it stays up.
    const quint64 flag = m_state->read(entity);
    if (!SetAsideState::maySetAside(flag))
        return false;
    SqliteStatement *statement = m_db.cached(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(m_schema.entities[entity].setAsideTable()));
    bool found = false;
    if (statement) { // else a store opened read-only before it had the table
        SqliteStatementScope scope(statement);
        // An error counts as rows set aside: the fuller condition is always right.
        found = statement->step() != SqliteStatement::StepResult::Row || statement->columnInt64(0) != 0;
    }
    if (!found)
        m_state->clearIfUnchanged(entity, flag);
    return found;
}

StoreResult<QVector<ModelChanges::Entry>> SetAsideRows::write(int entity, const QVector<qint64> &keys,
                                                              bool aside) {
    const EntityDescription &description = m_schema.entities[entity];
    // Raised even if the write then fails or changes nothing; that costs a query in a later
    // hasRows(), which can lower it again.
    if (aside)
        m_state->noteSetAside(entity); // before any other connection may see the rows aside
    SqliteTransaction transaction(m_db);
    if (transaction.beginError())
        return *transaction.beginError();
    std::optional<StoreError> error;
    // Only rows that exist are set aside, and only rows set aside are put back: each statement
    // changes one row or none, which tells whether the row's change is announced.
    SqliteStatement *change = m_db.cached(
        aside ? QStringLiteral("INSERT OR IGNORE INTO %1 (Z_PK) SELECT Z_PK FROM %2 WHERE Z_PK = ?")
                    .arg(description.setAsideTable(), description.table)
              : QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(description.setAsideTable()),
        &error);
    if (!change)
        return *error;
    // Keys [9, 4, 9] become [4, 9], which puts the entries in key order and handles each row once.
    QVector<qint64> ordered = keys;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    QVector<ModelChanges::Entry> entries;
    entries.reserve(ordered.size());
    for (qint64 key : std::as_const(ordered)) {
        {
            SqliteStatementScope scope(change);
            change->bindInt64(1, key);
            if (auto e = change->execute())
                return *e;
        }
        if (m_db.changes() != 1)
            continue;
        auto entry = StoreSql::readEntry(m_db, m_schema, entity, key);
        if (!entry)
            return entry.error();
        // When no entry could be read for the row, one with just the entity and key is reported,
        // so the change is still announced.
        entries.append(entry->value_or(ModelChanges::Entry{entity, key, {}}));
    }
    if (auto e = transaction.commit())
        return *e;
    return entries;
}

// Given keys are looked up one at a time and repeats are kept: with 3 and 7 set aside, [7, 5, 7,
// 3] gives [7, 7, 3]. An error returns no partial list.
StoreResult<QVector<qint64>> SetAsideRows::keys(int entity, const std::optional<QVector<qint64>> &among) {
    const QString table = m_schema.entities[entity].setAsideTable();
    SqliteStatement *statement =
        m_db.cached(among ? QStringLiteral("SELECT Z_PK FROM %1 WHERE Z_PK = ?").arg(table)
                          : QStringLiteral("SELECT Z_PK FROM %1 ORDER BY Z_PK").arg(table));
    if (!statement)
        return QVector<qint64>(); // a store opened read-only before it had the table
    QVector<qint64> keys;
    auto readAll = [&]() -> std::optional<StoreError> {
        return StoreSql::forEachRow(*statement, QStringLiteral("read rows set aside"),
                                    [&] { keys.append(statement->columnInt64(0)); });
    };
    if (!among) {
        SqliteStatementScope scope(statement);
        if (auto error = readAll())
            return *error;
        return keys;
    }
    for (qint64 key : *among) {
        statement->reset();
        SqliteStatementScope scope(statement);
        statement->bindInt64(1, key);
        if (auto error = readAll())
            return *error;
    }
    return keys;
}
