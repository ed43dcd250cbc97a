#include "model/KestrovaSchema.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"

#include <QStringList>

namespace {

AttributeDescription attribute(const char *name, AttributeType type, bool optional = true,
                               QVariant defaultValue = QVariant(), bool unique = false) {
    const QString property = QString::fromLatin1(name);
    return AttributeDescription{
        property, QStringLiteral("Z") + property.toUpper(), type, optional, defaultValue, unique};
}

// The index of a digest column, of every row or only of the rows that have a digest.
QString digestIndex(const char *column, bool rowsWithADigestOnly) {
    const QString name = QLatin1String(column);
    QString statement = QStringLiteral("CREATE INDEX ZITEM_%1_INDEX ON ZITEM (%1)").arg(name);
    if (rowsWithADigestOnly)
        statement += QStringLiteral(" WHERE %1 IS NOT NULL").arg(name);
    return statement;
}

std::shared_ptr<Schema> buildSchemaV1() {
    auto schema = std::make_shared<Schema>();
    schema->versionIdentifier = KestrovaSchemaV1::versionIdentifier;

    EntityDescription item;
    item.name = QStringLiteral("Item");
    item.table = QStringLiteral("ZITEM");
    item.attributes = {
        attribute("id", AttributeType::Uuid, false, {}, true),
        attribute("contentType", AttributeType::String, false),
        attribute("textContent", AttributeType::String),
        attribute("imageData", AttributeType::Binary),
        attribute("sourceApp", AttributeType::String),
        attribute("timestamp", AttributeType::Date, false),
        attribute("fileSize", AttributeType::String),
        attribute("note", AttributeType::String),
        attribute("extractedText", AttributeType::String),
        attribute("socialPreviewImageData", AttributeType::Binary),
        attribute("previewImageData", AttributeType::Binary),
        attribute("storedDataByteCount", AttributeType::Int64, false, QVariant::fromValue(qint64(0))),
        attribute("isPinned", AttributeType::Bool, false, false),
        attribute("deletedAt", AttributeType::Date),
        attribute("textDigest", AttributeType::String),
        attribute("imageDigest", AttributeType::String),
    };
    // Lists read by time and, through this covering index, never walk the rows' texts; per-type
    // counts and retention read by type, case-insensitively.
    item.indexes = {
        QStringLiteral(
            "CREATE INDEX ZITEM_ZTIMESTAMP_INDEX ON ZITEM (ZTIMESTAMP, ZCONTENTTYPE, ZSOURCEAPP, ZISPINNED, "
            "ZDELETEDAT, ZSTOREDDATABYTECOUNT, ZID, ZIMAGEDATA, ZSOCIALPREVIEWIMAGEDATA, ZPREVIEWIMAGEDATA)"),
        QStringLiteral("CREATE INDEX ZITEM_ZCONTENTTYPE_INDEX ON ZITEM (ZCONTENTTYPE COLLATE NOCASE, "
                       "ZDELETEDAT, ZTIMESTAMP)"),
        // The duplicate test of every capture looks content up by its digest.
        digestIndex("ZTEXTDIGEST", false),
        digestIndex("ZIMAGEDIGEST", false),
    };
    item.factory = [] { return std::make_shared<Item>(); };

    EntityDescription category;
    category.name = QStringLiteral("CategoryDefinition");
    category.table = QStringLiteral("ZCATEGORYDEFINITION");
    category.attributes = {
        attribute("id", AttributeType::Uuid, false),
        attribute("name", AttributeType::String, false),
        attribute("colorHex", AttributeType::String, false),
        attribute("isDefault", AttributeType::Bool, false),
    };
    category.factory = [] { return std::make_shared<CategoryDefinition>(); };

    schema->entities = {item, category};

    RelationshipDescription categories;
    categories.sourceEntity = 0;
    categories.sourceName = QStringLiteral("categories");
    categories.destinationEntity = 1;
    categories.destinationName = QStringLiteral("items");
    categories.joinTable = QStringLiteral("Z_1CATEGORIES");
    categories.sourceColumn = QStringLiteral("Z_1ITEMS");
    categories.destinationColumn = QStringLiteral("Z_2CATEGORIES");
    schema->relationships = {categories};
    return schema;
}

std::shared_ptr<Schema> buildSchemaV2() {
    std::shared_ptr<Schema> schema = buildSchemaV1();
    schema->versionIdentifier = KestrovaSchemaV2::versionIdentifier;
    // The searches of the panels and the dashboard look for a text anywhere in these.
    schema->entities[Item::entityIndex()].searchableAttributes = {
        Item::TextContent, Item::SourceApp, Item::Note, Item::ExtractedText, Item::ContentType};
    return schema;
}

std::shared_ptr<Schema> buildSchemaV3() {
    std::shared_ptr<Schema> schema = buildSchemaV1();
    schema->versionIdentifier = KestrovaSchemaV3::versionIdentifier;
    // Left by 1.1.0; dropping it at once could hold the opening for seconds on a long history.
    schema->obsoleteTables = {KestrovaSchemaV2::schema()->entities[Item::entityIndex()].searchTable()};
    return schema;
}

std::shared_ptr<Schema> buildSchemaV4() {
    std::shared_ptr<Schema> schema = buildSchemaV3();
    schema->versionIdentifier = KestrovaSchemaV4::versionIdentifier;
    for (int digest : {Item::TextDigest, Item::ImageDigest})
        schema->entities[Item::entityIndex()].attributes[digest].type = AttributeType::HexBytes;
    return schema;
}

std::shared_ptr<Schema> buildSchemaV5() {
    std::shared_ptr<Schema> schema = buildSchemaV4();
    schema->versionIdentifier = KestrovaSchemaV5::versionIdentifier;
    // An item has a text or an image: each digest index held an entry without a digest for every
    // row of the other kind, and a save of either kind wrote a page of both indexes. A look-up of a
    // digest, or of a range of digests, compares the column, which lets SQLite use an index that
    // leaves the rows without one out.
    QStringList &indexes = schema->entities[Item::entityIndex()].indexes;
    for (const char *column : {"ZTEXTDIGEST", "ZIMAGEDIGEST"}) {
        const qsizetype at = indexes.indexOf(digestIndex(column, false));
        Q_ASSERT(at >= 0);
        indexes[at] = digestIndex(column, true);
    }
    return schema;
}

// 1.0.0 -> 1.2.0, 1.2.0 -> 1.3.0 and 1.3.0 -> 1.4.0: the same tables. The columns of the digests
// keep the type they were made with (text affinity leaves bytes as they are bound). A store of
// 1.3.0 keeps its digest indexes whole: building them again reads every row under the write lock,
// which would hold every save for seconds on a long history, and the file would not shrink.
bool keepTables(SqliteDatabase &) {
    return true;
}

// 1.1.0 -> 1.2.0: the triggers go now, so that no save or deletion feeds the substring index any
// more; its tables, no longer read, are emptied and dropped in the background.
bool dropTextSearchTriggers(SqliteDatabase &db) {
    const QString index = KestrovaSchemaV2::schema()->entities[Item::entityIndex()].searchTable();
    for (const char *suffix : {"_INSERTED", "_DELETED", "_UPDATED"}) {
        if (db.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(index, QLatin1String(suffix))))
            return false;
    }
    return true;
}

} // namespace

