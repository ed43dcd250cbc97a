#include "capture/TiffImageData.h"

#include <QBuffer>
#include <QImageWriter>

namespace {
// Qt's TIFF writer: 0 writes uncompressed strips, 1 LZW.
constexpr int lzwCompression = 1;

// Qt's TIFF writer stores 8-bit alpha premultiplied, which loses the colour of translucent
// pixels; 16-bit samples keep it. Opaque images need no alpha at all.
QImage losslessForm(const QImage &image) {
    if (!image.hasAlphaChannel())
        return image;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return image.convertToFormat(QImage::Format_RGBA64);
        }
    }
    return argb.convertToFormat(QImage::Format_RGB32);
}

} // namespace

std::optional<QByteArray> TiffImageData::encode(const QImage &source) {
    if (source.isNull())
        return std::nullopt;
    const QImage image = losslessForm(source);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(lzwCompression);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}
