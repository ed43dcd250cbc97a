#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// Reads a large TIFF (the form captured images are stored in) at about the size a card shows,
// without building the full picture: only the strips holding the rows it samples are
// decompressed, several at once, and each kept row is thinned to the columns it needs. The
// result is a nearest-sample picture no smaller than `atLeast` (aspect kept), ready for one
// smooth scaling step. Handles stripped 8-bit RGB, RGBA and grey images and 16-bit RGBA in the
// usual orientation; anything else (tiles, other depths, JPEG inside TIFF, rotations) answers
// nothing, and the caller reads the bytes the ordinary way.
class CardTiffDecoder {
public:
    static bool isTiff(const QByteArray &bytes);

    // `originalSize` receives the full size when the bytes are a TIFF this reader understands.
    static std::optional<QImage> decodeSampled(const QByteArray &bytes, const QSize &atLeast,
                                               QSize *originalSize);
};
