#pragma once

#include "capture/CapturedClipboardItem.h"
#include "model/Item.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

// The history entry a captured copy becomes: its texts or image, source application, size text,
// byte count and preview image. Made on the capture pool; a text saved after the user's answer,
// which costs little, on the main thread.
class CaptureRecord {
public:
    // The item a capture becomes, with its preview image, size text and byte count. `picture`,
    // when not null, is what the item's image data decodes to (ClipboardContentReader gives it):
    // the preview is reduced from it instead of decoding the data again.
    static ItemPtr make(const CapturedClipboardItem &item, const QDateTime &timestamp,
                        const std::optional<QString> &knownTextDigest = std::nullopt,
                        const QImage &picture = QImage());
    // The size shown for a copy: the byte count it came with, a file's size on the disk, else the
    // size of its image data or of its text in UTF-8.
    static std::optional<QString> sizeText(const CapturedClipboardItem &item);

    // The longer side of a preview image, at most.
    static constexpr double previewPixelLimit = 960;
};
