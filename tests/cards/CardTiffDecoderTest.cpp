// Reading captured TIFF images at a card's size.

#include "cards/CardTiffDecoder.h"
#include "capture/TiffImageData.h"
#include "cards/CardPreviewImage.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Four quadrants of different colours, so a wrong row or column shows.
QImage quadrants(int width, int height, bool translucent) {
    QImage image(width, height, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(255, 0, 0, translucent ? 128 : 255));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    return image;
}

TEST(CardTiffDecoderTest, SamplesCapturedImagesAtTheWantedSize) {
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent);
        const QImage source = quadrants(2000, 1000, translucent);
        const QByteArray tiff = TiffImageData::encode(source).value();
        QSize original;
        const std::optional<QImage> sampled =
            CardTiffDecoder::decodeSampled(tiff, QSize(200, 200), &original);
        ASSERT_TRUE(sampled.has_value());
        EXPECT_EQ(original, QSize(2000, 1000));
        // Covers 200 x 200 with the aspect kept.
        EXPECT_EQ(sampled->size(), QSize(400, 200));
        const QImage argb = sampled->convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(argb.pixelColor(10, 10), source.pixelColor(10, 10));
        EXPECT_EQ(argb.pixelColor(390, 10), QColor(Qt::green));
        EXPECT_EQ(argb.pixelColor(10, 190), QColor(Qt::blue));
        EXPECT_EQ(argb.pixelColor(390, 190), QColor(Qt::yellow));
    }
}

TEST(CardTiffDecoderTest, AnythingElseIsLeftToTheOrdinaryReader) {
    QSize original;
    EXPECT_FALSE(CardTiffDecoder::decodeSampled(QByteArray("not an image"), QSize(10, 10), &original));
    const QByteArray tiff = TiffImageData::encode(quadrants(300, 200, false)).value();
    // Cut short and damaged bytes give nothing, and never a crash.
    EXPECT_FALSE(CardTiffDecoder::decodeSampled(tiff.left(12), QSize(10, 10), &original));
    QByteArray damaged = tiff;
    for (qsizetype i = 200; i < damaged.size(); i += 7)
        damaged[i] = char(0xFF);
    CardTiffDecoder::decodeSampled(damaged, QSize(10, 10), &original);
    // Bytes cut in the middle of the pixel data: the picture is refused or read from what is there.
    CardTiffDecoder::decodeSampled(tiff.left(tiff.size() / 2), QSize(10, 10), &original);
}

TEST(CardPreviewImageTest, DecodeCoversTheFrameWhateverTheFormat) {
    const QImage source = quadrants(1600, 1200, false);
    for (const char *format : {"tiff", "png", "jpeg"}) {
        SCOPED_TRACE(format);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, format).write(source));
        const CardPreviewImage::Picture picture = CardPreviewImage::decode(bytes, QSizeF(273, 157), 2);
        EXPECT_EQ(picture.originalSize, QSize(1600, 1200));
        // 546 x 314 device pixels to cover: the width decides.
        EXPECT_EQ(picture.image.size(), QSize(546, 410));
    }
    EXPECT_TRUE(CardPreviewImage::decode(QByteArray("garbage"), QSizeF(273, 157), 2).image.isNull());
    // Small pictures are never enlarged.
    const QByteArray small = TiffImageData::encode(quadrants(40, 30, false)).value();
    EXPECT_EQ(CardPreviewImage::decode(small, QSizeF(273, 157), 2).image.size(), QSize(40, 30));
}

} // namespace
