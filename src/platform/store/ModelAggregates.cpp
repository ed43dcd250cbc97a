/*
 * Runs an SQL aggregate over the rows a request's predicate matches and, where pending changes are
 * asked for, corrects the result in memory, object by object. The three counting methods each
 * describe their SQL and callbacks in a GroupedCount and hand it to countGroups, which tallies
 * rows first and objects second under the keys of groupKey. This needs an object's saved values in
 * the same form as its row gives them, or its share would be taken out of another group. The sum
 * method corrects a single total in the same way, while lowercasedSizeSums reads saved rows alone.
 */
#include "platform/store/ModelAggregates.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/ObjectLoader.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/RelationshipGraphs.h"

#include <QSet>
#include <QUuid>

using StoreSql::bindValues;
using StoreSql::forEachRow;

namespace {

// A group's values as one hashable text: each value tagged null or not, so "" and null differ.
QString groupKey(const QVector<QVariant> &values) {
    // The pair ("a", null) becomes \x02 a \0 \x01 \0. The closing \0 keeps ("ab", "c") apart from
    // ("a", "bc"). The type is not part of the key, so the values at one position must be of one
    // type in rows and objects alike.
    QString key;
    for (const QVariant &value : values) {
        if (value.isNull()) {
            key += QLatin1Char('\x01');
        } else {
            key += QLatin1Char('\x02');
            key += value.metaType().id() == QMetaType::QUuid ? value.toUuid().toString() : value.toString();
        }
        key += QChar(0);
    }
    return key;
}

// Counts kept by group key, with the values of each group, in the order groups first came.
struct GroupTally {
    // Maps a key to its position in groups; groups are only appended here, so a position stays
    // right.
    QHash<QString, qsizetype> index;
    QList<ModelAggregates::Group> groups;
    void add(const QVector<QVariant> &values, qint64 count) {
        const QString key = groupKey(values);
        auto it = index.constFind(key);
        if (it == index.cend()) {
            it = index.insert(key, groups.size());
            groups.append({values, 0});
        }
        // The count may be negative: a saved share is taken out with -1 and a current one put in
        // with 1, so a group can reach 0 and still be listed.
        groups[*it].count += count;
    }
};

// A group falls to 0 when every row the SQL counted in it has been taken out again by an unsaved
// change or deletion.
QList<ModelAggregates::Group> withoutEmptyGroups(QList<ModelAggregates::Group> groups) {
    groups.removeIf([](const ModelAggregates::Group &group) { return group.count == 0; });
    return groups;
}

} // namespace

// Keeps references only, so each of these objects must outlive this one.
ModelAggregates::ModelAggregates(const Schema &schema, SqliteDatabase &db, ObjectRegistry &registry,
                                 RelationshipGraphs &graphs, ObjectLoader &loader, StoreQueryBuilder &query)
    : m_schema(schema)
    , m_db(db)
    , m_registry(registry)
    , m_graphs(graphs)
    , m_loader(loader)
    , m_query(query) {}

// Adds up the SQL's rows, then moves the candidates between groups. If the store has 3 rows under
// "a" and one of them now reads "b" unsaved, "a" goes to 2 and "b" gains 1; a candidate whose
// group did not change gives -1 and +1, which cancel out.
StoreResult<QList<ModelAggregates::Group>> ModelAggregates::countGroups(const FetchRequest &request,
                                                                        const GroupedCount &count) {
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(count.sql, &error);
    if (!statement)
        return *error;
    GroupTally tally;
    {
        SqliteStatementScope scope(statement);
        bindValues(*statement, count.binds);
        if (const auto failed = forEachRow(*statement, count.operation, [&] {
                // The count stands right after the group's values, so its column number equals how
                // many values there are: with two grouped attributes it is column 2.
                const QVector<QVariant> values = count.readValues(*statement);
                tally.add(values, statement->columnInt64(int(values.size())));
            }))
            return *failed;
    }
    if (!request.includePendingChanges)
        return tally.groups;
    // The statement's scope has ended by now, so the predicate checks and callbacks below run
    // outside the read. The candidates are asked for once and before any groupsOf, which
    // relatedGroupCounts relies on.
    for (PersistentModel *object : count.candidates()) {
        // An inserted object has no row the SQL could have counted, so it takes nothing out. For
        // the others the predicate is tested on the saved values, since those decided whether the
        // row was counted.
        if (object->m_state != PersistentModel::State::Inserted &&
            m_loader.matches(object, request.predicate, true)) {
            for (const QVector<QVariant> &values : count.groupsOf(object, true))
                tally.add(values, -1);
        }
        // An object deleted or removed has no current share. The two tests are independent: an
        // edit that makes an object match for the first time only adds, and one that stops it
        // matching only subtracts.
        if (object->m_state != PersistentModel::State::Deleted &&
            object->m_state != PersistentModel::State::Removed &&
            m_loader.matches(object, request.predicate, false)) {
            for (const QVector<QVariant> &values : count.groupsOf(object, false))
                tally.add(values, 1);
        }
    }
    return tally.groups;
}

