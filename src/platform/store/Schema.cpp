/*
 * Turns the description of entities and relationships into SQL text; nothing is run here.
 * Schema::creationStatements() joins the pieces for a new store: tables, indexes, the search
 * index, the set-aside table and the triggers that tie them together. beforeDeletingAllRows() and
 * afterDeletingAllRows() form a pair that drops the delete triggers and makes them again, so the
 * trigger names must agree between them and the methods that build the triggers. Table and column
 * names go into the text unquoted and must be plain identifiers.
 */
#include "platform/store/Schema.h"

int EntityDescription::attributeIndex(const QString &attributeName) const {
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attributeName)
            return i;
    }
    return -1;
}

// Gives the first unique attribute only, though creationStatements() puts UNIQUE on each one so
// marked.
int EntityDescription::uniqueAttribute() const {
    for (int i = 0; i < attributes.size(); ++i) {
        if (attributes[i].unique)
            return i;
    }
    return -1;
}

QString EntityDescription::searchTable() const {
    return searchableAttributes.isEmpty() ? QString() : table + QStringLiteral("_SEARCH");
}

// Indexed columns ZA and ZB give the column list "ZA, ZB" and the values "NEW.ZA, NEW.ZB" and
// "OLD.ZA, OLD.ZB"; the three lists are filled in one loop so that their orders agree.
QStringList EntityDescription::textSearchStatements() const {
    if (searchableAttributes.isEmpty())
        return {};
    const QString index = searchTable();
    QStringList columns;
    QStringList newValues;
    QStringList oldValues;
    QStringList changed;
    for (int attribute : searchableAttributes) {
        const QString &column = attributes[attribute].column;
        columns << column;
        newValues << QStringLiteral("NEW.") + column;
        oldValues << QStringLiteral("OLD.") + column;
        // IS NOT also compares nulls: with <>, a text changed from or to null would give null, and
        // the update trigger would not run.
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(column);
    }
    const QString columnList = columns.join(QStringLiteral(", "));
    // The index keeps no copy of the texts (external content): it reads them from the table when
    // rebuilt, and each removal names the values the row had, which the triggers pass on.
    const QString insertNew = QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (NEW.Z_PK, %3);")
                                  .arg(index, columnList, newValues.join(QStringLiteral(", ")));
    // FTS5 takes a value in the column named after the table itself as a command. For 'delete' the
    // old values must be exactly those indexed, or the entry is not removed properly; the update
    // trigger therefore removes with OLD before it inserts NEW.
    const QString removeOld =
        QStringLiteral("INSERT INTO %1 (%1, rowid, %2) VALUES ('delete', OLD.Z_PK, %3);")
            .arg(index, columnList, oldValues.join(QStringLiteral(", ")));
    return {
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', content_rowid='Z_PK', "
                       "tokenize='trigram case_sensitive 0')")
            .arg(index, columnList, table),
        QStringLiteral("CREATE TRIGGER %1_INSERTED AFTER INSERT ON %2 BEGIN %3 END")
            .arg(index, table, insertNew),
        QStringLiteral("CREATE TRIGGER %1_DELETED AFTER DELETE ON %2 BEGIN %3 END")
            .arg(index, table, removeOld),
        // Only a change of an indexed text rewrites the row's entry: pinning or a soft delete do not.
        QStringLiteral("CREATE TRIGGER %1_UPDATED AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN %5 %6 END")
            .arg(index, columnList, table, changed.join(QStringLiteral(" OR ")), removeOld, insertNew),
    };
}

// Needed when the index is made over a table that already has rows, since the triggers see only
// later changes. It builds the whole index anew, so running it twice adds no double entries.
QString EntityDescription::textSearchRebuildStatement() const {
    const QString index = searchTable();
    return index.isEmpty() ? QString() : QStringLiteral("INSERT INTO %1 (%1) VALUES ('rebuild')").arg(index);
}

