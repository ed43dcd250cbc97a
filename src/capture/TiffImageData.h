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
// detection compares their digest with that of images stored by earlier versions. Their strips are
// compressed on several threads by libtiff's own LZW coder and put together in Qt's layout (same
// tags, same strip size, same order). Two forms differ from Qt's writer, which spoils them: a
// colour table of fewer than 256 colours, which it fills up with whatever its memory held (so the
// same picture gave different bytes), is filled up with black; and a 1-bit picture of two colours
// other than black and white, which it keeps as black and white, keeps its colours as 8-bit
// indices into its table.
class TiffImageData {
public:
    // `readBack`, when given, receives the picture a TIFF reader makes of the bytes (the same
    // pixels, shared with the encoded image, and the resolution and colour space the TIFF
    // keeps), so that callers can reduce it without decoding the bytes again; a null image when
    // that picture is not known without decoding.
    static std::optional<QByteArray> encode(const QImage &image, QImage *readBack = nullptr);

    // The form encode() keeps an image of this format and colour table in, knowing whether a pixel
    // of it is translucent: the image itself, or when it has an alpha channel its 16-bit RGBA
    // conversion if translucent, else its RGB conversion at the depth of its samples (16-bit for
    // more than 8 bits a sample, else 8-bit), with its resolution and colour space.
    static QImage keptForm(const QImage &image, bool translucent);
    // Whether a pixel of 16-bit RGBA rows is less than fully opaque: such a picture is judged at
    // the depth of its samples.
    static bool hasTranslucentPixel64(const QImage &rgba64);

    // `rowCount` rows of the picture from `firstRow` on, in the kept form's format (with its colour
    // table), or for the 8-bit RGB form Format_RGB32 or Format_RGB888 rows, and for the 16-bit RGB
    // and RGBA forms rows of any format that converts to them; a null image when they cannot be
    // had. Asked for one at a time, top to bottom.
    using Bands = std::function<QImage(int firstRow, int rowCount)>;
    // The bytes encode() makes of a picture of `size` whose rows come a band at a time, so that
    // the whole picture is never held. `kept` is an image in the form encode() keeps the picture
    // in (keptForm()), with the picture's colour table, resolution and colour space. Nothing when a
    // band fails or when encode() would leave the picture to Qt's writer (a colour space without a
    // profile, a form the strips are not coded for).
    static std::optional<QByteArray> encodeBands(QSize size, const QImage &kept, const Bands &bands);
    // The same bytes written to a device (empty, open for writing, seekable: a file) as they are
    // coded, so that they are never held whole; false when encodeBands() gives nothing, and the
    // device then holds a part.
    static bool encodeBandsInto(QIODevice &device, QSize size, const QImage &kept, const Bands &bands);
};