StoreResult<QHash<QString, qint64>> ModelAggregates::lowercasedGroupCounts(const FetchRequest &request,
                                                                           int attribute) {
    const EntityDescription &entity = m_schema.entities[request.entity];
    GroupedCount count;
    // This also fills count.binds, so it must come before countGroups binds them.
    const QString where = m_query.whereLive(request.entity, request.predicate, count.binds);
    // Grouping with NOCASE lets an index on the column serve; the group's lower-cased text is its key.
    const QString column =
        attribute < 0 ? QString() : QStringLiteral("t.") + entity.attributes[attribute].column;
    // With no attribute, the constant NULL keeps the layout of value first and count second.
    // Having no GROUP BY, that query gives one row even when nothing matches, so the total is
    // present as 0. The arguments go in together, so a percent sign followed by a digit inside the
    // predicate's text is not taken for a placeholder.
    count.sql =
        attribute < 0
            ? QStringLiteral("SELECT NULL, COUNT(*) FROM %1 AS t WHERE %2").arg(entity.table, where)
            : QStringLiteral("SELECT lower(%1), COUNT(*) FROM %2 AS t WHERE %3 GROUP BY %1 COLLATE NOCASE")
                  .arg(column, entity.table, where);
    count.operation = QStringLiteral("count %1").arg(entity.name);
    count.readValues = [](const SqliteStatement &row) {
        return QVector<QVariant>{row.isNull(0) ? QVariant() : QVariant(row.columnText(0))};
    };
    count.candidates = [&] { return m_registry.pendingObjects(request.entity); };
    count.groupsOf = [&](PersistentModel *object, bool saved) -> QList<QVector<QVariant>> {
        if (attribute < 0)
            return {{QVariant()}};
        // The committed values are used where the object keeps them; without them its current
        // value stands for the saved one.
        const QVariant value =
            saved && object->m_committed ? (*object->m_committed)[attribute].value : object->value(attribute);
        if (value.isNull())
            return {{QVariant()}};
        // Lowered in ASCII only, like SQLite's built-in lower(), so a letter such as É stays as it
        // is in both and the object finds the group of its row.
        return {{QVariant(Predicate::asciiLower(value.toString()))}};
    };
    auto groups = countGroups(request, count);
    if (!groups)
        return groups.error();
    // Keyed by text, a null value and an empty text share a key, as they always have.
    QHash<QString, qint64> counts;
    for (const Group &group : *groups) {
        const QVariant &value = group.values.first();
        // Adding rather than assigning matters here: 2 rows with null and 3 with empty text end as
        // 5 under the one key.
        counts[value.isNull() ? QString() : value.toString()] += group.count;
    }
    // Groups emptied by unsaved changes are dropped, but the single total of attribute -1 stays
    // even at 0, so the caller finds its key.
    for (auto it = counts.begin(); it != counts.end();) {
        if (it.value() == 0 && !(attribute < 0))
            it = counts.erase(it);
        else
            ++it;
    }
    return counts;
}

