#pragma once

#include "capture/CapturePreview.h"
#include "model/StorageContentType.h"
#include "platform/store/SpooledValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A copy on its way through the capture checks, not stored yet.
struct CapturedClipboardItem {
    QString type;           // "Text", "Link", "Code", "Color", "Image" or "File"
    CapturePreview preview; // the notification text; never stored
    QString appName;
    std::optional<QString> rawText;         // untrimmed; a file's path
    std::optional<QByteArray> rawImageData; // TIFF
    std::optional<qint64> byteCount;
    // A large text as it came, UTF-8 that decodes exactly (untrimmed), in place of rawText: it is
    // checked and stored without being decoded. Its preview is left empty unless its kind names
    // one (ClipboardContentReader::decodedItem() makes the item with its text and preview).
    std::optional<QByteArray> rawTextUtf8;
    // A large image's TIFF in a private file, in place of rawImageData: carried to the store, or
    // kept while the user is asked, without being held in memory.
    SpooledValuePtr imageFile;

    bool hasText() const { return rawText || rawTextUtf8; }
    bool hasImage() const { return rawImageData || imageFile; }
    // The TIFF's size, held or in its file.
    std::optional<qint64> imageByteCount() const {
        if (imageFile)
            return imageFile->size();
        return rawImageData ? std::optional<qint64>(rawImageData->size()) : std::nullopt;
    }
    // The text, decoded when it is held as UTF-8.
    std::optional<QString> text() const {
        if (rawTextUtf8)
            return QString::fromUtf8(*rawTextUtf8);
        return rawText;
    }

    // The type as an item stores it (lower-cased), and the kind it names.
    QString storedType() const { return type.toLower(); }
    std::optional<StorageContentType> kind() const { return StorageContentTypes::fromAnyCase(type); }
};
