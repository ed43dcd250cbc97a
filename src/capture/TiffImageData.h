#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Captured images are kept as TIFF, compressed without loss (LZW, the lossless compression Qt's
// TIFF writer offers), so that a screenshot does not cost four bytes a pixel. Every pixel reads
// back exactly as it was, translucent ones included.
//
// The stored bytes are what Qt's TIFF writer makes of the image, byte for byte: duplicate
// detection compares their digest with that of images stored by earlier versions. Opaque 8-bit
// RGB and 16-bit RGBA images, the forms nearly every copy takes, have their strips compressed
// on several threads by libtiff's own LZW coder and put together in Qt's layout (same tags, same
// strip size, same order); other forms go through Qt's writer.
class TiffImageData {
public:
    // `readBack`, when given, receives the picture a TIFF reader makes of the bytes (the same
    // pixels, shared with the encoded image, and the resolution and colour space the TIFF
    // keeps), so that callers can reduce it without decoding the bytes again; a null image when
    // that picture is not known without decoding.
    static std::optional<QByteArray> encode(const QImage &image, QImage *readBack = nullptr);
};