StoreResult<QList<ModelAggregates::Group>> ModelAggregates::groupCounts(const FetchRequest &request,
                                                                        const QVector<int> &attributes) {
    // An empty list would leave the SELECT and GROUP BY lists without a column, which is not valid
    // SQL.
    Q_ASSERT(!attributes.isEmpty());
    const EntityDescription &entity = m_schema.entities[request.entity];
    GroupedCount count;
    const QString where = m_query.whereLive(request.entity, request.predicate, count.binds);
    QStringList columns;
    for (int attribute : attributes)
        columns << QStringLiteral("t.") + entity.attributes[attribute].column;
    const QString list = StoreSql::joinColumns(columns);
    count.sql = QStringLiteral("SELECT %1, COUNT(*) FROM %2 AS t WHERE %3 GROUP BY %1")
                    .arg(list, entity.table, where);
    count.operation = QStringLiteral("group count %1").arg(entity.name);
    // The callbacks hold references to this method's locals and parameters; they stay valid
    // because countGroups calls them before the method returns.
    count.readValues = [&](const SqliteStatement &row) {
        QVector<QVariant> values;
        values.reserve(attributes.size());
        for (int i = 0; i < attributes.size(); ++i) {
            // Here i is the column's position in the row, while attributes[i] is the attribute's
            // position in the entity, which gives the type to decode.
            values.append(row.isNull(i)
                              ? QVariant()
                              : AttributeCodec::read(row, i, entity.attributes[attributes[i]].type));
        }
        return values;
    };
    count.candidates = [&] { return m_registry.pendingObjects(request.entity); };
    count.groupsOf = [&](PersistentModel *object, bool saved) -> QList<QVector<QVariant>> {
        const auto &fields = saved && object->m_committed ? *object->m_committed : object->m_fields;
        QVector<QVariant> values;
        // A null of a given type becomes a plain QVariant, as readValues gives it, so a group
        // first met through an object looks like one read from a row.
        for (int attribute : attributes)
            values.append(fields[attribute].value.isNull() ? QVariant() : fields[attribute].value);
        return {values};
    };
    auto groups = countGroups(request, count);
    if (!groups)
        return groups.error();
    return withoutEmptyGroups(*groups);
}

// A source related to two "red" destinations and one "blue" adds 1 to "red" and 1 to "blue". The
// SQL gets this from COUNT(DISTINCT) and the pending pass from a hash of distinct values; both
// must agree. A source with no destination is in no group, as the inner joins drop it.
StoreResult<QList<ModelAggregates::Group>>
ModelAggregates::relatedGroupCounts(const FetchRequest &request, int relationship, int destinationAttribute) {
    const RelationshipDescription &description = m_schema.relationships[relationship];
    Q_ASSERT(request.entity == description.sourceEntity);
    const EntityDescription &source = m_schema.entities[description.sourceEntity];
    const EntityDescription &destination = m_schema.entities[description.destinationEntity];
    const AttributeType valueType = destination.attributes[destinationAttribute].type;
    GroupedCount count;
    const QString where = m_query.whereLive(description.sourceEntity, request.predicate, count.binds);
    // The destinations' columns are renamed, so that the predicate's plain column names can only
    // mean the source's (both tables have an "id" column, for one).
    count.sql =
        QStringLiteral("SELECT d.V, COUNT(DISTINCT t.Z_PK) FROM %2 AS j JOIN %3 AS t ON t.Z_PK = j.%4 "
                       "JOIN (SELECT Z_PK AS K, %1 AS V FROM %5) AS d ON d.K = j.%6 WHERE %7 GROUP BY d.V")
            .arg(destination.attributes[destinationAttribute].column, description.joinTable, source.table,
                 description.sourceColumn, destination.table, description.destinationColumn, where);
    count.operation = QStringLiteral("related count %1").arg(source.name);
    count.readValues = [&](const SqliteStatement &row) {
        return QVector<QVariant>{row.isNull(0) ? QVariant() : AttributeCodec::read(row, 0, valueType)};
    };
    // Sources whose values or whose related destinations may differ from the store.
    QList<PersistentModelPtr> held; // the candidates, alive while they are counted
    count.candidates = [&]() -> QList<PersistentModel *> {
        // Looking at the state first lets a context with nothing pending return before the graph
        // itself is asked for. A graph not loaded counts as having no changed sources.
        const RelationshipGraph &state = m_graphs.state(relationship);
        const bool relationshipPending = state.loaded && !state.dirtySources.isEmpty();
        const QList<PersistentModel *> pendingDestinations =
            m_registry.pendingObjects(description.destinationEntity);
        // A set, since a source may be reached through its own edit, its links and a destination
        // at once; counted twice, it would take its saved share out twice.
        QSet<qint64> affected;
        for (PersistentModel *object : m_registry.pendingObjects(description.sourceEntity))
            affected.insert(object->m_key);
        if (!relationshipPending && pendingDestinations.isEmpty() && affected.isEmpty())
            return {};
        const RelationshipGraph &g = m_graphs.graph(relationship);
        for (qint64 key : std::as_const(g.dirtySources))
            affected.insert(key);
        if (!pendingDestinations.isEmpty()) {
            // A destination's value or existence changed: every source related to one takes part.
            QSet<qint64> changedDestinations;
            for (PersistentModel *object : pendingDestinations)
                changedDestinations.insert(object->m_key);
            // Both maps are searched, as a source may be linked to a changed destination only in
            // the saved state or only in the current one. One hit is enough to include the source.
            for (const auto *map : {&g.committed, &g.current}) {
                for (auto it = map->cbegin(); it != map->cend(); ++it) {
                    for (qint64 key : it.value()) {
                        if (changedDestinations.contains(key)) {
                            affected.insert(it.key());
                            break;
                        }
                    }
                }
            }
        }
        QList<PersistentModel *> candidates;
        for (qint64 key : std::as_const(affected)) {
            // A source deleted in the context takes its saved share out.
            const QList<PersistentModelPtr> found = m_loader.resolve(description.sourceEntity, {key}, true);
            if (found.isEmpty())
                continue;
            // countGroups works with bare pointers, so the owning ones are kept in held, which
            // lives until the method returns.
            held.append(found.first());
            candidates.append(found.first().get());
        }
        return candidates;
    };
    // A source counts once per distinct value among the destinations it relates to.
    count.groupsOf = [&](PersistentModel *object, bool saved) -> QList<QVector<QVariant>> {
        // A key of 0 or below gives no saved share.
        if (saved && object->m_key <= 0)
            return {};
        const RelationshipGraph &g = m_graphs.state(relationship);
        // A source missing from the map gets an empty list and so falls in no group.
        const QVector<qint64> keys = (saved ? g.committed : g.current).value(object->m_key);
        QHash<QString, QVector<QVariant>> values; // distinct values
        // A destination deleted in the context still counts in the saved share.
        for (const PersistentModelPtr &related :
             m_loader.resolve(description.destinationEntity, keys, saved)) {
            // The current share leaves out deleted destinations, and the saved share below leaves
            // out inserted ones, which the SQL could not have joined.
            if (!saved && related->m_state == PersistentModel::State::Deleted)
                continue;
            if (saved && related->m_state == PersistentModel::State::Inserted)
                continue;
            // The fields are read directly below, so a value not yet loaded has to be brought in
            // first.
            if (!related->m_fields[destinationAttribute].loaded)
                m_loader.faultIn(related.get());
            const auto &fields = saved && related->m_committed ? *related->m_committed : related->m_fields;
            const QVector<QVariant> value{fields[destinationAttribute].value};
            values.insert(groupKey(value), value);
        }
        // The order is that of a hash, so groups first met through an object may come in any
        // order.
        return values.values();
    };
    auto groups = countGroups(request, count);
    if (!groups)
        return groups.error();
    return withoutEmptyGroups(*groups);
}

