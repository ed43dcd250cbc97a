#include "capture/PngBandTranscoder.h"
#include "capture/CaptureRecord.h"
#include "capture/ClipboardContentReader.h"
#include "capture/TiffImageData.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/system/Sha256.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Flat areas, gradients and noise; `alphaAt` gives each pixel's alpha.
QImage pngTestPicture(int width, int height, const std::function<int(int x, int y)> &alphaAt) {
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool flat = (x / 50 + y / 40) % 2 == 0;
            const int noise = flat ? 0 : int(random.bounded(32));
            line[x] =
                qRgba((x + noise) & 255, (y * 3 + noise) & 255, flat ? 200 : (x ^ y) & 255, alphaAt(x, y));
        }
    }
    return image;
}

QByteArray writtenAsPng(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// libpng's own writer, for the forms Qt's writer never makes: grey with alpha, interlaced rows.
QByteArray writtenByLibpng(const QImage &argb, bool greyWithAlpha, bool interlaced) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray bytes;
    png_set_write_fn(
        png, &bytes,
        [](png_structp out, png_bytep data, size_t length) {
            static_cast<QByteArray *>(png_get_io_ptr(out))
                ->append(reinterpret_cast<const char *>(data), qsizetype(length));
        },
        [](png_structp) {});
    png_set_IHDR(png, info, png_uint_32(argb.width()), png_uint_32(argb.height()), 8,
                 greyWithAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int channels = greyWithAlpha ? 2 : 4;
    std::vector<QByteArray> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        QByteArray row;
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = line[x];
            if (greyWithAlpha)
                row.append(char(qGray(pixel)));
            else
                row.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
            row.append(char(qAlpha(pixel)));
        }
        EXPECT_EQ(row.size(), qsizetype(argb.width()) * channels);
        rows.push_back(row);
    }
    for (QByteArray &row : rows)
        pointers.push_back(reinterpret_cast<png_bytep>(row.data()));
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    bytes += typeAndData;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size()))),
        crc.data());
    return bytes + crc;
}

// The PNG with a chunk put right after its header.
QByteArray withChunk(QByteArray png, const char *type, const QByteArray &data) {
    return png.insert(8 + 25, pngChunk(type, data));
}

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

// What the capture stores when the PNG is decoded whole.
std::optional<QByteArray> wholeImageTiff(const QByteArray &png) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<QImage> image = ClipboardContentReader::readImage(&buffer, false);
    return image ? TiffImageData::encode(*image) : std::nullopt;
}

int alwaysOpaque(int, int) {
    return 255;
}

struct PngCase {
    const char *name;
    QByteArray png;
};

std::vector<PngCase> bandedForms() {
    // Two 4 MB strips of 8-bit rows; 16-bit rows come in many batches.
    const int width = 600;
    const int height = 2400;
    const QImage rgb = pngTestPicture(width, height, alwaysOpaque).convertToFormat(QImage::Format_RGB32);
    const QImage translucent = pngTestPicture(width, height, [](int x, int y) { return (x * 7 + y) % 256; });
    // Opaque until its last rows: read as alwaysOpaque first, then again keeping the alpha.
    const QImage lateAlpha =
        pngTestPicture(width, height, [&](int x, int y) { return y == height - 1 && x == 3 ? 9 : 255; });
    const QByteArray rgbPng = writtenAsPng(rgb);
    QImage inP3 = rgb;
    inP3.setColorSpace(QColorSpace::DisplayP3);
    QImage atResolution = rgb;
    atResolution.setDotsPerMeterX(11811);
    atResolution.setDotsPerMeterY(5906);
    // A transparent colour on an RGB picture gives it an alpha channel.
    const QByteArray transparentColour = QByteArray::fromHex("00c800c800c8");
    return {
        {"RGB", rgbPng},
        {"RGBA, every pixel alwaysOpaque", writtenAsPng(pngTestPicture(width, height, alwaysOpaque))},
        {"RGBA, translucent", writtenAsPng(translucent)},
        {"RGBA, one translucent pixel in the last row", writtenAsPng(lateAlpha)},
        {"grey with alpha", writtenByLibpng(translucent, true, false)},
        {"grey with alpha, alwaysOpaque",
         writtenByLibpng(pngTestPicture(width, height, alwaysOpaque), true, false)},
        {"RGB with a transparent colour", withChunk(rgbPng, "tRNS", transparentColour)},
        {"ICC profile", writtenAsPng(inP3)},
        {"sRGB chunk", withChunk(rgbPng, "sRGB", QByteArray(1, '\0'))},
        {"gamma chunk", withChunk(rgbPng, "gAMA", bigEndian(45455))},
        {"resolution", writtenAsPng(atResolution)},
        {"resolution of unknown unit",
         withChunk(rgbPng, "pHYs", bigEndian(3) + bigEndian(2) + QByteArray(1, '\0'))},
    };
}

} // namespace

