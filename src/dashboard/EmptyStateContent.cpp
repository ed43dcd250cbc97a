#include "dashboard/EmptyStateContent.h"

#include <array>
#include <utility>

namespace {

struct SmartRow {
    const char *key;
    const char *title;
    const char *base;
};

constexpr std::array<SmartRow, 6> smartRows{{
    {"smart_Text", "No text yet", "Copy some text."},
    {"smart_Links", "No links yet", "Copy a web address."},
    {"smart_Codes", "No code yet", "Copy a code snippet."},
    {"smart_Images", "No images yet", "Copy an image or screenshot."},
    {"smart_Files", "No files yet", "Copy a file in the file manager."},
    {"smart_Colors", "No colors yet", "Copy a color code."},
}};

} // namespace

QString messageSuffix(const QString &base, bool autoSaveClipboard) {
    return base + (autoSaveClipboard ? QStringLiteral(" Kestrova saves it here automatically.")
                                     : QStringLiteral(" Then choose Save to Kestrova in the notification."));
}

EmptyStateContent emptyStateContent(const QString &categoryName, const QString &searchText,
                                    bool autoSaveClipboard) {
    if (!searchText.trimmed().isEmpty())
        return {QStringLiteral("No results found"),
                QStringLiteral("Try a different search or choose another category."), false};
    if (categoryName.startsWith(QStringLiteral("col_")))
        return {QStringLiteral("This collection is empty"),
                QStringLiteral("Go to All, open an item\u2019s \u22EE menu, then choose Manage Collections."),
                true};
    if (categoryName == QStringLiteral("sys_Pinned"))
        return {QStringLiteral("No pinned items yet"),
                QStringLiteral("Pin an item to keep it close at hand."), false};
    if (categoryName.startsWith(QStringLiteral("app_")))
        return {QStringLiteral("No items yet"),
                QStringLiteral("Saved items from ") + categoryName.mid(4) +
                    QStringLiteral(" will appear here."),
                false};
    for (const SmartRow &row : smartRows) {
        if (categoryName == QLatin1String(row.key))
            return {QString::fromUtf8(row.title),
                    messageSuffix(QString::fromUtf8(row.base), autoSaveClipboard), false};
    }
    return {
        QStringLiteral("No items yet"),
        messageSuffix(QStringLiteral("Copy something to start your clipboard history."), autoSaveClipboard),
        false};
}
