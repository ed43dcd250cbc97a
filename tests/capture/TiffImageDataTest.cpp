#include "capture/TiffImageData.h"
#include "capture/ImageDownsampler.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Flat areas, gradients and noise, so that LZW has both long and short runs to code.
QImage picture(int width, int height, QImage::Format format, bool translucent = false) {
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool flat = (x / 50 + y / 40) % 2 == 0;
            const int noise = flat ? 0 : int(random.bounded(32));
            const int alpha = translucent ? (x * 7 + y) % 256 : 255;
            line[x] = qRgba((x + noise) & 255, (y * 3 + noise) & 255, flat ? 200 : (x ^ y) & 255, alpha);
        }
    }
    return image.convertToFormat(format);
}

QImage withResolution(QImage image, int dotsPerMeterX, int dotsPerMeterY) {
    image.setDotsPerMeterX(dotsPerMeterX);
    image.setDotsPerMeterY(dotsPerMeterY);
    return image;
}

QImage withColorSpace(QImage image, const QColorSpace &space) {
    image.setColorSpace(space);
    return image;
}

// What the capture stored before its encoding ran on several threads: Qt's own TIFF writer, LZW.
QByteArray writtenByQt(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QImage readBack(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

struct Case {
    const char *name;
    QImage image;
    // The form the pixels are kept in: translucent images as 16-bit RGBA, opaque ones without alpha.
    QImage stored;
};

// Every grey level, darkest first, as indices into a colour table.
QImage greyIndices(const QImage &image) {
    QImage indexed = image.convertToFormat(QImage::Format_Grayscale8);
    indexed.reinterpretAsFormat(QImage::Format_Indexed8);
    QList<QRgb> ramp;
    for (int level = 0; level < 256; ++level)
        ramp << qRgb(level, level, level);
    indexed.setColorTable(ramp);
    return indexed;
}

std::vector<Case> cases() {
    const QImage opaque = picture(1200, 2400, QImage::Format_RGB32); // three 4 MB strips, the last short
    const QImage translucent = picture(600, 500, QImage::Format_ARGB32, true); // 500 strips of one row
    const QImage small = picture(64, 48, QImage::Format_RGB32);
    const QImage grey16 = small.convertToFormat(QImage::Format_Grayscale16);
    const QImage rgb16 = small.convertToFormat(QImage::Format_RGBX64); // three strips of 8 KB
    const QImage blackAndWhite = small.convertToFormat(QImage::Format_Mono);
    return {
        {"opaque in several strips", opaque, opaque},
        {"one strip", small, small},
        {"opaque with an alpha channel", opaque.convertToFormat(QImage::Format_ARGB32), opaque},
        {"translucent", translucent, translucent.convertToFormat(QImage::Format_RGBA64)},
        {"24-bit rows", small.convertToFormat(QImage::Format_RGB888),
         small.convertToFormat(QImage::Format_RGB888)},
        {"grey", small.convertToFormat(QImage::Format_Grayscale8),
         small.convertToFormat(QImage::Format_Grayscale8)},
        {"16-bit grey", grey16, grey16},
        {"16-bit RGB", rgb16, rgb16},
        {"black and white", blackAndWhite, blackAndWhite},
        {"indices of every grey", greyIndices(small), greyIndices(small)},
        {"72 dpi", withResolution(small, 2835, 2835), withResolution(small, 2835, 2835)},
        {"300 by 150 dpi", withResolution(small, 11811, 5906), withResolution(small, 11811, 5906)},
        {"whole dots per centimetre", withResolution(small, 3900, 11800), withResolution(small, 3900, 11800)},
        {"sRGB", withColorSpace(opaque, QColorSpace::SRgb), withColorSpace(opaque, QColorSpace::SRgb)},
        {"Display P3, translucent", withColorSpace(translucent, QColorSpace::DisplayP3),
         withColorSpace(translucent.convertToFormat(QImage::Format_RGBA64), QColorSpace::DisplayP3)},
    };
}

// Duplicate detection compares the digest of the stored bytes with that of images stored before:
// the same picture must give the same bytes, however they are made.
TEST(TiffImageDataTest, StoresTheBytesQtsWriterMakesOfTheKeptForm) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> bytes = TiffImageData::encode(c.image);
        ASSERT_TRUE(bytes.has_value());
        const QByteArray expected = writtenByQt(c.stored);
        ASSERT_EQ(bytes->size(), expected.size());
        EXPECT_TRUE(*bytes == expected);
        EXPECT_EQ(readBack(*bytes).convertToFormat(QImage::Format_RGBA64),
                  c.image.convertToFormat(QImage::Format_RGBA64));
    }
}