// SQLite runs such a trigger once for each deleted row, which is the cost avoided here. IF EXISTS
// lets the statements run on a store that lacks one of the triggers.
QStringList EntityDescription::beforeDeletingAllRows() const {
    QStringList statements;
    if (!searchableAttributes.isEmpty())
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1_DELETED").arg(searchTable());
    statements << QStringLiteral("DROP TRIGGER IF EXISTS %1_DELETED").arg(setAsideTable());
    if (!binaryDeletionTrigger().isEmpty())
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1_DELETED_BINARY").arg(table);
    return statements;
}

// Only the search index is emptied here, as its delete trigger was away while the rows went.
// Binary values and set-aside keys are not touched by these statements.
QStringList EntityDescription::afterDeletingAllRows() const {
    QStringList statements;
    if (!searchableAttributes.isEmpty()) {
        const QString index = searchTable();
        statements << QStringLiteral("INSERT INTO %1 (%1) VALUES ('delete-all')").arg(index);
        // The trigger for deleted rows, as textSearchStatements() makes it.
        for (const QString &statement : textSearchStatements()) {
            // The trigger is found by the start of its text, so a change to that wording in
            // textSearchStatements() must be made here too, or the trigger stays dropped.
            if (statement.startsWith(QStringLiteral("CREATE TRIGGER %1_DELETED ").arg(index)))
                statements << statement;
        }
    }
    // Relies on the order in setAsideStatements(): the table first, the trigger last.
    statements << setAsideStatements().last();
    if (const QString binary = binaryDeletionTrigger(); !binary.isEmpty())
        statements << binary;
    return statements;
}

// One trigger serves all binary columns: ZA and ZB give "Z_PK IN (OLD.ZA, OLD.ZB)". A null among
// them matches no row, so values that were never set do no harm.
QString EntityDescription::binaryDeletionTrigger() const {
    QStringList olds;
    for (const AttributeDescription &attribute : attributes) {
        if (attribute.type == AttributeType::Binary)
            olds << QStringLiteral("OLD.") + attribute.column;
    }
    if (olds.isEmpty())
        return QString();
    return QStringLiteral("CREATE TRIGGER %1_DELETED_BINARY AFTER DELETE ON %1 BEGIN "
                          "DELETE FROM %2 WHERE Z_PK IN (%3); END")
        .arg(table, StoreTables::binaryData, olds.join(QStringLiteral(", ")));
}

QString EntityDescription::setAsideTable() const {
    return table + QStringLiteral("_SETASIDE");
}

// Without the trigger, the key of a row deleted for good would stay in the table, and the entity
// would go on counting as having rows set aside.
QStringList EntityDescription::setAsideStatements() const {
    const QString aside = setAsideTable();
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (Z_PK INTEGER PRIMARY KEY)").arg(aside),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_DELETED AFTER DELETE ON %2 BEGIN "
                       "DELETE FROM %1 WHERE Z_PK = OLD.Z_PK; END")
            .arg(aside, table),
    };
}

