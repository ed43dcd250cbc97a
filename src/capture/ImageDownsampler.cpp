#include "capture/ImageDownsampler.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace {

bool isUsableLimit(double limit) {
    return std::isfinite(limit) && limit > 0;
}

// The size of an image whose longer side is brought down to the limit, its aspect kept.
QSize reducedSize(const QSize &size, double limit) {
    const double scale = limit / std::max(size.width(), size.height());
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

bool exceeds(const QSize &size, double limit) {
    return std::max(size.width(), size.height()) > limit;
}

// Reads image 0 upright with its longer side at most the limit. Formats that can decode at a
// smaller size (JPEG) do so while decoding; the others are decoded whole and scaled smoothly.
std::optional<QImage> readThumbnail(const QByteArray &data, double limit) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size(); // before the orientation is applied, as the scaled size is
    if (size.isValid() && exceeds(size, limit))
        reader.setScaledSize(reducedSize(size, limit));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (exceeds(image.size(), limit)) // formats that report no size before decoding
        image = image.scaled(QSize(int(limit), int(limit)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// PNG when the thumbnail has an alpha channel, JPEG otherwise.
std::optional<QByteArray> encoded(const QImage &thumbnail) {
    QByteArray bytes;
    QBuffer output(&bytes);
    output.open(QIODevice::WriteOnly);
    const bool alpha = thumbnail.hasAlphaChannel();
    QImageWriter writer(&output, alpha ? "png" : "jpeg");
    if (!alpha)
        writer.setQuality(ImageDownsampler::jpegQuality);
    if (!writer.write(thumbnail))
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QByteArray> ImageDownsampler::downsampledImageData(const QByteArray &data,
                                                                 double maxPixelSize) {
    if (!isUsableLimit(maxPixelSize))
        return std::nullopt;
    QSize size;
    {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!reader.canRead())
            return std::nullopt;
        size = reader.size();
    }
    if (!size.isValid())
        return std::nullopt;
    if (std::max(size.width(), size.height()) <= maxPixelSize && data.size() <= sizeThreshold)
        return std::nullopt;

    const std::optional<QImage> thumbnail = readThumbnail(data, maxPixelSize);
    if (!thumbnail)
        return std::nullopt;
    return encoded(*thumbnail);
}

std::optional<QByteArray> ImageDownsampler::downsampledImageData(const QByteArray &data,
                                                                 const QImage &picture, double maxPixelSize) {
    return downsampledImageData(
        data.size(), [&data] { return std::optional<QByteArray>(data); }, picture, maxPixelSize);
}

std::optional<QByteArray>
ImageDownsampler::downsampledImageData(qint64 byteCount,
                                       const std::function<std::optional<QByteArray>()> &readData,
                                       const QImage &picture, double maxPixelSize) {
    if (!isUsableLimit(maxPixelSize) || picture.isNull())
        return std::nullopt;
    const bool tooLarge = exceeds(picture.size(), maxPixelSize);
    if (!tooLarge && byteCount <= sizeThreshold) {
        // The picture may be a reduction made while the data was written: the data's own size
        // (its header only is read) decides.
        const std::optional<QByteArray> data = readData();
        if (!data)
            return std::nullopt;
        QBuffer buffer;
        buffer.setData(*data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid() || !exceeds(size, maxPixelSize))
            return std::nullopt;
    }
    // As a reader that cannot decode at a smaller size reduces what it decoded.
    return encoded(tooLarge ? picture.scaled(reducedSize(picture.size(), maxPixelSize), Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation)
                            : picture);
}

QByteArray ImageDownsampler::downsampledLinkPreviewImageData(const QByteArray &data) {
    const std::optional<QByteArray> reduced = downsampledImageData(data, linkPreviewPixelLimit);
    if (reduced && reduced->size() < data.size())
        return *reduced;
    return data;
}