// Qt's writer spoils two forms, which are kept as they are here: a colour table of fewer than 256
// colours is filled up with black (Qt's writer filled it with whatever its memory held, so that the
// same picture gave different bytes), and a 1-bit picture of two colours keeps them (Qt's writer
// kept black and white). The bits past a 1-bit row's last pixel, which decoding leaves as memory
// held them, do not change the bytes.
TEST(TiffImageDataTest, ColourTablesAndOneBitPicturesKeepTheirColours) {
    QImage fiveColours(70, 30, QImage::Format_Indexed8);
    fiveColours.setColorTable(
        {qRgb(200, 0, 0), qRgb(0, 150, 0), qRgb(0, 0, 250), qRgb(9, 9, 9), qRgb(255, 255, 0)});
    for (int y = 0; y < fiveColours.height(); ++y) {
        for (int x = 0; x < fiveColours.width(); ++x)
            fiveColours.setPixel(x, y, uint((x / 7 + y) % 5));
    }
    const QByteArray palette = TiffImageData::encode(fiveColours).value();
    const QImage palettePicture = readBack(palette);
    EXPECT_EQ(palettePicture.convertToFormat(QImage::Format_RGB32),
              fiveColours.convertToFormat(QImage::Format_RGB32));
    const QList<QRgb> table = palettePicture.colorTable();
    ASSERT_EQ(table.size(), 256);
    for (int i = 5; i < 256; ++i)
        EXPECT_EQ(table[i], qRgb(0, 0, 0)) << i;

    // 61 pixels a row: three bits over in each row's last byte.
    QImage twoColours(61, 20, QImage::Format_Mono);
    twoColours.setColorTable({qRgb(220, 30, 30), qRgb(30, 30, 220)});
    twoColours.fill(1); // the bits over set as well
    for (int y = 0; y < twoColours.height(); ++y) {
        for (int x = 0; x < twoColours.width(); x += 3)
            twoColours.setPixel(x, y, 0);
    }
    QImage sameWithBitsOverClear = twoColours.copy();
    for (int y = 0; y < sameWithBitsOverClear.height(); ++y)
        sameWithBitsOverClear.scanLine(y)[7] &= 0xf8;
    ASSERT_EQ(sameWithBitsOverClear, twoColours);
    const QByteArray bytes = TiffImageData::encode(twoColours).value();
    EXPECT_EQ(readBack(bytes).convertToFormat(QImage::Format_RGB32),
              twoColours.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(TiffImageData::encode(sameWithBitsOverClear).value() == bytes);

    QImage blackAndWhite = twoColours.copy();
    blackAndWhite.setColorTable({0xffffffff, 0xff000000});
    QImage blackAndWhiteBitsOverClear = sameWithBitsOverClear.copy();
    blackAndWhiteBitsOverClear.setColorTable(blackAndWhite.colorTable());
    EXPECT_TRUE(TiffImageData::encode(blackAndWhite).value() ==
                TiffImageData::encode(blackAndWhiteBitsOverClear).value());
}

// The picture handed back stands for decoding the bytes: the preview made from it is the one the
// bytes give.
TEST(TiffImageDataTest, HandsBackThePictureTheBytesDecodeTo) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        QImage picture;
        const QByteArray bytes = TiffImageData::encode(c.image, &picture).value();
        const bool common =
            c.stored.format() == QImage::Format_RGB32 || c.stored.format() == QImage::Format_RGBA64;
        EXPECT_EQ(picture.isNull(), !common); // the others are decoded when needed
        if (picture.isNull())
            continue;
        const QImage decoded = readBack(bytes);
        EXPECT_EQ(picture.format(), decoded.format());
        EXPECT_EQ(picture, decoded);
        EXPECT_EQ(picture.dotsPerMeterX(), decoded.dotsPerMeterX());
        EXPECT_EQ(picture.dotsPerMeterY(), decoded.dotsPerMeterY());
        EXPECT_EQ(picture.colorSpace(), decoded.colorSpace());
        for (const double limit : {960.0, 40.0, 5000.0}) {
            const std::optional<QByteArray> preview =
                ImageDownsampler::downsampledImageData(bytes, picture, limit);
            const std::optional<QByteArray> expected = ImageDownsampler::downsampledImageData(bytes, limit);
            ASSERT_EQ(preview.has_value(), expected.has_value()) << limit;
            if (preview) {
                EXPECT_TRUE(*preview == *expected) << limit;
            }
        }
    }
    QImage picture(1, 1, QImage::Format_RGB32);
    EXPECT_FALSE(TiffImageData::encode(QImage(), &picture).has_value());
    EXPECT_TRUE(picture.isNull());
}

// The picture shares the encoded pixels and outlives the image it was made from.
TEST(TiffImageDataTest, PictureKeepsItsPixelsAfterTheSourceIsGone) {
    QImage picture;
    QImage expected;
    {
        const QImage source = ::picture(300, 200, QImage::Format_RGB32);
        expected = source.copy();
        TiffImageData::encode(source, &picture);
    }
    EXPECT_EQ(picture, expected);
}

} // namespace