// Duplicate detection compares digests of the stored bytes: a PNG read a band at a time must give
// the bytes its whole decoded picture gives.
TEST(PngBandTranscoderTest, StoresTheBytesTheWholePictureGives) {
    for (const PngCase &c : bandedForms()) {
        SCOPED_TRACE(c.name);
        const std::optional<PngBandTranscoder::Transcoded> transcoded =
            PngBandTranscoder::transcode(c.png, 960);
        ASSERT_TRUE(transcoded.has_value());
        const std::optional<QByteArray> expected = wholeImageTiff(c.png);
        ASSERT_TRUE(expected.has_value());
        ASSERT_EQ(transcoded->tiff.size(), expected->size());
        EXPECT_TRUE(transcoded->tiff == *expected);
    }
}

// The other forms, and PNGs libpng cannot read to the end, are left to the whole decode, which
// decides what becomes of them as it always did.
TEST(PngBandTranscoderTest, LeavesOtherFormsAndBrokenPngsToTheWholeDecode) {
    const QImage rgb = pngTestPicture(300, 200, alwaysOpaque);
    const QByteArray png = writtenAsPng(rgb.convertToFormat(QImage::Format_RGB32));
    QByteArray badCrc = png;
    badCrc[8 + 8 + 13] = char(badCrc[8 + 8 + 13] ^ 0x55); // IHDR's checksum
    const std::vector<PngCase> cases{
        {"grey", writtenAsPng(rgb.convertToFormat(QImage::Format_Grayscale8))},
        {"palette", writtenAsPng(rgb.convertToFormat(QImage::Format_Indexed8))},
        {"16-bit RGBA", writtenAsPng(rgb.convertToFormat(QImage::Format_RGBA64))},
        {"interlaced", writtenByLibpng(rgb, false, true)},
        {"cut in its pixels", png.left(png.size() / 2)},
        {"without its end", png.left(png.size() - 12)},
        {"a damaged header", badCrc},
        {"not a PNG", QByteArray("GIF89a") + png.mid(6)},
    };
    for (const PngCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PngBandTranscoder::transcode(c.png, 960).has_value());
    }
    EXPECT_FALSE(PngBandTranscoder::pngSize(QByteArray("GIF89a") + png.mid(6)).has_value());
    EXPECT_EQ(PngBandTranscoder::pngSize(png), QSize(300, 200));
}

// Given a folder, the TIFF goes to a private file as it is coded: the file holds the bytes the
// transcoder gives in memory, its digest is theirs, and it is the only file left in the folder
// (a first attempt given up for a translucent pixel is removed) until it is let go.
TEST(PngBandTranscoderTest, WrittenToAFileTheTiffIsTheSame) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString spool = folder.filePath(QStringLiteral("private"));
    const auto filesIn = [&spool] { return QDir(spool).entryList(QDir::Files | QDir::Hidden); };
    for (const PngCase &c : bandedForms()) {
        SCOPED_TRACE(c.name);
        const std::optional<PngBandTranscoder::Transcoded> inMemory =
            PngBandTranscoder::transcode(c.png, 960);
        ASSERT_TRUE(inMemory.has_value());
        std::optional<PngBandTranscoder::Transcoded> toFile = PngBandTranscoder::transcode(c.png, 960, spool);
        ASSERT_TRUE(toFile.has_value());
        ASSERT_TRUE(toFile->file);
        EXPECT_TRUE(toFile->tiff.isEmpty());
        EXPECT_EQ(toFile->file->size(), inMemory->tiff.size());
        const std::optional<QByteArray> written = toFile->file->readAll();
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(*written == inMemory->tiff);
        EXPECT_EQ(toFile->file->sha256(), Sha256::hash(inMemory->tiff));
        EXPECT_EQ(toFile->preview, inMemory->preview);

        ASSERT_EQ(filesIn().size(), 1);
        EXPECT_EQ(QDir(spool).filePath(filesIn().first()), toFile->file->path());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(toFile->file->path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        toFile.reset();
        EXPECT_TRUE(filesIn().isEmpty());
    }
}

