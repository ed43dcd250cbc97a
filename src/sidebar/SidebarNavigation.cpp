/*
 * Builds the sidebar's fixed rows as plain values and repairs a selection key that lacks an
 * underscore. Nothing is kept between calls, so a row carries the counts it was built with and new
 * counts need new rows.
 */
#include "sidebar/SidebarNavigation.h"

#include "ui/ContentTypeGlyph.h"

// Only the underscore is tested: "All" and an empty key are replaced, while an unknown key such as
// "foo_bar" passes unchanged.
QString SidebarNavigation::normalized(const QString &key) {
    return key.contains(QLatin1Char('_')) ? key : DashboardSelectionKey::allItems().text();
}

SidebarNavigation::Row SidebarNavigation::pinnedRow(const SidebarHistoryCounts &counts) {
    return {DashboardSelectionKey::pinned(), QStringLiteral("Pinned"), QStringLiteral("Pin"), counts.pinned};
}

QVector<SidebarNavigation::Row> SidebarNavigation::smartRows(const SidebarHistoryCounts &counts) {
    QVector<Row> rows{{DashboardSelectionKey::allItems(), QStringLiteral("All"),
                       QStringLiteral("FolderLibrary"), counts.total}};
    // A type's count is of the items that store it exactly so.
    for (const StorageContentType type : StorageContentTypes::allCases())
        rows.append({DashboardSelectionKey::contentType(type), StorageContentTypes::title(type),
                     ContentTypeGlyph::name(type), counts.types.value(StorageContentTypes::rawValue(type))});
    return rows;
}

SidebarNavigation::Row SidebarNavigation::newCollectionRow() {
    // This key has an underscore too, so normalized() would not replace it if it were stored as
    // the selection.
    return {newCollectionKey, QStringLiteral("New Collection"), QStringLiteral("Plus"), std::nullopt};
}

SidebarNavigation::Row SidebarNavigation::settingsRow() {
    return {DashboardSelectionKey::settings(), QStringLiteral("Settings"), QStringLiteral("Gearshape"),
            std::nullopt};
}
