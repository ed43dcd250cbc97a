#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <optional>

// Writes an image as PNG for a paste: the file is a transfer to another application, not an
// archive. So its rows are compressed at the fastest deflate level with the Sub filter (one
// subtraction a byte, which still shrinks flat areas and gradients, what screenshots are made of,
// to a fraction), in bands compressed side by side on the parts pool: a 3000×3000 picture takes a
// fraction of the time the default, size-favouring settings take, for a file a little larger.
// Colour depth, alpha, resolution and an ICC profile are kept; an indexed or one-bit picture is
// written as true colour.
class TransferPngWriter {
public:
    // The image's PNG; nothing when it is null, or `cancelled` is set while it is written (checked
    // between bands). The image is let go of once its rows are compressed, before the file is put
    // together: a caller that hands its only reference over holds the picture and the file
    // together no longer than it must.
    static std::optional<QByteArray> write(QImage image, const std::atomic<bool> &cancelled);
};