// Starts from the store's SUM and replaces each pending object's saved value with its current one:
// with 100 saved, an object going from 30 to 50 gives 70, then 120. A null value converts to 0, in
// line with SUM passing over nulls.
StoreResult<qint64> ModelAggregates::sum(const FetchRequest &request, int attribute) {
    const EntityDescription &entity = m_schema.entities[request.entity];
    Q_ASSERT(entity.attributes[attribute].type == AttributeType::Int64);
    SqlBinds binds;
    const QString where = m_query.whereLive(request.entity, request.predicate, binds);
    const QString sql = QStringLiteral("SELECT SUM(t.%1) FROM %2 AS t WHERE %3")
                            .arg(entity.attributes[attribute].column, entity.table, where);
    std::optional<StoreError> error;
    SqliteStatement *statement = m_db.cached(sql, &error);
    if (!statement)
        return *error;
    qint64 total = 0;
    {
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        const auto step = statement->step();
        if (step == SqliteStatement::StepResult::Error)
            return statement->error(QStringLiteral("sum %1").arg(entity.name));
        // SUM gives null when no row matches or every value is null; the total then stays 0.
        if (step == SqliteStatement::StepResult::Row && !statement->isNull(0))
            total = statement->columnInt64(0);
    }
    if (!request.includePendingChanges)
        return total;

    // SQLite fails an overflowing integer SUM with the same message, so callers meet one kind of
    // error from either stage.
    const StoreError overflow = StoreError::sqlite(1, QStringLiteral("integer overflow"));
    for (PersistentModel *object : m_registry.pendingObjects(request.entity)) {
        if (object->m_state != PersistentModel::State::Inserted &&
            m_loader.matches(object, request.predicate, true)) {
            const QVariant saved =
                object->m_committed ? (*object->m_committed)[attribute].value : object->value(attribute);
            // The built-in reports overflow instead of leaving it undefined, as plain signed
            // arithmetic would. Each step is checked, so a total that leaves the 64-bit range
            // part-way is an error even if later objects would bring it back.
            if (__builtin_sub_overflow(total, saved.toLongLong(), &total))
                return overflow;
        }
        if (object->m_state != PersistentModel::State::Deleted &&
            m_loader.matches(object, request.predicate, false)) {
            if (__builtin_add_overflow(total, object->value(attribute).toLongLong(), &total))
                return overflow;
        }
    }
    return total;
}

