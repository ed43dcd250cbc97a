#pragma once

#include "platform/sqlite/StoreError.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/ModelChanges.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreResult.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

class SetAsideRows;
class SqliteDatabase;
class SqliteStatement;

// A predicate's values to bind, in the order of its parameters.
using SqlBinds = QVector<QPair<AttributeType, QVariant>>;

// Small pieces every query of a context is made of.
namespace StoreSql {

// Keys bound per statement of a look-up by key, well under SQLite's limit on parameters.
constexpr int maxBoundVariables = 500;

QString joinColumns(const QStringList &columns);
// "?, ?, …": count parameters.
QString marks(qsizetype count);
// Binds a predicate's values from the first parameter on; the index of the next parameter.
int bindValues(SqliteStatement &statement, const SqlBinds &binds);
// Steps through the statement's rows and hands each to `row`; the error of a failed step.
std::optional<StoreError> forEachRow(SqliteStatement &statement, const QString &operation,
                                     const std::function<void()> &row);
// The id column of an entity, or NULL for one without.
QString idColumn(const EntityDescription &entity);
// The announcement entry of a stored row, read from the store: nothing when the row is gone.
StoreResult<std::optional<ModelChanges::Entry>> readEntry(SqliteDatabase &db, const Schema &schema,
                                                          int entity, qint64 key);

} // namespace StoreSql

// Builds the SQL of a context's fetches: what to select, the condition that leaves out the rows
// set aside, and the order.
class StoreQueryBuilder {
public:
    StoreQueryBuilder(const Schema &schema, SetAsideRows &setAside);

    // The attributes a fetch loads at once: those asked for, or all, never binary ones.
    QVector<int> columnsToFetch(const FetchRequest &request) const;
    // The key, the given attributes, then the byte count of every binary attribute.
    QString selectList(int entity, const QVector<int> &columns) const;
    // The predicate's condition, leaving out the rows set aside.
    QString whereLive(int entity, const Predicate &predicate, SqlBinds &binds);
    // "t.column ASC, …" for the sort descriptors.
    QStringList sortOrder(int entity, const QVector<SortDescriptor> &sortBy) const;

private:
    const Schema &m_schema;
    SetAsideRows &m_setAside;
};
