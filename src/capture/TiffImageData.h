#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <functional>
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

    // `rowCount` rows of the picture from `firstRow` on: Format_RGB32 or Format_RGB888 rows of an
    // opaque picture, Format_ARGB32 or Format_RGBA64 rows of a translucent one; a null image when
    // they cannot be had. Asked for one at a time, top to bottom.
    using Bands = std::function<QImage(int firstRow, int rowCount)>;
    // The bytes encode() makes of a picture of `size` whose rows come a band at a time, so that
    // the whole picture is never held. `translucent` says whether encode() would keep its alpha
    // (whether a pixel is not opaque); `properties` is an image with the picture's resolution and
    // colour space. Nothing when a band fails or when encode() would leave the picture to Qt's
    // writer (a colour space without a profile).
    static std::optional<QByteArray> encodeBands(QSize size, bool translucent, const QImage &properties,
                                                 const Bands &bands);
    // The same bytes written to a device (empty, open for writing, seekable: a file) as they are
    // coded, so that they are never held whole; false when encodeBands() gives nothing, and the
    // device then holds a part.
    static bool encodeBandsInto(QIODevice &device, QSize size, bool translucent, const QImage &properties,
                                const Bands &bands);
};
