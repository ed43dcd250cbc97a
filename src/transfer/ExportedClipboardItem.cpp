/*
 * Converts between stored items and export records, and judges the image values on the way.
 * fromItem() fills a record from an item, and itemValues() hands a record's values back for a new
 * item. If the record still has undecoded images, decodeImages() must run before itemValues(),
 * which does not look at them.
 */
#include "transfer/ExportedClipboardItem.h"

#include "transfer/ExportFileReader.h"

#include "model/CategoryDefinition.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

ExportedClipboardItem ExportedClipboardItem::fromItem(const Item &item) {
    ExportedClipboardItem record;
    record.id = item.id();
    record.contentType = item.contentType();
    record.textContent = item.textContent();
    record.imageData = item.imageData();
    record.sourceApp = item.sourceApp();
    record.timestamp = item.timestamp().toUTC();
    record.fileSize = item.fileSize();
    record.note = item.note();
    record.extractedText = item.extractedText();
    record.socialPreviewImageData = item.socialPreviewImageData();
    record.previewImageData = item.previewImageData();
    record.isPinned = item.isPinned();
    for (const CategoryDefinitionPtr &collection : item.categories())
        record.categories << collection->name();
    // Sorted so that the result does not depend on the order in which the item gives its
    // collections.
    std::sort(record.categories.begin(), record.categories.end(), codePointLess);
    return record;
}

void ExportedClipboardItem::decodeImages() {
    for (UndecodedImage &undecoded : undecodedImages) {
        std::optional<QByteArray> &target = undecoded.field == ImageField::image ? imageData
                                            : undecoded.field == ImageField::socialPreview
                                                ? socialPreviewImageData
                                                : previewImageData;
        // Assigned even when decoding fails, so a bad value leaves the field empty.
        target = decodeImage(undecoded.field, undecoded.base64);
    }
    // Emptied so that a second call changes nothing and the Base64 text is released.
    undecodedImages.clear();
}

std::optional<QByteArray> ExportedClipboardItem::decodeImage(ImageField field, QByteArrayView base64) {
    std::optional<QByteArray> bytes = ExportFileReader::decodeBase64(base64);
    if (bytes && field == ImageField::image && !isImage(*bytes))
        return std::nullopt;
    return bytes;
}

bool ExportedClipboardItem::isImage(const QByteArray &bytes) {
    // Declared before the reader, which keeps a pointer to it and so must go first.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return false;
    // Formats that tell their size from the header must tell a real one.
    return !reader.supportsOption(QImageIOHandler::Size) || !reader.size().isEmpty();
}

// The category names are not among these values; the caller has to take them from the record.
Item::Values ExportedClipboardItem::itemValues() const {
    return Item::Values{.id = id,
                        .contentType = contentType,
                        .textContent = textContent,
                        .imageData = imageData,
                        .sourceApp = sourceApp,
                        .timestamp = timestamp,
                        .fileSize = fileSize,
                        .note = note,
                        .extractedText = extractedText,
                        .socialPreviewImageData = socialPreviewImageData,
                        .previewImageData = previewImageData,
                        .isPinned = isPinned,
                        .textContentUtf8 = textContentUtf8};
}

bool ExportedClipboardItem::codePointLess(const QString &a, const QString &b) {
    // UTF-16 order puts U+E000...U+FFFF after the surrogates of U+10000 and above; code-point
    // order does not. Lifting surrogates above the rest of the BMP gives code-point order.
    auto weight = [](char16_t unit) -> quint32 {
        // U+FF5E against U+1F600 compares 0xff5e with 0xd83d, which is lifted to 0x1d83d and so
        // comes later, as it should. Two surrogates are lifted alike and keep their order.
        return QChar::isSurrogate(unit) ? quint32(unit) + 0x10000 : quint32(unit);
    };
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return weight(x) < weight(y);
    }
    // Equal as far as the shorter one goes, so the shorter comes first: "Work" before "Works".
    return a.size() < b.size();
}
