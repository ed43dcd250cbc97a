/*
 * Checks the reduction of encoded pictures to a pixel limit and the lossless encoding of pictures
 * as TIFF. Source pictures are painted in memory, turned into bytes by Qt's own writer, passed to
 * the code under test and read back by Qt's reader. The reduction tests therefore compare format
 * and pixel size, while the TIFF test compares the pixels themselves. The tests share no state,
 * and the noise comes from a fixed seed, so each run works on the same pixels.
 */
#include "capture/ImageDownsampler.h"
#include "capture/TiffImageData.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

namespace {

QImage makeImage(int width, int height, bool alpha, bool noise = false) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(200, 40, 40, 120) : QColor(30, 90, 160));
    // Random pixels hardly compress, which is how a 900 x 600 picture gets past the byte
    // threshold: it holds 900 * 600 * 3 = 1,620,000 bytes of colour, and PNG cannot shrink noise
    // much. A plain fill of that size would stay tiny.
    if (noise) {
        QRandomGenerator random(5);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = random.generate() | (alpha ? 0 : 0xff000000u);
        }
    }
    return image;
}

// A quality of -1 leaves the choice to the format's writer. A failed write is reported but does
// not stop the test, so the caller may then get incomplete bytes.
QByteArray encode(const QImage &image, const char *format, int quality = -1,
                  QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

struct Decoded {
    QByteArray format;
    QSize size;
};

Decoded decode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Braces evaluate from left to right, so the format is asked for before the picture is read.
    // An unreadable picture gives an empty size here instead of an error.
    return {reader.format(), reader.read().size()};
}

TEST(ImageDownsamplerTest, ReducesLargeImagesToTheLimitInAFormatThatFitsTheirAlpha) {
    struct Case {
        QByteArray source;
        QByteArray expectedFormat;
        QSize expectedSize;
    };
    // The limit applies to the longer side: 3000 x 2000 is scaled by 960 / 3000 = 0.32 to 960 x
    // 640. The output format follows the alpha, not the source format, so an opaque PNG comes back
    // as JPEG.
    const Case cases[] = {
        {encode(makeImage(3000, 2000, false), "jpeg"), "jpeg", QSize(960, 640)},
        {encode(makeImage(3000, 2000, true), "png"), "png", QSize(960, 640)},
        {encode(makeImage(2000, 3000, false), "png"), "jpeg", QSize(640, 960)},
        // Within the limit but larger than 750,000 bytes: re-encoded at its own size.
        {encode(makeImage(900, 600, false, true), "png"), "jpeg", QSize(900, 600)},
        {encode(makeImage(900, 600, true, true), "png"), "png", QSize(900, 600)},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> reduced = ImageDownsampler::downsampledImageData(c.source, 960);
        ASSERT_TRUE(reduced.has_value()) << c.expectedFormat.toStdString();
        const Decoded result = decode(*reduced);
        EXPECT_EQ(result.format, c.expectedFormat);
        EXPECT_EQ(result.size, c.expectedSize);
    }
}

TEST(ImageDownsamplerTest, AnswersNothingWhenTheCallerShouldKeepItsData) {
    // Within the limit in pixels and below the threshold in bytes, so there is nothing to gain
    // from encoding it again.
    const QByteArray smallJpeg = encode(makeImage(900, 600, false), "jpeg");
    ASSERT_LT(smallJpeg.size(), ImageDownsampler::sizeThreshold);
    const QByteArray large = encode(makeImage(3000, 2000, false), "jpeg");
    const std::pair<QByteArray, double> cases[] = {
        {smallJpeg, 960},
        {QByteArray("not an image at all"), 960},
        {QByteArray(), 960},
        {large.left(20), 960}, // header cut off: no pixel size
        {large, 0},
        {large, -5},
        {large, std::numeric_limits<double>::quiet_NaN()},
        {large, std::numeric_limits<double>::infinity()},
    };
    for (const auto &[data, limit] : cases)
        EXPECT_FALSE(ImageDownsampler::downsampledImageData(data, limit).has_value()) << limit;

    // The link preview variant hands back its input where the other one answers nothing, so its
    // result can be used without a check.
    const QByteArray garbage("not an image at all");
    EXPECT_EQ(ImageDownsampler::downsampledLinkPreviewImageData(garbage), garbage);
    EXPECT_EQ(ImageDownsampler::downsampledLinkPreviewImageData(smallJpeg), smallJpeg);
    EXPECT_LT(ImageDownsampler::downsampledLinkPreviewImageData(large).size(), large.size());
}

TEST(ImageDownsamplerTest, ResultsAreUpright) {
    // A 40 x 20 picture recorded as turned a quarter: upright it is 20 x 40.
    const QByteArray rotated =
        encode(makeImage(4000, 2000, false), "tiff", -1, QImageIOHandler::TransformationRotate90);
    // Upright the picture is 2000 x 4000, so the limit of 100 on the height gives a width of 2000
    // * 100 / 4000 = 50. Ignoring the recorded turn would give 100 x 50.
    const std::optional<QByteArray> reduced = ImageDownsampler::downsampledImageData(rotated, 100);
    ASSERT_TRUE(reduced.has_value());
    EXPECT_EQ(decode(*reduced).size, QSize(50, 100));
}

TEST(TiffImageDataTest, EncodesWithoutLossAndCompressed) {
    QImage screenshot(800, 600, QImage::Format_RGB32);
    screenshot.fill(Qt::white);
    {
        QPainter painter(&screenshot);
        painter.fillRect(100, 100, 300, 200, QColor(20, 120, 220));
        painter.drawLine(0, 0, 799, 599);
    }
    // The format has an alpha channel, yet each pixel is opaque. The encoder has to look at the
    // pixels to leave the channel out, as expected further down.
    QImage opaqueWithAlphaChannel = makeImage(64, 48, false, true).convertToFormat(QImage::Format_ARGB32);
    // Random alpha, translucent and fully transparent pixels included, each with its own colour.
    for (const QImage &image : {screenshot, makeImage(64, 48, true, true), opaqueWithAlphaChannel}) {
        const std::optional<QByteArray> tiff = TiffImageData::encode(image);
        ASSERT_TRUE(tiff.has_value());
        EXPECT_EQ(decode(*tiff).format, QByteArray("tiff"));
        const QImage back = QImage::fromData(*tiff);
        // Images of different formats never compare equal, so both sides are brought to the same
        // one first.
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_FALSE(QImage::fromData(*TiffImageData::encode(opaqueWithAlphaChannel)).hasAlphaChannel());
    // Three bytes a pixel make 1,440,000 bytes, so the screenshot has to fit in less than 144,000.
    const qsizetype uncompressed = 800 * 600 * 3;
    EXPECT_LT(TiffImageData::encode(screenshot)->size(), uncompressed / 10);
    EXPECT_FALSE(TiffImageData::encode(QImage()).has_value());
}

} // namespace
