#pragma once

#include "platform/store/Schema.h"

#include <memory>

// The history store's schema, version 1.0.0: Item, then CategoryDefinition, related many-to-many.
namespace KestrovaSchemaV1 {
inline const QString versionIdentifier = QStringLiteral("1.0.0");
std::shared_ptr<const Schema> schema();
// Index of the Item.categories / CategoryDefinition.items relationship.
constexpr int categoriesRelationship = 0;
} // namespace KestrovaSchemaV1

// The store's migration plan: only KestrovaSchemaV1, no stages.
namespace KestrovaMigrationPlan {
const MigrationPlan &plan();
} // namespace KestrovaMigrationPlan