namespace {

// The declared type sets SQLite's affinity. BLOB converts nothing, so a HexBytes column holds
// bytes or older text just as given; TIMESTAMP counts as numeric, which suits seconds.
QString columnType(AttributeType type) {
    switch (type) {
    case AttributeType::Uuid:
    case AttributeType::HexBytes:
        return QStringLiteral("BLOB");
    case AttributeType::String:
        return QStringLiteral("VARCHAR");
    case AttributeType::Binary:
        return QStringLiteral("INTEGER"); // key of the row in the binary-data table
    case AttributeType::Date:
        return QStringLiteral("TIMESTAMP");
    case AttributeType::Int64:
    case AttributeType::Bool:
        return QStringLiteral("INTEGER");
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler can
    // warn when a new type is not handled.
    return QStringLiteral("BLOB");
}

// The text starts with a space because it is appended straight to the column definition; an empty
// result leaves the column's default null.
QString defaultLiteral(const AttributeDescription &attribute) {
    if (!attribute.defaultValue.isValid())
        return QString();
    switch (attribute.type) {
    case AttributeType::Bool:
        return attribute.defaultValue.toBool() ? QStringLiteral(" DEFAULT 1") : QStringLiteral(" DEFAULT 0");
    case AttributeType::Int64:
        return QStringLiteral(" DEFAULT %1").arg(attribute.defaultValue.toLongLong());
    default:
        return QString(); // the schemas here give defaults to numbers and Booleans only
    }
}

} // namespace

// The statements must run in order and on an empty store: SQLite refuses an index or trigger on a
// table that does not exist yet, and most of these texts have no IF NOT EXISTS.
QStringList Schema::creationStatements() const {
    QStringList statements;
    statements << QStringLiteral(
                      "CREATE TABLE %1 (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR, Z_SCHEMA VARCHAR)")
                      .arg(StoreTables::metadata);
    // Large values live in their own table so that reading an entity's row never walks through image bytes.
    statements
        << QStringLiteral(
               "CREATE TABLE %1 (Z_PK INTEGER PRIMARY KEY, ZLENGTH INTEGER NOT NULL, ZBYTES BLOB NOT NULL)")
               .arg(StoreTables::binaryData);

    for (const EntityDescription &entity : entities) {
        // AUTOINCREMENT keeps the key of a deleted row from being given to a later one, so an old
        // key cannot come to name another object.
        QStringList columns{QStringLiteral("Z_PK INTEGER PRIMARY KEY AUTOINCREMENT")};
        QStringList binaryColumns;
        for (const AttributeDescription &attribute : entity.attributes) {
            QString column = attribute.column + QLatin1Char(' ') + columnType(attribute.type);
            if (attribute.unique)
                column += QStringLiteral(" UNIQUE");
            // A unique Int64 column ZN with default 3 reads "ZN INTEGER UNIQUE DEFAULT 3".
            column += defaultLiteral(attribute);
            columns << column;
            if (attribute.type == AttributeType::Binary)
                binaryColumns << attribute.column;
        }
        statements
            << QStringLiteral("CREATE TABLE %1 (%2)").arg(entity.table, columns.join(QStringLiteral(", ")));
        statements << entity.indexes;
        statements << entity.textSearchStatements();
        statements << entity.setAsideStatements();

        // Binary rows follow the lifetime of the value that refers to them.
        for (const QString &column : std::as_const(binaryColumns)) {
            // Writing the same key back does not fire the trigger, so the value in use is kept;
            // nor does setting a first value, where the old key is null.
            statements << QStringLiteral("CREATE TRIGGER %1_%2_REPLACED AFTER UPDATE OF %2 ON %1 "
                                         "WHEN OLD.%2 IS NOT NEW.%2 AND OLD.%2 IS NOT NULL BEGIN "
                                         "DELETE FROM %3 WHERE Z_PK = OLD.%2; END")
                              .arg(entity.table, column, StoreTables::binaryData);
        }
        if (const QString binary = entity.binaryDeletionTrigger(); !binary.isEmpty())
            statements << binary;
    }

    for (const RelationshipDescription &relationship : relationships) {
        const EntityDescription &source = entities[relationship.sourceEntity];
        const EntityDescription &destination = entities[relationship.destinationEntity];
        // The primary key allows a pair once. The cascades remove the join rows of a deleted
        // object on either end, which RelationshipGraphs::removeObject() counts on for graphs not
        // loaded; SQLite applies them only on connections with foreign keys switched on.
        statements << QStringLiteral(
                          "CREATE TABLE %1 (%2 INTEGER NOT NULL REFERENCES %3(Z_PK) ON DELETE CASCADE, "
                          "%4 INTEGER NOT NULL REFERENCES %5(Z_PK) ON DELETE CASCADE, "
                          "PRIMARY KEY (%2, %4))")
                          .arg(relationship.joinTable, relationship.sourceColumn, source.table,
                               relationship.destinationColumn, destination.table);
        // The primary key's index starts with the source column, so a search by destination, as
        // its cascade makes, needs an index of its own.
        statements << QStringLiteral("CREATE INDEX %1_%2_INDEX ON %1 (%2)")
                          .arg(relationship.joinTable, relationship.destinationColumn);
    }
    return statements;
}
