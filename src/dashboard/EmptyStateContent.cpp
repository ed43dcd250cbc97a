/*
 * Picks the title, message and button flag for an empty dashboard by testing rules in order and
 * returning at the first match. The search text is tested before the category key is even parsed,
 * so a search inside an empty collection reports no results. Content types take their words from
 * typeWording(), and those messages, like the final fallback, end with messageSuffix().
 */
#include "dashboard/EmptyStateContent.h"

#include "sidebar/DashboardSelectionKey.h"

namespace {

struct TypeWording {
    const char *title;
    const char *base;
};

// The wording of a smart category that keeps one content type.
TypeWording typeWording(StorageContentType type) {
    switch (type) {
    case StorageContentType::text:
        return {"No text yet", "Copy some text."};
    case StorageContentType::link:
        return {"No links yet", "Copy a web address."};
    case StorageContentType::code:
        return {"No code yet", "Copy a code snippet."};
    case StorageContentType::image:
        return {"No images yet", "Copy an image or screenshot."};
    case StorageContentType::file:
        return {"No files yet", "Copy a file in the file manager."};
    case StorageContentType::color:
        return {"No colors yet", "Copy a color code."};
    }
    // Reached only for a value outside the listed types. Both pointers are then null, which
    // QString::fromUtf8() turns into empty texts.
    return {};
}

} // namespace

// Both endings begin with a space, so the base must be a finished sentence without a trailing one.
QString messageSuffix(const QString &base, bool autoSaveClipboard) {
    return base + (autoSaveClipboard ? QStringLiteral(" Kestrova saves it here automatically.")
                                     : QStringLiteral(" Then choose Save to Kestrova in the notification."));
}

EmptyStateContent emptyStateContent(const QString &categoryName, const QString &searchText,
                                    bool autoSaveClipboard) {
    // Trimming makes a search of blanks count as no search.
    if (!searchText.trimmed().isEmpty())
        return {QStringLiteral("No results found"),
                QStringLiteral("Try a different search or choose another category."), false};
    const DashboardSelectionKey key(categoryName);
    // The only case that asks for the browse button, since its message sends the user to All.
    if (key.kind() == DashboardSelectionKey::Kind::collection)
        return {QStringLiteral("This collection is empty"),
                QStringLiteral("Go to All, open an item\u2019s \u22EE menu, then choose Manage Collections."),
                true};
    if (key.kind() == DashboardSelectionKey::Kind::pinned)
        return {QStringLiteral("No pinned items yet"),
                QStringLiteral("Pin an item to keep it close at hand."), false};
    if (key.kind() == DashboardSelectionKey::Kind::application)
        return {QStringLiteral("No items yet"),
                QStringLiteral("Saved items from ") + key.name() + QStringLiteral(" will appear here."),
                false};
    // contentType() is empty for a key without a type, which then falls through to the general
    // wording below.
    if (const std::optional<StorageContentType> type = key.contentType()) {
        const TypeWording wording = typeWording(*type);
        return {QString::fromUtf8(wording.title),
                messageSuffix(QString::fromUtf8(wording.base), autoSaveClipboard), false};
    }
    return {
        QStringLiteral("No items yet"),
        messageSuffix(QStringLiteral("Copy something to start your clipboard history."), autoSaveClipboard),
        false};
}
