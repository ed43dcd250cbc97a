/*
 * Decides which actions an item offers and returns them as plain data, without creating any
 * widgets. The list runs from general paste entries through blocks that depend on the content type
 * to deletion at the end. browserURL serves both this list and the capture step in
 * QuickPasteItemActions, so the browser entry and the address it opens follow one rule.
 */
#include "fastpaste/QuickPasteItemMenu.h"

namespace {

using Entry = QuickPasteMenuEntry;
using Kind = Entry::Kind;

// The new entry is enabled, not destructive and has no submenu; callers change those fields
// afterwards.
Entry entry(Kind kind, const QString &title, const QStringList &iconNames = {}) {
    Entry e;
    e.kind = kind;
    e.title = title;
    e.iconNames = iconNames;
    return e;
}

// Relies on separator being the default kind of an entry.
Entry separator() {
    return Entry{};
}

} // namespace

QList<QuickPasteMenuEntry> QuickPasteItemMenu::entries(const Item &item, bool hasAppendTarget) {
    // Holds nothing for an unrecognised type. Comparing that with any concrete type is false, so
    // such an item gets none of the type-specific blocks below.
    const std::optional<StorageContentType> type = item.contentTypeInAnyCase();
    // An empty text counts as present.
    const bool hasText = item.textContent().has_value();

    QList<Entry> entries;
    entries << entry(Kind::paste, QStringLiteral("Paste"), {QStringLiteral("edit-paste")})
            << entry(Kind::copy, QStringLiteral("Copy"), {QStringLiteral("edit-copy")});
    // The same two conditions are tested again when these entries run, because the item can change
    // while the menu is open.
    if (item.isTextual() && hasText) {
        entries << entry(Kind::pasteWithoutFormatting, QStringLiteral("Paste Without Formatting"),
                         {QStringLiteral("format-text-plain"), QStringLiteral("text-x-generic")});
        Entry append = entry(Kind::appendToPreviousText, QStringLiteral("Append to Previous Text Item"),
                             {QStringLiteral("insert-text"), QStringLiteral("list-add")});
        append.enabled = hasAppendTarget;
        entries << append;
    }
    // If no block below applies, this separator meets the one before the delete entry; QMenu
    // collapses neighbouring separators by default.
    entries << separator();

    if (browserURL(item)) {
        entries << entry(Kind::openInBrowser, QStringLiteral("Open in Browser"),
                         {QStringLiteral("internet-web-browser"), QStringLiteral("web-browser")})
                << separator();
    }

    // Links are included, so a link item can have both the browser entry and the text transforms.
    if ((type == StorageContentType::text || type == StorageContentType::link) && hasText) {
        Entry transform = entry(Kind::transformText, QStringLiteral("Transform Text"));
        transform.submenu << entry(Kind::uppercase, QStringLiteral("UPPERCASE"))
                          << entry(Kind::lowercase, QStringLiteral("lowercase"))
                          << entry(Kind::trimWhitespace, QStringLiteral("Trim Whitespaces"));
        entries << transform;
    }
    if (type == StorageContentType::color && hasText) {
        Entry transform = entry(Kind::transformColor, QStringLiteral("Transform Color"));
        // A non-empty submenu is what makes the menu builder create a nested menu.
        transform.submenu << entry(Kind::copyAsRGB, QStringLiteral("Copy as RGB"))
                          << entry(Kind::copyAsCSSVariable, QStringLiteral("Copy as CSS Variable"));
        entries << transform;
    }
    // The byte count is known without reading the image from the store.
    if (type == StorageContentType::image && item.imageDataByteCount().has_value()) {
        entries << entry(Kind::saveAsPNG, QStringLiteral("Save as PNG..."),
                         {QStringLiteral("document-save-as")})
                << entry(Kind::extractText, QStringLiteral("Extract Text (OCR)"),
                         {QStringLiteral("edit-find"), QStringLiteral("system-search")});
    }

    Entry remove = entry(Kind::deleteFromAll, QStringLiteral("Delete from All"),
                         {QStringLiteral("edit-delete"), QStringLiteral("user-trash")});
    // Passed on as the action's "destructive" property.
    remove.destructive = true;
    entries << separator() << remove;
    return entries;
}

std::optional<QUrl> QuickPasteItemMenu::browserURL(const Item &item) {
    // Also true when the item has no recognised type. A plain text item that happens to contain a
    // web address gets no browser entry.
    if (item.contentTypeInAnyCase() != StorageContentType::link)
        return std::nullopt;
    return item.linkURL();
}
