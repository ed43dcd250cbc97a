/*
 * Copies rows of one entity at a time from a source database into a destination, which gives them
 * new keys. copyRows() reads a row and its binary values, lets the caller's functions compute
 * replacements, writes the binary values, then writes the row that refers to them. The new keys it
 * returns are what a caller needs to translate links before relate() writes them. The statements
 * for an entity are prepared once, by statements(), and shared by largestValues() and copyRows(),
 * while allRows(), allRelationships() and removeRows() use only what is passed in.
 */
#include "platform/store/StoreRowCopier.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/StoredValueSize.h"

#include <QStringList>

#include <sqlite3.h>

namespace {

QString joined(const QStringList &parts) {
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Holds what is prepared for one entity. The three binary statements stay null when the entity has
// no binary attributes, so they may be used only in loops over binary columns or keys.
struct StoreRowCopier::Statements {
    QVector<int> textColumns;   // attributes stored as text
    QVector<int> binaryColumns; // attributes stored in the binary table
    std::unique_ptr<SqliteStatement> sourceRow;
    std::unique_ptr<SqliteStatement> sourceKinds; // typeof() of the texts, keys of the binary values
    std::unique_ptr<SqliteStatement> sourceBinary;
    std::unique_ptr<SqliteStatement> insertBinary;
    std::unique_ptr<SqliteStatement> insertRow;
    std::unique_ptr<SqliteStatement> removeBinary;
    std::vector<std::unique_ptr<StoredValueSize>> textSizes;
    std::unique_ptr<StoredValueSize> binarySize;
    // The first failure to prepare. It is kept with the entry, so later calls for the entity
    // report it again, and it must be checked before a statement is used.
    std::optional<StoreError> error;
};

StoreRowCopier::StoreRowCopier(std::shared_ptr<const Schema> schema, SqliteDatabase &source,
                               SqliteDatabase &destination)
    : m_schema(std::move(schema))
    , m_source(source)
    , m_destination(destination) {}

StoreRowCopier::~StoreRowCopier() = default;

StoreRowCopier::Statements &StoreRowCopier::statements(int entity) {
    std::shared_ptr<Statements> &found = m_statements[entity];
    if (found)
        return *found;
    found = std::make_shared<Statements>();
    Statements &s = *found;
    const EntityDescription &description = m_schema->entities[entity];
    QStringList columns;
    QStringList marks;
    QStringList kinds;
    // Each attribute adds a column, so attribute i is column i of sourceRow and parameter i + 1 of
    // insertRow. sourceKinds has only texts and binary references: for a text, a number and a
    // binary value it has columns 0 and 1, where sourceRow has 0 to 2.
    for (int i = 0; i < description.attributes.size(); ++i) {
        const AttributeDescription &attribute = description.attributes[i];
        columns << attribute.column;
        marks << QStringLiteral("?");
        if (attribute.type == AttributeType::Binary) {
            s.binaryColumns << i;
            kinds << attribute.column;
        } else if (attribute.type == AttributeType::String) {
            s.textColumns << i;
            kinds << QStringLiteral("typeof(%1)").arg(attribute.column);
            s.textSizes.push_back(std::make_unique<StoredValueSize>(
                m_source.handle(), description.table.toUtf8(), attribute.column.toUtf8()));
        }
    }
    s.binarySize = std::make_unique<StoredValueSize>(m_source.handle(), StoreTables::binaryData.toUtf8(),
                                                     QByteArrayLiteral("ZBYTES"));
    QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(description.table, joined(columns), joined(marks));
    // A row whose unique value is already held is skipped without an error. RETURNING then yields
    // no row, which is how copyRows() tells a skip from an insert; the last inserted row id would
    // still be that of an earlier insert.
    const int unique = description.uniqueAttribute();
    if (unique >= 0)
        insert += QStringLiteral(" ON CONFLICT(%1) DO NOTHING").arg(description.attributes[unique].column);
    insert += QStringLiteral(" RETURNING Z_PK");
    // With no text or binary column, sourceKinds selects 1 so that its SQL stays valid and still
    // shows whether the row exists.
    const QList<std::pair<std::unique_ptr<SqliteStatement> *, std::pair<SqliteDatabase *, QString>>> all{
        {&s.sourceRow,
         {&m_source,
          QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?").arg(joined(columns), description.table)}},
        {&s.sourceKinds,
         {&m_source, QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?")
                         .arg(kinds.isEmpty() ? QStringLiteral("1") : joined(kinds), description.table)}},
        {&s.sourceBinary,
         {&m_source, QStringLiteral("SELECT ZBYTES FROM %1 WHERE Z_PK = ?").arg(StoreTables::binaryData)}},
        {&s.insertBinary,
         {&m_destination,
          QStringLiteral("INSERT INTO %1 (ZLENGTH, ZBYTES) VALUES (?, ?)").arg(StoreTables::binaryData)}},
        {&s.insertRow, {&m_destination, insert}},
        {&s.removeBinary,
         {&m_destination, QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(StoreTables::binaryData)}},
    };
    for (const auto &[statement, text] : all) {
        if (s.binaryColumns.isEmpty() &&
            (statement == &s.sourceBinary || statement == &s.insertBinary || statement == &s.removeBinary))
            continue;
        *statement = std::make_unique<SqliteStatement>(*text.first, text.second);
        if (!(*statement)->isValid() && !s.error)
            s.error = (*statement)->prepareError();
    }
    return s;
}

// The values lie flat, row after row: with three attributes, the second row starts at index 3. The
// key takes result column 0, which shifts attribute i to column i + 1. An error partway drops what
// was read.
StoreResult<FetchedValues> StoreRowCopier::allRows(SqliteDatabase &db, const Schema &schema, int entity,
                                                   const QVector<int> &attributes) {
    const EntityDescription &description = schema.entities[entity];
    QStringList columns{QStringLiteral("Z_PK")};
    for (int attribute : attributes)
        columns << description.attributes[attribute].column;
    SqliteStatement statement(
        db, QStringLiteral("SELECT %1 FROM %2 ORDER BY Z_PK").arg(joined(columns), description.table));
    if (!statement.isValid())
        return *statement.prepareError();
    FetchedValues fetched;
    fetched.columnCount = int(attributes.size());
    SqliteStatement::StepResult step;
    while ((step = statement.step()) == SqliteStatement::StepResult::Row) {
        fetched.keys.append(statement.columnInt64(0));
        for (int i = 0; i < attributes.size(); ++i)
            fetched.values.append(
                AttributeCodec::read(statement, i + 1, description.attributes[attributes[i]].type));
    }
    if (step == SqliteStatement::StepResult::Error)
        return statement.error(QStringLiteral("read %1").arg(description.name));
    return fetched;
}

// Rowid order gives each source its destinations in a repeatable order, repeats included. A source
// with no relation has no entry in the hash.
StoreResult<QHash<qint64, QVector<qint64>>>
StoreRowCopier::allRelationships(SqliteDatabase &db, const Schema &schema, int relationship) {
    const RelationshipDescription &description = schema.relationships[relationship];
    SqliteStatement statement(
        db, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY rowid")
                .arg(description.sourceColumn, description.destinationColumn, description.joinTable));
    if (!statement.isValid())
        return *statement.prepareError();
    QHash<qint64, QVector<qint64>> related;
    SqliteStatement::StepResult step;
    while ((step = statement.step()) == SqliteStatement::StepResult::Row)
        related[statement.columnInt64(0)].append(statement.columnInt64(1));
    if (step == SqliteStatement::StepResult::Error)
        return statement.error(QStringLiteral("read relationships"));
    return related;
}

// Gives one number per source key, in the same order: the size of the row's largest single text or
// binary value, not their sum. Sizes of 300 and 5000 give 5000; a missing row, or one with no such
// value, gives 0.
StoreResult<QVector<qint64>> StoreRowCopier::largestValues(int entity, const QVector<qint64> &sourceKeys) {
    Statements &s = statements(entity);
    if (s.error)
        return *s.error;
    QVector<qint64> largest;
    largest.reserve(sourceKeys.size());
    for (qint64 key : sourceKeys) {
        qint64 size = 0;
        SqliteStatementScope scope(s.sourceKinds.get());
        s.sourceKinds->bindInt64(1, key);
        const SqliteStatement::StepResult step = s.sourceKinds->step();
        if (step == SqliteStatement::StepResult::Error)
            return s.sourceKinds->error(QStringLiteral("read value sizes"));
        if (step == SqliteStatement::StepResult::Row) {
            int column = 0;
            // Two counters run beside i because sourceKinds leaves out other types: `column` moves
            // for texts and binary values, `text` for texts alone, as textSizes has one entry per
            // text attribute.
            for (int i = 0, text = 0; i < m_schema->entities[entity].attributes.size(); ++i) {
                const AttributeType type = m_schema->entities[entity].attributes[i].type;
                if (type == AttributeType::String) {
                    const bool stored = s.sourceKinds->columnText(column) == QLatin1String("text") ||
                                        s.sourceKinds->columnText(column) == QLatin1String("blob");
                    if (stored)
                        size = std::max(size, s.textSizes[size_t(text)]->of(key).value_or(0));
                    ++text;
                    ++column;
                } else if (type == AttributeType::Binary) {
                    if (!s.sourceKinds->isNull(column))
                        size =
                            std::max(size, s.binarySize->of(s.sourceKinds->columnInt64(column)).value_or(0));
                    ++column;
                }
            }
        }
        largest.append(size);
    }
    return largest;
}

// Gives one destination key per source key, in the same order, with 0 for a row not copied: source
// keys 4, 9 and 12, with 9 gone, may give 21, 0 and 22. An error ends the call at once; rows
// copied before it stay written, as no transaction is opened here.
StoreResult<QVector<qint64>> StoreRowCopier::copyRows(int entity, const QVector<qint64> &sourceKeys,
                                                      const Computed &computed) {
    Statements &s = statements(entity);
    if (s.error)
        return *s.error;
    const EntityDescription &description = m_schema->entities[entity];
    const int count = int(description.attributes.size());
    QVector<qint64> copied;
    copied.reserve(sourceKeys.size());
    for (qint64 key : sourceKeys) {
        SqliteStatementScope rowScope(s.sourceRow.get());
        s.sourceRow->bindInt64(1, key);
        const SqliteStatement::StepResult step = s.sourceRow->step();
        if (step == SqliteStatement::StepResult::Error)
            return s.sourceRow->error(QStringLiteral("read %1").arg(description.name));
        if (step != SqliteStatement::StepResult::Row) {
            copied.append(0);
            continue;
        }
        // The binary values first: their rows are written before the row that names them.
        QVector<QByteArray> binaries(count);
        // Kept apart from the bytes because an empty binary value is still a value, unlike a
        // missing one.
        QVector<bool> hasBinary(count, false);
        QVector<qint64> newBinaryKeys;
        // Undoes the binary inserts of the current row. It is needed wherever the row itself does
        // not get in, or these binary rows would stay with nothing referring to them.
        const auto removeNewBinaries = [&] {
            for (qint64 binaryKey : std::as_const(newBinaryKeys)) {
                SqliteStatementScope scope(s.removeBinary.get());
                s.removeBinary->bindInt64(1, binaryKey);
                s.removeBinary->execute();
            }
        };
        for (int attribute : std::as_const(s.binaryColumns)) {
            if (s.sourceRow->isNull(attribute))
                continue;
            SqliteStatementScope scope(s.sourceBinary.get());
            s.sourceBinary->bindInt64(1, s.sourceRow->columnInt64(attribute));
            const SqliteStatement::StepResult found = s.sourceBinary->step();
            if (found == SqliteStatement::StepResult::Error)
                return s.sourceBinary->error(QStringLiteral("read a binary value"));
            if (found != SqliteStatement::StepResult::Row || s.sourceBinary->isNull(0))
                continue; // a reference to nothing: no value
            binaries[attribute] = s.sourceBinary->columnBlob(0);
            hasBinary[attribute] = true;
        }
        // Borrows the statement and two lists that last for this pass of the loop, so a computing
        // function must not keep it, or a view from bytes(), past its call.
        SourceRow source;
        source.m_row = s.sourceRow.get();
        source.m_binaries = &binaries;
        source.m_hasBinary = &hasBinary;
        // An unset slot means the attribute is copied from the source; a set one is bound instead,
        // even when it holds a null, and then gets no default. The functions run before anything
        // is written for this row, so there is nothing to undo yet.
        QVector<std::optional<QVariant>> computedValues(count);
        for (auto it = computed.cbegin(); it != computed.cend(); ++it) {
            // Binary values are copied as they are.
            if (it.key() >= 0 && it.key() < count &&
                description.attributes[it.key()].type != AttributeType::Binary)
                computedValues[it.key()] = it.value()(source);
        }

        // Source keys mean nothing in the destination: a value under 7 there may get 31 here. Each
        // new key is read right after its insert, before another insert replaces it.
        QVector<qint64> binaryKeys(count, 0);
        for (int attribute : std::as_const(s.binaryColumns)) {
            if (!hasBinary[attribute])
                continue;
            SqliteStatementScope scope(s.insertBinary.get());
            // The length is stored beside the bytes so that it can be read without them, as
            // StoreQueryBuilder::selectList() does.
            s.insertBinary->bindInt64(1, binaries[attribute].size());
            s.insertBinary->bindBlob(2, binaries[attribute]);
            if (auto error = s.insertBinary->execute()) {
                removeNewBinaries();
                return *error;
            }
            binaryKeys[attribute] = m_destination.lastInsertRowId();
            newBinaryKeys.append(binaryKeys[attribute]);
        }
        SqliteStatementScope insertScope(s.insertRow.get());
        for (int i = 0; i < count; ++i) {
            const AttributeDescription &attribute = description.attributes[i];
            if (attribute.type == AttributeType::Binary) {
                if (hasBinary[i])
                    s.insertRow->bindInt64(i + 1, binaryKeys[i]);
                else
                    s.insertRow->bindNull(i + 1);
            } else if (computedValues[i]) {
                AttributeCodec::bind(*s.insertRow, i + 1, attribute.type, *computedValues[i]);
            } else if (attribute.type == AttributeType::String && !s.sourceRow->isNull(i) &&
                       !s.sourceRow->isText(i)) {
                // Stored in some other form by whoever wrote the source: taken as text.
                AttributeCodec::bind(*s.insertRow, i + 1, attribute.type,
                                     AttributeCodec::read(*s.sourceRow, i, attribute.type));
            } else if (attribute.type == AttributeType::String) {
                s.insertRow->bindColumnOf(i + 1, *s.sourceRow, i);
            } else {
                // Numbers, dates and identifiers in the form this store reads them.
                QVariant value = AttributeCodec::read(*s.sourceRow, i, attribute.type);
                // A number with no value and a default of 5 is stored as 5; without a default it
                // stays null. Texts and binary values do not come this way, so a missing one stays
                // NULL whatever its default.
                if (value.isNull() && attribute.defaultValue.isValid())
                    value = attribute.defaultValue;
                AttributeCodec::bind(*s.insertRow, i + 1, attribute.type, value);
            }
        }
        const SqliteStatement::StepResult inserted = s.insertRow->step();
        if (inserted == SqliteStatement::StepResult::Row) {
            copied.append(s.insertRow->columnInt64(0));
            continue;
        }
        // Taken before the reset and the deletes, which run on the same connection and can replace
        // SQLite's last error there.
        const StoreError error = s.insertRow->error(QStringLiteral("insert %1").arg(description.name));
        s.insertRow->reset();
        removeNewBinaries();
        // Done without a row is a skipped conflict. The mask reduces extended codes to the basic
        // one: 2067, a unique violation, becomes 19, which is SQLITE_CONSTRAINT. Other errors,
        // such as a full disk, end the copy.
        if (inserted == SqliteStatement::StepResult::Done ||
            (error.kind == StoreError::Kind::Sqlite && (error.code & 0xff) == SQLITE_CONSTRAINT)) {
            copied.append(0); // held already, or a row this store cannot hold: left out
            continue;
        }
        return error;
    }
    return copied;
}

// Keys are bound as given, so both ends must already be destination keys: translated through the
// result of copyRows(), without its zeros. The first failure ends the call, with the pairs before
// it written.
std::optional<StoreError> StoreRowCopier::relate(int relationship,
                                                 const QVector<QPair<qint64, QVector<qint64>>> &rows) {
    const RelationshipDescription &description = m_schema->relationships[relationship];
    std::optional<StoreError> error;
    SqliteStatement *insert = m_destination.cached(
        QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
            .arg(description.joinTable, description.sourceColumn, description.destinationColumn),
        &error);
    if (!insert)
        return error;
    for (const auto &[source, destinations] : rows) {
        for (qint64 destination : destinations) {
            SqliteStatementScope scope(insert);
            insert->bindInt64(1, source);
            insert->bindInt64(2, destination);
            if (auto e = insert->execute())
                return e;
        }
    }
    return std::nullopt;
}

// A key with no row deletes nothing and is no error, so a repeated key does no harm.
std::optional<StoreError> StoreRowCopier::removeRows(SqliteDatabase &destination, const Schema &schema,
                                                     int entity, const QVector<qint64> &keys) {
    std::optional<StoreError> error;
    SqliteStatement *remove = destination.cached(
        QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(schema.entities[entity].table), &error);
    if (!remove)
        return error;
    for (qint64 key : keys) {
        SqliteStatementScope scope(remove);
        remove->bindInt64(1, key);
        if (auto e = remove->execute())
            return e;
    }
    return std::nullopt;
}

// For a binary attribute this looks at the reference alone: it can be false while bytes() gives
// nothing, when the reference leads nowhere.
bool StoreRowCopier::SourceRow::isNull(int attribute) const {
    return m_row->isNull(attribute);
}

std::optional<QString> StoreRowCopier::SourceRow::text(int attribute) const {
    if (m_row->isNull(attribute))
        return std::nullopt;
    return AttributeCodec::read(*m_row, attribute, AttributeType::String).toString();
}

// Gives nothing for an index out of range or an attribute that is not binary, and an empty view
// for an empty value.
std::optional<QByteArrayView> StoreRowCopier::SourceRow::bytes(int attribute) const {
    if (attribute < 0 || attribute >= m_hasBinary->size() || !(*m_hasBinary)[attribute])
        return std::nullopt;
    return QByteArrayView((*m_binaries)[attribute]);
}
