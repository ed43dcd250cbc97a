/*
 * Builds a history entry from a captured copy. make() copies the fields into one set of values,
 * takes the size label from sizeText(), adds a preview for an image, and hands the set to
 * Item::create(). The two functions keep no state between calls.
 */
#include "capture/CaptureRecord.h"

#include "capture/ImageDownsampler.h"
#include "model/ByteCount.h"

#include <QUuid>

ItemPtr CaptureRecord::make(const CapturedClipboardItem &item, const QDateTime &timestamp,
                            const std::optional<QString> &knownTextDigest, const QImage &picture) {
    Item::Values values;
    values.knownTextDigest = knownTextDigest;
    values.id = QUuid::createUuid();
    values.contentType = item.storedType();
    values.textContent = item.rawText;
    values.textContentUtf8 = item.rawTextUtf8;
    values.imageData = item.rawImageData;
    values.imageFile = item.imageFile;
    values.sourceApp = item.appName;
    // CapturePreparation::prepare() passes a null QDateTime here, so its records carry no time
    // yet.
    values.timestamp = timestamp;
    values.fileSize = sizeText(item);
    if (item.imageFile) {
        const SpooledValuePtr file = item.imageFile;
        if (!picture.isNull()) {
            // The file is handed over as a callback next to its size, so its bytes aren't loaded
            // here first.
            values.previewImageData = ImageDownsampler::downsampledImageData(
                file->size(), [&file] { return file->readAll(); }, picture, previewPixelLimit);
        } else if (const std::optional<QByteArray> data = file->readAll()) {
            values.previewImageData = ImageDownsampler::downsampledImageData(*data, previewPixelLimit);
        }
    } else if (item.rawImageData) {
        values.previewImageData =
            picture.isNull()
                ? ImageDownsampler::downsampledImageData(*item.rawImageData, previewPixelLimit)
                : ImageDownsampler::downsampledImageData(*item.rawImageData, picture, previewPixelLimit);
    }
    return Item::create(values);
}

std::optional<QString> CaptureRecord::sizeText(const CapturedClipboardItem &item) {
    if (item.byteCount)
        return formattedByteCount(*item.byteCount);
    // Must precede the text cases: a file's rawText is its path, whose length says nothing about
    // the file's size.
    if (item.kind() == StorageContentType::file && item.rawText) {
        if (const std::optional<qint64> size = fileSizeOnDisk(*item.rawText))
            return formattedByteCount(*size);
    }
    if (const std::optional<qint64> imageBytes = item.imageByteCount())
        return formattedByteCount(*imageBytes);
    if (item.rawTextUtf8)
        return formattedByteCount(item.rawTextUtf8->size());
    // Counts UTF-8 bytes, not UTF-16 units: "é" is one unit but two bytes.
    if (item.rawText)
        return formattedByteCount(item.rawText->toUtf8().size());
    return std::nullopt;
}
