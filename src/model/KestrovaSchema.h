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

// The current schema, version 1.1.0: version 1.0.0 plus a substring index over the items' text,
// source app, note, recognised text and content type.
namespace KestrovaSchemaV2 {
inline const QString versionIdentifier = QStringLiteral("1.1.0");
std::shared_ptr<const Schema> schema();
} // namespace KestrovaSchemaV2

// The schema objects are made with; always the plan's current one.
namespace KestrovaSchema {
inline std::shared_ptr<const Schema> current() {
    return KestrovaSchemaV2::schema();
}
} // namespace KestrovaSchema

// The store's migration plan: 1.0.0, then 1.1.0, which builds the substring index from the stored rows.
namespace KestrovaMigrationPlan {
const MigrationPlan &plan();
} // namespace KestrovaMigrationPlan