// A PNG that fails part-way leaves nothing behind in the folder; a folder that cannot be made
// gives nothing, so that the caller decodes the PNG whole.
TEST(PngBandTranscoderTest, AFailedTranscodeLeavesNoFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString spool = folder.filePath(QStringLiteral("private"));
    const QByteArray png =
        writtenAsPng(pngTestPicture(600, 2400, alwaysOpaque).convertToFormat(QImage::Format_RGB32));
    QByteArray damagedPixels = png;
    damagedPixels[damagedPixels.size() / 2] = char(damagedPixels[damagedPixels.size() / 2] ^ 0x5a);
    const std::vector<PngCase> cases{
        {"cut in its pixels", png.left(png.size() / 2)},
        {"without its end", png.left(png.size() - 12)},
        {"damaged pixels", damagedPixels},
    };
    for (const PngCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PngBandTranscoder::transcode(c.png, 960, spool).has_value());
        EXPECT_TRUE(QDir(spool).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    QFile blocker(folder.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(PngBandTranscoder::transcode(png, 960, blocker.fileName() + QStringLiteral("/below")));
}

// A large copied PNG is stored as the whole decode stores it, with a preview reduced from its
// bands; a broken one ends as it did before.
TEST(PngBandTranscoderTest, CaptureStoresALargePngWithItsPreview) {
    const int side = 2000;
    ASSERT_GE(qint64(side) * side, ClipboardContentReader::bandedPixelCount);
    // Left half red, right half blue.
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = x < side / 2 ? qRgb(220, 10, 10) : qRgb(10, 10, 220);
    }
    const QByteArray png = writtenAsPng(image);
    const QByteArray truncated = png.left(png.size() * 2 / 3);

    for (const QByteArray &copied : {png, truncated}) {
        ClipboardSnapshot snapshot;
        snapshot.types = {Pasteboard::pngType};
        snapshot.data.insert(Pasteboard::pngType, copied);
        QImage reduced;
        const std::optional<CapturedClipboardItem> item =
            ClipboardContentReader::captureImage(snapshot, QStringLiteral("App"), &reduced);
        const std::optional<QByteArray> expected = wholeImageTiff(copied);
        ASSERT_EQ(item.has_value(), expected.has_value());
        if (!item)
            continue;
        ASSERT_TRUE(item->rawImageData.has_value());
        EXPECT_TRUE(*item->rawImageData == *expected);
        EXPECT_EQ(item->byteCount, expected->size());
        ASSERT_FALSE(reduced.isNull());
        EXPECT_LE(std::max(reduced.width(), reduced.height()), CaptureRecord::previewPixelLimit);

        const ItemPtr record =
            CaptureRecord::make(*item, QDateTime::currentDateTime(), std::nullopt, reduced);
        const std::optional<QByteArray> preview = record->previewImageData();
        ASSERT_TRUE(preview.has_value());
        const QImage shown = QImage::fromData(*preview);
        EXPECT_EQ(shown.size(), QSize(960, 960));
        const QRgb left = shown.pixel(100, 480);
        const QRgb right = shown.pixel(860, 480);
        EXPECT_GT(qRed(left), 180);
        EXPECT_LT(qBlue(left), 60);
        EXPECT_GT(qBlue(right), 180);
        EXPECT_LT(qRed(right), 60);
    }
}

// A translucent picture's preview keeps its alpha.
TEST(PngBandTranscoderTest, TranslucentPreviewKeepsItsAlpha) {
    const QImage translucent = pngTestPicture(400, 300, [](int x, int) { return x < 200 ? 255 : 0; });
    const std::optional<PngBandTranscoder::Transcoded> transcoded =
        PngBandTranscoder::transcode(writtenAsPng(translucent), 100);
    ASSERT_TRUE(transcoded.has_value());
    EXPECT_EQ(transcoded->preview.size(), QSize(100, 75));
    EXPECT_TRUE(transcoded->preview.hasAlphaChannel());
    EXPECT_EQ(qAlpha(transcoded->preview.pixel(10, 30)), 255);
    EXPECT_EQ(qAlpha(transcoded->preview.pixel(90, 30)), 0);
}
