/*
 * Turns fetch requests into pieces of SQL text and gives the helpers that bind, step and read the
 * statements. The builder writes columns with the prefix `t.`, so the statement that takes its
 * pieces must give the entity's table that alias. whereLive() collects the values its condition
 * needs and bindValues() binds them from the first parameter on, so the condition's parameters
 * have to come before any others in the statement.
 */
#include "platform/store/StoreQueryBuilder.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/SetAsideRows.h"

#include <QUuid>

namespace StoreSql {

QString joinColumns(const QStringList &columns) {
    return columns.join(QStringLiteral(", "));
}

QString marks(qsizetype count) {
    QStringList list;
    for (qsizetype i = 0; i < count; ++i)
        list << QStringLiteral("?");
    return list.join(QLatin1Char(','));
}

// Parameters count from 1: two values take 1 and 2 and the result is 3, while an empty list gives
// 1.
int bindValues(SqliteStatement &statement, const SqlBinds &binds) {
    int index = 1;
    for (const auto &bind : binds)
        AttributeCodec::bind(statement, index++, bind.first, bind.second);
    return index;
}

// Rows handed over before a failed step are not taken back, so a caller that gets an error must
// treat what it gathered as incomplete.
std::optional<StoreError> forEachRow(SqliteStatement &statement, const QString &operation,
                                     const std::function<void()> &row) {
    for (;;) {
        const auto step = statement.step();
        if (step == SqliteStatement::StepResult::Done)
            return std::nullopt;
        if (step == SqliteStatement::StepResult::Error)
            return statement.error(operation);
        row();
    }
}

QString idColumn(const EntityDescription &entity) {
    const int idAttribute = entity.attributeIndex(QStringLiteral("id"));
    return idAttribute >= 0 ? entity.attributes[idAttribute].column : QStringLiteral("NULL");
}

// Has three outcomes: an error, an empty optional for a key with no row, or the entry. An entity
// without an id attribute selects a literal NULL, so its row still shows that the key exists.
StoreResult<std::optional<ModelChanges::Entry>> readEntry(SqliteDatabase &db, const Schema &schema,
                                                          int entity, qint64 key) {
    const EntityDescription &description = schema.entities[entity];
    const int idAttribute = description.attributeIndex(QStringLiteral("id"));
    std::optional<StoreError> error;
    SqliteStatement *statement = db.cached(
        QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?").arg(idColumn(description), description.table),
        &error);
    if (!statement)
        return *error;
    SqliteStatementScope scope(statement);
    statement->bindInt64(1, key);
    const SqliteStatement::StepResult step = statement->step();
    if (step == SqliteStatement::StepResult::Error)
        return statement->error(QStringLiteral("read %1").arg(description.name));
    if (step != SqliteStatement::StepResult::Row)
        return std::optional<ModelChanges::Entry>();
    ModelChanges::Entry entry{entity, key, {}};
    if (idAttribute >= 0) {
        const QVariant id = AttributeCodec::read(*statement, 0, description.attributes[idAttribute].type);
        entry.id = id.isNull() ? QUuid() : id.toUuid();
    }
    return std::optional<ModelChanges::Entry>(entry);
}

} // namespace StoreSql

StoreQueryBuilder::StoreQueryBuilder(const Schema &schema, SetAsideRows &setAside)
    : m_schema(schema)
    , m_setAside(setAside) {}

QVector<int> StoreQueryBuilder::columnsToFetch(const FetchRequest &request) const {
    const EntityDescription &entity = m_schema.entities[request.entity];
    QVector<int> columns;
    if (request.propertiesToFetch) {
        // A repeated attribute is kept once, at its first place: 3, 1, 3 gives 3, 1. An empty
        // list, unlike an absent one, loads no attributes.
        for (int attribute : *request.propertiesToFetch) {
            if (entity.attributes[attribute].type != AttributeType::Binary && !columns.contains(attribute))
                columns.append(attribute);
        }
    } else {
        for (int i = 0; i < entity.attributes.size(); ++i) {
            if (entity.attributes[i].type != AttributeType::Binary)
                columns.append(i);
        }
    }
    return columns;
}

// Results are read by position: with two columns, the key is at 0, the attributes at 1 and 2, and
// the binary lengths from 3 on, in schema order. A reference that is null or leads to no row gives
// NULL as its length.
QString StoreQueryBuilder::selectList(int entityIndex, const QVector<int> &columns) const {
    const EntityDescription &entity = m_schema.entities[entityIndex];
    QStringList list{QStringLiteral("t.Z_PK")};
    for (int attribute : columns)
        list << QStringLiteral("t.") + entity.attributes[attribute].column;
    for (const AttributeDescription &attribute : entity.attributes) {
        if (attribute.type == AttributeType::Binary)
            list << QStringLiteral("(SELECT ZLENGTH FROM %1 WHERE Z_PK = t.%2)")
                        .arg(StoreTables::binaryData, attribute.column);
    }
    return StoreSql::joinColumns(list);
}

QString StoreQueryBuilder::whereLive(int entity, const Predicate &predicate, SqlBinds &binds) {
    const EntityDescription &description = m_schema.entities[entity];
    const QString where = predicate.toSql(description, binds);
    // Most of the time nothing is set aside, and the plain condition lets every index serve as before.
    if (!m_setAside.hasRows(entity))
        return where;
    // The parentheses keep an OR inside the predicate from escaping the exclusion, since AND binds
    // tighter. The added part has no parameter, so `binds` still matches the text.
    return QStringLiteral("(%1) AND t.Z_PK NOT IN (SELECT Z_PK FROM %2)")
        .arg(where, description.setAsideTable());
}

QStringList StoreQueryBuilder::sortOrder(int entityIndex, const QVector<SortDescriptor> &sortBy) const {
    const EntityDescription &entity = m_schema.entities[entityIndex];
    QStringList order;
    for (const SortDescriptor &descriptor : sortBy) {
        order << QStringLiteral("t.%1 %2").arg(entity.attributes[descriptor.attribute].column,
                                               descriptor.ascending ? QStringLiteral("ASC")
                                                                    : QStringLiteral("DESC"));
    }
    return order;
}