namespace KestrovaSchemaV1 {

std::shared_ptr<const Schema> schema() {
    static const std::shared_ptr<const Schema> instance = buildSchemaV1();
    return instance;
}

} // namespace KestrovaSchemaV1

namespace KestrovaSchemaV2 {

std::shared_ptr<const Schema> schema() {
    static const std::shared_ptr<const Schema> instance = buildSchemaV2();
    return instance;
}

} // namespace KestrovaSchemaV2

namespace KestrovaSchemaV3 {

std::shared_ptr<const Schema> schema() {
    static const std::shared_ptr<const Schema> instance = buildSchemaV3();
    return instance;
}

} // namespace KestrovaSchemaV3

namespace KestrovaSchemaV4 {

std::shared_ptr<const Schema> schema() {
    static const std::shared_ptr<const Schema> instance = buildSchemaV4();
    return instance;
}

} // namespace KestrovaSchemaV4

namespace KestrovaSchemaV5 {

std::shared_ptr<const Schema> schema() {
    static const std::shared_ptr<const Schema> instance = buildSchemaV5();
    return instance;
}

} // namespace KestrovaSchemaV5

namespace KestrovaMigrationPlan {

const MigrationPlan &plan() {
    static const MigrationPlan instance{
        {KestrovaSchemaV1::schema(), KestrovaSchemaV2::schema(), KestrovaSchemaV3::schema(),
         KestrovaSchemaV4::schema(), KestrovaSchemaV5::schema()},
        {MigrationStage{KestrovaSchemaV1::versionIdentifier, KestrovaSchemaV3::versionIdentifier, keepTables},
         MigrationStage{KestrovaSchemaV2::versionIdentifier, KestrovaSchemaV3::versionIdentifier,
                        dropTextSearchTriggers},
         MigrationStage{KestrovaSchemaV3::versionIdentifier, KestrovaSchemaV4::versionIdentifier, keepTables},
         MigrationStage{KestrovaSchemaV4::versionIdentifier, KestrovaSchemaV5::versionIdentifier,
                        keepTables}}};
    return instance;
}

} // namespace KestrovaMigrationPlan
