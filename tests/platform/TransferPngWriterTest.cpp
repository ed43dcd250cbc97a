#include "platform/clipboard/TransferPngWriter.h"

#include <QColorSpace>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Rows that cross several of the writer's bands (the last one short) and an odd width, so that a
// fault in how bands join or rows end shows.
constexpr int width = 97;
constexpr int height = 150;

QImage noise(QImage::Format format) {
    QImage image(width, height, QImage::Format_RGBA64);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgba64 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Flat stretches as well as noise: the Sub filter must undo both.
            const bool flat = (x / 9 + y / 7) % 3 == 0;
            const quint16 grey = quint16(x * 601 + y * 211);
            row[x] =
                flat ? QRgba64::fromRgba64(grey, grey, grey, 0xffff)
                     : QRgba64::fromRgba64(quint16(random.bounded(65536)), quint16(random.bounded(65536)),
                                           quint16(random.bounded(65536)), quint16(random.bounded(65536)));
        }
    }
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono)
        return image.convertToFormat(format, Qt::ThresholdDither);
    return image.convertToFormat(format);
}

// Pixels as Qt's own reader gives them back, in a form wide enough to compare every format.
QImage comparable(const QImage &image, bool wide) {
    return image.convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
}

struct FormatCase {
    QImage::Format format;
    bool wide; // 16 bits a sample survive
    const char *name;
};

class TransferPngWriterTest : public ::testing::TestWithParam<FormatCase> {};

// What another application decodes is exactly the picture that was kept, whatever its form.
TEST_P(TransferPngWriterTest, AnotherReaderDecodesThePictureExactly) {
    const FormatCase &c = GetParam();
    const QImage original = noise(c.format);
    ASSERT_FALSE(original.isNull());
    const std::atomic<bool> cancelled{false};
    const std::optional<QByteArray> png = TransferPngWriter::write(original, cancelled);
    ASSERT_TRUE(png.has_value());
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*png, "PNG"));
    ASSERT_EQ(decoded.size(), original.size());
    EXPECT_EQ(decoded.hasAlphaChannel(), original.hasAlphaChannel());
    EXPECT_EQ(comparable(decoded, c.wide), comparable(original, c.wide));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TransferPngWriterTest,
    ::testing::Values(FormatCase{QImage::Format_RGB32, false}, FormatCase{QImage::Format_ARGB32, false},
                      FormatCase{QImage::Format_ARGB32_Premultiplied, false},
                      FormatCase{QImage::Format_RGB888, false}, FormatCase{QImage::Format_RGBA8888, false},
                      FormatCase{QImage::Format_Grayscale8, false},
                      FormatCase{QImage::Format_Grayscale16, true}, FormatCase{QImage::Format_RGBX64, true},
                      FormatCase{QImage::Format_RGBA64, true}, FormatCase{QImage::Format_Indexed8, false},
                      FormatCase{QImage::Format_Mono, false}));

TEST(TransferPngWriterTest, KeepsResolutionAndColourProfileAndGivesNothingWhenCancelled) {
    QImage image = noise(QImage::Format_RGB32);
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(3937);
    image.setColorSpace(QColorSpace::DisplayP3);
    const std::atomic<bool> going{false};
    const std::optional<QByteArray> png = TransferPngWriter::write(image, going);
    ASSERT_TRUE(png.has_value());
    const QImage decoded = QImage::fromData(*png, "PNG");
    EXPECT_EQ(decoded.dotsPerMeterX(), 5906);
    EXPECT_EQ(decoded.dotsPerMeterY(), 3937);
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(TransferPngWriter::write(image, cancelled).has_value());
    EXPECT_FALSE(TransferPngWriter::write(QImage(), going).has_value());
}

} // namespace