// Sums saved rows only and does not consult includePendingChanges. A row with a size above 0 adds
// that size; one with size 0 adds the lengths of its fallback values, so texts of 3 and 5 bytes
// add 8.
StoreResult<QHash<QString, ModelAggregates::SizeSum>>
ModelAggregates::lowercasedSizeSums(const FetchRequest &request, int groupAttribute, int sizeAttribute,
                                    const QVector<int> &fallbackAttributes) {
    const EntityDescription &entity = m_schema.entities[request.entity];
    Q_ASSERT(entity.attributes[sizeAttribute].type == AttributeType::Int64);
    QStringList lengths;
    for (int attribute : fallbackAttributes) {
        const AttributeDescription &description = entity.attributes[attribute];
        // A binary attribute's column holds the key of a row in the binary table, whose stored
        // length spares reading the bytes. Other values are cast to BLOB because length() of text
        // counts characters, not bytes. Each term is coalesced, since one null would make the
        // whole addition null.
        if (description.type == AttributeType::Binary)
            lengths << QStringLiteral("coalesce((SELECT ZLENGTH FROM %1 WHERE Z_PK = o.%2), 0)")
                           .arg(StoreTables::binaryData, description.column);
        else
            lengths << QStringLiteral("coalesce(length(CAST(o.%1 AS BLOB)), 0)").arg(description.column);
    }
    // Without fallback attributes the rows are still counted, with 0 bytes each.
    if (lengths.isEmpty())
        lengths << QStringLiteral("0");
    const QString &size = entity.attributes[sizeAttribute].column;
    const QString &group = entity.attributes[groupAttribute].column;
    SqlBinds binds;
    const QString where = m_query.whereLive(request.entity, request.predicate, binds);
    // Rows with a size read only the group and the size, which an index may hold (no row is
    // visited); only the rows without one are visited for the lengths of their values. Grouping by
    // the lower-cased text, not by the column, leaves the planner free to read along such an index.
    const QString sized = QStringLiteral("SELECT lower(t.%1) AS k, COUNT(*), SUM(t.%2) FROM %3 AS t "
                                         "WHERE (%4) AND t.%2 > 0 GROUP BY k")
                              .arg(group, size, entity.table, where);
    // The predicate is written for the alias t, so it stays in the inner query while the lengths
    // use o. It appears once in each statement, which lets both take the same binds.
    const QString unsized =
        QStringLiteral("SELECT lower(o.%1) AS k, COUNT(*), SUM(%2) FROM %3 AS o WHERE o.Z_PK IN "
                       "(SELECT t.Z_PK FROM %3 AS t WHERE (%4) AND NOT (t.%5 > 0)) GROUP BY k")
            .arg(group, lengths.join(QStringLiteral(" + ")), entity.table, where, size);
    QHash<QString, SizeSum> sums;
    for (const QString &sql : {sized, unsized}) {
        std::optional<StoreError> error;
        SqliteStatement *statement = m_db.cached(sql, &error);
        if (!statement)
            return *error;
        SqliteStatementScope scope(statement);
        bindValues(*statement, binds);
        if (const auto failed =
                forEachRow(*statement, QStringLiteral("sum sizes of %1").arg(entity.name), [&] {
                    // Both statements add to the same entry: 2 sized rows of 100 bytes in all and
                    // 1 unsized row of 8 give a count of 3 and 108 bytes. Null and empty group
                    // texts share a key.
                    SizeSum &sum = sums[statement->isNull(0) ? QString() : statement->columnText(0)];
                    sum.count += statement->columnInt64(1);
                    sum.bytes += statement->isNull(2) ? 0 : statement->columnInt64(2);
                }))
            return *failed;
    }
    return sums;
}
