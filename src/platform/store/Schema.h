#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class PersistentModel;
class SqliteDatabase;

enum class AttributeType {
    Uuid,   // QUuid, stored as 16 bytes
    String, // QString, stored as UTF-8 text
    Binary, // QByteArray, stored outside the entity's row and loaded on demand
    Date,   // QDateTime (UTC, millisecond precision), stored as seconds since 2001-01-01
    Int64,  // qint64
    Bool,   // bool, stored as 0 or 1
    // QString of hexadecimal digits (a digest), stored as the bytes they spell: half the room in
    // the row and in its index. Stores of earlier versions kept the digits as text, and their rows
    // are rewritten in the background after the store opens (HexTextRewrite): meanwhile reads take
    // either form and SQL comparisons match either. Such an attribute is indexed, which is how the
    // rows still holding text are found.
    HexBytes,
};

struct AttributeDescription {
    QString name;   // property name
    QString column; // "Z" + upper-cased name
    AttributeType type = AttributeType::String;
    bool optional = true;
    QVariant defaultValue; // schema default; invalid for none
    bool unique = false;
};

// A many-to-many relationship with the nullify rule on both ends, kept in a join table.
struct RelationshipDescription {
    int sourceEntity = 0; // the entity whose side keeps the order of the list
    QString sourceName;   // e.g. "categories"
    int destinationEntity = 0;
    QString destinationName;   // the inverse, e.g. "items"
    QString joinTable;         // e.g. "Z_1CATEGORIES"
    QString sourceColumn;      // key of the source object in the join table
    QString destinationColumn; // key of the destination object
};

struct EntityDescription {
    QString name;
    QString table;
    QVector<AttributeDescription> attributes;
    QStringList indexes; // CREATE INDEX statements (fixed text of the schema)
    // Text attributes with a substring index (SQLite FTS5, trigram tokens, case-insensitive) that
    // triggers keep in step with the table; empty for none.
    QVector<int> searchableAttributes;
    std::function<std::shared_ptr<PersistentModel>()> factory;

    int attributeIndex(const QString &name) const;
    int uniqueAttribute() const; // -1 when none

    // The index's table, named after the entity's table; empty when the entity has no index.
    QString searchTable() const;
    // The statements that create the index and its triggers (an empty list when there is none).
    QStringList textSearchStatements() const;
    // The statement that fills the index from the rows already stored.
    QString textSearchRebuildStatement() const;
    // Around deleting every row of the table inside one transaction: the triggers that follow
    // deleted rows (the index's, the set-aside keys', the binary values') are left out meanwhile
    // and made again before the transaction ends, so that the table, its binary values and the
    // index are each emptied as a whole rather than row by row.
    QStringList beforeDeletingAllRows() const;
    QStringList afterDeletingAllRows() const;
    // The trigger that deletes a deleted row's binary values; empty without binary attributes.
    QString binaryDeletionTrigger() const;

    // The keys of rows set aside: kept in the store but left out of every fetch by predicate, as
    // if deleted, until they are put back or deleted for good.
    QString setAsideTable() const;
    // Creates that table, and the trigger that takes a deleted row's key out of it, where missing.
    QStringList setAsideStatements() const;
};

// A versioned schema, as one stored file holds it.
struct Schema {
    QString versionIdentifier; // e.g. "1.0.0"
    QVector<EntityDescription> entities;
    QVector<RelationshipDescription> relationships;
    // Tables an earlier version made that this one no longer reads (with their shadow tables, named
    // after them with a "_" suffix): emptied a slice at a time and dropped in the background after
    // the store opens, wherever they are still there.
    QStringList obsoleteTables;

    // The statements that create the tables, indexes and triggers of a new store.
    QStringList creationStatements() const;
};

// The schemas a store file may have been written with, oldest first, and how to move between them.
struct MigrationStage {
    QString fromVersion;
    QString toVersion;
    std::function<bool(SqliteDatabase &)> migrate;
};

struct MigrationPlan {
    QVector<std::shared_ptr<const Schema>> schemas;
    QVector<MigrationStage> stages;

    std::shared_ptr<const Schema> currentSchema() const {
        return schemas.isEmpty() ? nullptr : schemas.last();
    }
};

// Tables of the store layer itself.
namespace StoreTables {
inline const QString metadata = QStringLiteral("Z_METADATA");
inline const QString binaryData = QStringLiteral("Z_BINARYDATA");
} // namespace StoreTables
