#pragma once

#include "platform/store/SpooledValue.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// A large copied PNG turned into the TIFF a capture stores without ever holding the whole picture:
// libpng decodes it a band of rows at a time, each band goes straight to the TIFF's strip coders
// and into a running reduction for the preview, then is let go. The TIFF is byte for byte what
// TiffImageData::encode() makes of the picture Qt's reader decodes from the same PNG (duplicate
// detection compares digests of those bytes).
//
// Only the forms that make up nearly every large copy are read this way: 8-bit RGB and RGBA (and
// grey with alpha), not interlaced. For any other form, and for a PNG libpng cannot read to its
// end, the caller decodes the PNG whole as before, which keeps its outcome (a broken PNG included)
// exactly what it was.
class PngBandTranscoder {
public:
    struct Transcoded {
        QByteArray tiff; // empty when written to a file
        // The TIFF, finished, when a folder to write it to was given.
        SpooledValuePtr file;
        // The picture reduced so that its longer side is at most the limit asked for (never
        // enlarged), with the picture's colour space.
        QImage preview;
    };

    // The width and height a PNG's header names; nothing when the bytes do not start as a PNG.
    static std::optional<QSize> pngSize(const QByteArray &bytes);
    // Nothing when the PNG takes another form, is larger than the image reader's allocation limit
    // lets Qt decode (Qt's reader refuses it: so is it refused here), or cannot be read.
    // Given a folder, the TIFF is written to a private file there as it is coded rather than held;
    // nothing then also when the file cannot be made or written.
    static std::optional<Transcoded> transcode(const QByteArray &png, double previewLimit,
                                               const QString &spoolFolder = QString());
};
