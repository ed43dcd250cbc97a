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

// The current schema, version 1.2.0: the tables of 1.0.0 again. Searches go through an index kept
// in memory; the substring index of 1.1.0 made the store about 40 % larger and every deletion of a
// long text slow.
namespace KestrovaSchemaV3 {
inline const QString versionIdentifier = QStringLiteral("1.2.0");
std::shared_ptr<const Schema> schema();
} // namespace KestrovaSchemaV3

// The schema objects are made with; always the plan's current one.
namespace KestrovaSchema {
inline std::shared_ptr<const Schema> current() {
    return KestrovaSchemaV3::schema();
}
} // namespace KestrovaSchema

// The store's migration plan: 1.0.0 and 1.1.0 both move to 1.2.0. From 1.1.0 only the substring
// index's triggers go while the store opens; its tables are emptied and dropped in the background
// afterwards (the schema names them obsolete).
namespace KestrovaMigrationPlan {
const MigrationPlan &plan();
} // namespace KestrovaMigrationPlan
