/*
 * Derives from an item what its summary shows: texts, swatch colour and picture source. The
 * functions keep no state and read the item anew on each call. Type decisions go through kindOf(),
 * apart from the isTextual() test in title(), so label, glyph and special cases agree on the kind.
 * Where a value is missing, the title falls back to the type label, and the swatch and picture
 * source to none.
 */
#include "cards/CollectionItemPreviewContent.h"

#include "ui/ContentTypeGlyph.h"
#include "ui/HexColor.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// The kind as the summary reads it: in any letter case, anything unknown as text.
StorageContentType kindOf(const QString &contentType) {
    return StorageContentTypes::fromAnyCase(contentType).value_or(StorageContentType::text);
}

} // namespace

CollectionItemPreviewContent::TypeInfo CollectionItemPreviewContent::typeInfo(const QString &contentType) {
    const StorageContentType kind = kindOf(contentType);
    return {StorageContentTypes::singularTitle(kind), ContentTypeGlyph::name(kind)};
}

QString CollectionItemPreviewContent::title(const Item &item) {
    const std::optional<QString> text = item.textContent();
    if (kindOf(item.contentType()) == StorageContentType::file && text) {
        // The last component, also of a folder's path written with a closing slash.
        const QString cleaned = QDir::cleanPath(*text);
        // "/home/work/" is cleaned to "/home/work" and gives "work"; uncleaned, the closing slash
        // would leave an empty name. The root "/" has no last component and is shown whole.
        const QString name = QFileInfo(cleaned).fileName();
        if (!name.isEmpty())
            return name;
        if (!cleaned.isEmpty())
            return cleaned;
    }
    // Trimming serves only this test: text that is not blank keeps its leading spaces in the
    // title.
    if (item.isTextual() && text && !text->trimmed().isEmpty()) {
        // Characters as people count them (grapheme clusters): an accent or an emoji sequence
        // is never cut apart.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *text);
        // The default for text shorter than the limit. With five letters the sixth step returns -1
        // and the position is -1 as well, so the end stays 5; with 300 plain letters the loop
        // stops at position 240.
        qsizetype end = text->size();
        for (int counted = 0; counted < maxTitleCharacters; ++counted) {
            if (finder.toNextBoundary() < 0)
                break;
        }
        if (finder.position() >= 0)
            end = finder.position();
        return text->left(end);
    }
    return typeInfo(item.contentType()).label;
}

QString CollectionItemPreviewContent::subtitle(const Item &item) {
    QStringList parts{typeInfo(item.contentType()).label};
    if (const auto source = item.sourceApp(); source && !source->isEmpty())
        parts << *source;
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool CollectionItemPreviewContent::isCode(const Item &item) {
    return kindOf(item.contentType()) == StorageContentType::code;
}

std::optional<QColor> CollectionItemPreviewContent::swatchColor(const Item &item) {
    if (kindOf(item.contentType()) != StorageContentType::color)
        return std::nullopt;
    const std::optional<QString> text = item.textContent();
    // Without a swatch the caller can go on to a stored picture or the glyph.
    if (!text)
        return std::nullopt;
    return colorFromHex(*text);
}

CollectionItemPreviewContent::ThumbnailSource
CollectionItemPreviewContent::thumbnailSource(const Item &item) {
    // The presence of a byte count decides, not its size, so a stored count of 0 still selects
    // that source.
    if (kindOf(item.contentType()) == StorageContentType::image) {
        if (item.previewImageDataByteCount())
            return ThumbnailSource::preview;
        if (item.imageDataByteCount())
            return ThumbnailSource::image;
        return ThumbnailSource::none;
    }
    if (item.socialPreviewImageDataByteCount())
        return ThumbnailSource::socialPreview;
    if (item.previewImageDataByteCount())
        return ThumbnailSource::preview;
    return ThumbnailSource::none;
}
