#pragma once

#include "platform/store/Schema.h"

#include <memory>

// The history store's first schema, version 1.0.0: Item, then CategoryDefinition, related
// many-to-many. Stores written with it are migrated when opened.
namespace KestrovaSchemaV1 {
inline const QString versionIdentifier = QStringLiteral("1.0.0");
std::shared_ptr<const Schema> schema();
// Index of the Item.categories / CategoryDefinition.items relationship (the same in every version).
constexpr int categoriesRelationship = 0;
} // namespace KestrovaSchemaV1

// Version 1.1.0: version 1.0.0 plus a substring index over the items' text, source app, note,
// recognised text and content type (SQLite FTS5, trigrams), which triggers kept in step.
namespace KestrovaSchemaV2 {
inline const QString versionIdentifier = QStringLiteral("1.1.0");
std::shared_ptr<const Schema> schema();
} // namespace KestrovaSchemaV2

// Version 1.2.0: the tables of 1.0.0 again. Searches go through an index kept in memory; the
// substring index of 1.1.0 made the store about 40 % larger and every deletion of a long text slow.
namespace KestrovaSchemaV3 {
inline const QString versionIdentifier = QStringLiteral("1.2.0");
std::shared_ptr<const Schema> schema();
} // namespace KestrovaSchemaV3

// Version 1.3.0: the tables of 1.0.0, with the two digests kept as their 32 bytes
// (AttributeType::HexBytes) rather than as 64 hexadecimal characters, in the row and again in its
// index.
namespace KestrovaSchemaV4 {
inline const QString versionIdentifier = QStringLiteral("1.3.0");
std::shared_ptr<const Schema> schema();
} // namespace KestrovaSchemaV4

// The current schema, version 1.4.0: the tables of 1.3.0, each digest's index holding only the
// rows that have that digest (a text's or an image's), in stores made with it.
namespace KestrovaSchemaV5 {
inline const QString versionIdentifier = QStringLiteral("1.4.0");
std::shared_ptr<const Schema> schema();
} // namespace KestrovaSchemaV5

// The schema objects are made with; always the plan's current one.
namespace KestrovaSchema {
inline std::shared_ptr<const Schema> current() {
    return KestrovaSchemaV5::schema();
}
} // namespace KestrovaSchema

// The store's migration plan: 1.0.0 and 1.1.0 both move to 1.2.0, 1.2.0 to 1.3.0, and 1.3.0 to
// 1.4.0. From 1.1.0 only the substring index's triggers go while the store opens; its tables are
// emptied and dropped in the background afterwards (the schema names them obsolete). The digests
// earlier versions kept as text are rewritten as bytes in the background too (HexTextRewrite); the
// opening changes no row. A store of 1.3.0 keeps its digest indexes whole.
namespace KestrovaMigrationPlan {
const MigrationPlan &plan();
} // namespace KestrovaMigrationPlan
