#pragma once

#include "capture/CapturePreview.h"
#include "model/StorageContentType.h"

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

    // The type as an item stores it (lower-cased), and the kind it names.
    QString storedType() const { return type.toLower(); }
    std::optional<StorageContentType> kind() const { return StorageContentTypes::fromAnyCase(type); }
};
