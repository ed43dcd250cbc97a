#include "sidebar/SidebarNavigation.h"

QString SidebarNavigation::normalized(const QString &key) {
    return key.contains(QLatin1Char('_')) ? key : allKey;
}

SidebarNavigation::Row SidebarNavigation::pinnedRow(const SidebarHistoryCounts &counts) {
    return {pinnedKey, QStringLiteral("Pinned"), QStringLiteral("Pin"), counts.pinned};
}

QVector<SidebarNavigation::Row> SidebarNavigation::smartRows(const SidebarHistoryCounts &counts) {
    auto type = [&](const char *name) { return counts.types.value(QString::fromLatin1(name)); };
    return {
        {allKey, QStringLiteral("All"), QStringLiteral("FolderLibrary"), counts.total},
        {QStringLiteral("smart_Text"), QStringLiteral("Text"), QStringLiteral("TextSquare"), type("text")},
        {QStringLiteral("smart_Links"), QStringLiteral("Links"), QStringLiteral("Link"), type("link")},
        {QStringLiteral("smart_Codes"), QStringLiteral("Code"), QStringLiteral("SourceCodeSquare"),
         type("code")},
        {QStringLiteral("smart_Images"), QStringLiteral("Images"), QStringLiteral("Image"), type("image")},
        {QStringLiteral("smart_Files"), QStringLiteral("Files"), QStringLiteral("File"), type("file")},
        {QStringLiteral("smart_Colors"), QStringLiteral("Colors"), QStringLiteral("Colors"), type("color")},
    };
}

SidebarNavigation::Row SidebarNavigation::newCollectionRow() {
    return {newCollectionKey, QStringLiteral("New Collection"), QStringLiteral("Plus"), std::nullopt};
}

SidebarNavigation::Row SidebarNavigation::settingsRow() {
    return {settingsKey, QStringLiteral("Settings"), QStringLiteral("Gearshape"), std::nullopt};
}
