#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Captured images are kept as TIFF, compressed without loss (LZW, the lossless compression Qt's
// TIFF writer offers), so that a screenshot does not cost four bytes a pixel. Every pixel reads
// back exactly as it was, translucent ones included.
class TiffImageData {
public:
    static std::optional<QByteArray> encode(const QImage &image);
};
