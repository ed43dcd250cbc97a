/*
 * Turns an item's type, text and source application into the picture and the line of text its row
 * shows. Images and colours with text return early with their own picture. Whatever is left, a
 * type that is not recognised included, ends in the glyph branch, which gets its picture from
 * contentGlyphName.
 */
#include "fastpaste/QuickPasteRowContent.h"

#include "ui/ContentTypeGlyph.h"
#include "ui/HexColor.h"

QuickPasteRowContent QuickPasteRowContent::forItem(const QString &contentType,
                                                   const std::optional<QString> &textContent,
                                                   const std::optional<QString> &sourceApp) {
    QuickPasteRowContent content;
    const std::optional<StorageContentType> type = StorageContentTypes::fromAnyCase(contentType);
    if (type == StorageContentType::image) {
        content.leading = Leading::thumbnail;
        content.text = QStringLiteral("Image copied from ") + sourceApp.value_or(QStringLiteral("Unknown"));
        return content;
    }
    // A colour without text skips this branch and gets a glyph and an empty line instead.
    if (type == StorageContentType::color && textContent) {
        content.leading = Leading::swatch;
        content.swatchColor = colorFromHex(*textContent);
        content.text = textContent->toUpper();
        content.monospaced = true;
        return content;
    }
    content.leading = Leading::glyph;
    content.glyphName = contentGlyphName(contentType);
    // Only the start is ever visible; a huge text is not carried around whole.
    content.text = textContent.value_or(QString()).left(textLength);
    // Replaced after the cut, one character for one, so the length stays within textLength.
    content.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return content;
}

QString QuickPasteRowContent::contentGlyphName(const QString &contentType) {
    return ContentTypeGlyph::name(
        StorageContentTypes::fromAnyCase(contentType).value_or(StorageContentType::text));
}
