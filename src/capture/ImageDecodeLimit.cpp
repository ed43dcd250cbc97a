/*
 * Computes how many bytes a picture needs once decoded and compares that with a limit in MB, where
 * a picture of exactly the limit still passes.
 */
#include "capture/ImageDecodeLimit.h"

#include <QImageReader>

void ImageDecodeLimit::install() {
    QImageReader::setAllocationLimit(capturedImageMB);
}

qint64 ImageDecodeLimit::decodedByteCount(QSize size, QImage::Format format) {
    if (size.isEmpty())
        return 0;
    const qint64 bitsPerPixel = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are rounded up to whole 32-bit words: 3 pixels of 24 bits make 72 bits, (72 + 31) >> 5
    // = 3 words, so 12 bytes. Widening to qint64 first keeps large sizes from overflowing int.
    const qint64 bytesPerLine = ((qint64(size.width()) * bitsPerPixel + 31) >> 5) << 2;
    return bytesPerLine * size.height();
}

bool ImageDecodeLimit::fits(QSize size, QImage::Format format, int limitMB) {
    return decodedByteCount(size, format) <= qint64(limitMB) * 1024 * 1024;
}

std::optional<qint64> ImageDecodeLimit::decodedByteCount(QImageReader &reader) {
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const QImage::Format format = reader.imageFormat();
    return decodedByteCount(size, format == QImage::Format_Invalid ? QImage::Format_ARGB32 : format);
}

bool ImageDecodeLimit::exceeds(QImageReader &reader, int limitMB) {
    const std::optional<qint64> decoded = decodedByteCount(reader);
    return decoded && *decoded > qint64(limitMB) * 1024 * 1024;
}
