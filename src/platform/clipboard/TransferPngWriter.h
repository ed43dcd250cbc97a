#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <optional>

// Writes an image as PNG for a paste: the file is a transfer to another application, not an
// archive, so it is compressed at the fastest level with one cheap row filter. A 3000×3000
// picture takes a fraction of the time the default, size-favouring settings take, for a file a
// little larger. Colour depth, alpha, resolution and an ICC profile are kept; an indexed or
// one-bit picture is written as true colour.
class TransferPngWriter {
public:
    // The image's PNG; nothing when it is null, cannot be written, or `cancelled` is set while it
    // is (checked between rows).
    static std::optional<QByteArray> write(const QImage &image, const std::atomic<bool> &cancelled);
};
