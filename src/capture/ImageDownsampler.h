#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <optional>

// Keeps stored and displayed images small. Every reduced image is read upright (its recorded
// orientation applied) and never enlarged.
class ImageDownsampler {
public:
    // An image within the pixel limit is re-encoded only when its data is larger than this.
    static constexpr qint64 sizeThreshold = 750'000;
    static constexpr int jpegQuality = 82;
    static constexpr double linkPreviewPixelLimit = 1200;

    // The image re-encoded with its longer side at most maxPixelSize (PNG when it has an alpha
    // channel, JPEG otherwise); nothing when the caller should keep its data: unreadable, small
    // enough already, a limit that is not a positive number, or a failed encoding.
    static std::optional<QByteArray> downsampledImageData(const QByteArray &data, double maxPixelSize);
    // The same for data whose decoding (orientation applied) is `picture`, or a reduction of it
    // to at most maxPixelSize, and whose format cannot decode at a smaller size, such as a
    // capture's TIFF with the picture TiffImageData gives back: the picture is reduced without
    // decoding the data again.
    static std::optional<QByteArray> downsampledImageData(const QByteArray &data, const QImage &picture,
                                                          double maxPixelSize);
    // The same for data of `byteCount` bytes kept elsewhere (a file), which `readData` reads only
    // when they are few enough for the data's own size to decide.
    static std::optional<QByteArray>
    downsampledImageData(qint64 byteCount, const std::function<std::optional<QByteArray>()> &readData,
                         const QImage &picture, double maxPixelSize);
    // The downsampled data when it is smaller than the data passed in, else that data.
    static QByteArray downsampledLinkPreviewImageData(const QByteArray &data);
};
