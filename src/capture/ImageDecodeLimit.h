#pragma once

#include <QImage>
#include <QSize>

#include <optional>

class QImageReader;

// How much memory a picture may take decoded. Qt's image readers keep one limit for the whole
// process: the launch sets it once, before any reader runs, to the largest limit below, and nothing
// changes it afterwards (another thread may be reading). Capture, Save as PNG, text recognition and
// link previews also check the picture a header names against their own limit before a pixel is
// decoded; the readers of pictures the history already accepted rely on Qt's limit alone.
class ImageDecodeLimit {
public:
    // Copied images, images saved to a file, text recognition: as large as 8000 x 8000 with alpha
    // they take 256 MB decoded, which Qt's default limit of 128 MB would refuse.
    static constexpr int capturedImageMB = 1024;
    // Pictures fetched from the web for link previews.
    static constexpr int linkPreviewMB = 128;

    // Sets Qt's process-wide limit to capturedImageMB. Called once at start (the launch, and the
    // main of every test and benchmark program).
    static void install();

    // The bytes a picture of this size takes decoded to the format, rows aligned as Qt aligns them.
    static qint64 decodedByteCount(QSize size, QImage::Format format);
    static bool fits(QSize size, QImage::Format format, int limitMB);
    // The bytes the reader's picture would take decoded, from its header alone: in the format the
    // reader decodes to, or in 32-bit pixels when it does not tell. Nothing when the header names
    // no size.
    static std::optional<qint64> decodedByteCount(QImageReader &reader);
    // Whether the reader's header names a picture that takes more than limitMB decoded; false when
    // it names no size (Qt's own limit then holds as the picture is decoded).
    static bool exceeds(QImageReader &reader, int limitMB);
};
