#include "capture/PngBandTranscoder.h"
#include "capture/CaptureRecord.h"
#include "capture/ClipboardContentReader.h"
#include "capture/TiffImageData.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/system/Sha256.h"
#include "support/LibpngWriter.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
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
QByteArray withAlphaByLibpng(const QImage &argb, bool greyWithAlpha, bool interlaced) {
    LibpngPicture picture;
    picture.width = argb.width();
    picture.height = argb.height();
    picture.colorType = greyWithAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
    picture.interlaced = interlaced;
    picture.fillRow = [&](int y, std::vector<png_byte> &row) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        auto *sample = row.data();
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = line[x];
            if (greyWithAlpha) {
                *sample++ = png_byte(qGray(pixel));
            } else {
                *sample++ = png_byte(qRed(pixel));
                *sample++ = png_byte(qGreen(pixel));
                *sample++ = png_byte(qBlue(pixel));
            }
            *sample++ = png_byte(qAlpha(pixel));
        }
    };
    return writtenByLibpng(picture);
}

// A PNG of any form whose rows' bytes are flat areas and noise, written by libpng.
struct PngForm {
    int colorType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    int paletteSize = 0;       // palette: how many colours; grey ones when greyPalette
    bool greyPalette = false;  // a palette of every grey level, in order
    bool transparency = false; // a tRNS chunk: palette index 1, grey level 1 or colour (1, 2, 3)
    bool indicesPastPalette = false;
    bool interlaced = false;
    bool opaque = false;           // every alpha sample at its most
    bool lastBarelyOpaque = false; // but the last pixel's, one below
};

QByteArray pngOfForm(int width, int height, const PngForm &form) {
    LibpngPicture picture{width, height, form.colorType, form.bitDepth, form.interlaced, {}, {}};
    picture.beforePixels = [&form](png_structp png, png_infop info) {
        if (form.colorType == PNG_COLOR_TYPE_PALETTE) {
            std::vector<png_color> palette(size_t(form.paletteSize));
            for (int i = 0; i < form.paletteSize; ++i) {
                palette[size_t(i)] =
                    form.greyPalette ? png_color{png_byte(i), png_byte(i), png_byte(i)}
                                     : png_color{png_byte(i * 40), png_byte(255 - i * 30), png_byte(i * 7)};
            }
            png_set_PLTE(png, info, palette.data(), form.paletteSize);
            if (form.transparency) {
                std::vector<png_byte> alpha(size_t(form.paletteSize), 255);
                alpha[1] = 0;
                png_set_tRNS(png, info, alpha.data(), form.paletteSize, nullptr);
            }
        } else if (form.transparency) {
            png_color_16 colour{};
            colour.gray = 1;
            colour.red = 1;
            colour.green = 2;
            colour.blue = 3;
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
        if (form.indicesPastPalette)
            png_set_check_for_invalid_index(png, 0);
    };
    const int lastRow = height - 1;
    picture.fillRow = [&form, lastRow](int y, std::vector<png_byte> &row) {
        for (size_t i = 0; i < row.size(); ++i) {
            const bool flat = (int(i) / 40 + y / 30) % 2 == 0;
            png_byte value = flat ? 0x40 : png_byte((i * 31 + size_t(y) * 17) ^ (i >> 3));
            if (form.colorType == PNG_COLOR_TYPE_PALETTE && form.bitDepth == 8)
                value = png_byte(value % (form.indicesPastPalette ? 255 : form.paletteSize));
            row[i] = value;
        }
        // Alpha is each pixel's last sample, of 8 or 16 bits.
        const size_t samples = form.colorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                               : form.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                             : 0;
        if (form.opaque && samples > 0) {
            const size_t sampleBytes = size_t(form.bitDepth / 8);
            for (size_t i = 0; i < row.size(); ++i) {
                if (i / sampleBytes % samples == samples - 1)
                    row[i] = 0xff;
            }
            if (form.lastBarelyOpaque && y == lastRow)
                row.back() = 0xfe;
        }
    };
    return writtenByLibpng(picture);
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
    const QImage image = QImageReader(&buffer).read();
    return image.isNull() ? std::nullopt : TiffImageData::encode(image);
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
        {"grey with alpha", withAlphaByLibpng(translucent, true, false)},
        {"grey with alpha, alwaysOpaque",
         withAlphaByLibpng(pngTestPicture(width, height, alwaysOpaque), true, false)},
        {"RGB with a transparent colour", withChunk(rgbPng, "tRNS", transparentColour)},
        {"ICC profile", writtenAsPng(inP3)},
        {"sRGB chunk", withChunk(rgbPng, "sRGB", QByteArray(1, '\0'))},
        {"gamma chunk", withChunk(rgbPng, "gAMA", bigEndian(45455))},
        {"resolution", writtenAsPng(atResolution)},
        {"resolution of unknown unit",
         withChunk(rgbPng, "pHYs", bigEndian(3) + bigEndian(2) + QByteArray(1, '\0'))},
    };
}

// Every other form Qt's reader decodes a PNG to: 1-bit pictures (with a width that leaves bits
// over in each row's last byte), indices into a colour table, grey levels and 16-bit samples, with
// and without transparency.
std::vector<PngCase> otherBandedForms() {
    constexpr int grey = PNG_COLOR_TYPE_GRAY;
    constexpr int palette = PNG_COLOR_TYPE_PALETTE;
    const auto form = [](int colorType, int bitDepth, bool transparency = false) {
        return PngForm{colorType, bitDepth,
                       colorType == PNG_COLOR_TYPE_PALETTE ? 1 << std::min(bitDepth, 4) : 0, false,
                       transparency};
    };
    PngForm fiveColours = form(palette, 8);
    fiveColours.paletteSize = 5;
    PngForm fiveTranslucent = fiveColours;
    fiveTranslucent.transparency = true;
    PngForm pastPalette = fiveColours;
    pastPalette.indicesPastPalette = true;
    PngForm greyLevels = form(palette, 8);
    greyLevels.paletteSize = 256;
    greyLevels.greyPalette = true;
    PngForm oneColour = form(palette, 1);
    oneColour.paletteSize = 1;
    PngForm opaque16 = form(PNG_COLOR_TYPE_RGB_ALPHA, 16);
    opaque16.opaque = true;
    PngForm barelyOpaque16 = opaque16;
    barelyOpaque16.lastBarelyOpaque = true;
    const int width = 603;
    const int height = 300;
    return {
        {"1-bit grey", pngOfForm(width, height, form(grey, 1))},
        {"1-bit grey with a transparent level", pngOfForm(width, height, form(grey, 1, true))},
        {"2-bit grey", pngOfForm(width, height, form(grey, 2))},
        {"4-bit grey with a transparent level", pngOfForm(width, height, form(grey, 4, true))},
        {"8-bit grey", pngOfForm(width, height, form(grey, 8))},
        {"8-bit grey with a transparent level", pngOfForm(width, height, form(grey, 8, true))},
        {"16-bit grey", pngOfForm(width, height, form(grey, 16))},
        {"16-bit grey with a transparent level", pngOfForm(width, height, form(grey, 16, true))},
        {"16-bit grey with alpha", pngOfForm(width, height, form(PNG_COLOR_TYPE_GRAY_ALPHA, 16))},
        {"16-bit RGB", pngOfForm(width, height, form(PNG_COLOR_TYPE_RGB, 16))},
        {"16-bit RGBA", pngOfForm(width, height, form(PNG_COLOR_TYPE_RGB_ALPHA, 16))},
        {"16-bit RGBA, opaque", pngOfForm(width, height, opaque16)},
        {"16-bit RGBA, the last pixel's alpha one below opaque", pngOfForm(width, height, barelyOpaque16)},
        {"1-bit palette", pngOfForm(width, height, form(palette, 1))},
        {"1-bit palette of one colour", pngOfForm(width, height, oneColour)},
        {"1-bit palette with a transparent colour", pngOfForm(width, height, form(palette, 1, true))},
        {"2-bit palette", pngOfForm(width, height, form(palette, 2))},
        {"4-bit palette", pngOfForm(width, height, form(palette, 4))},
        {"8-bit palette of five colours", pngOfForm(width, height, fiveColours)},
        {"8-bit palette with a transparent colour", pngOfForm(width, height, fiveTranslucent)},
        {"8-bit palette, indices past its colours", pngOfForm(width, height, pastPalette)},
        {"8-bit palette of every grey", pngOfForm(width, height, greyLevels)},
        // Two 4 MB strips of 8-bit indices.
        {"8-bit palette, two strips", pngOfForm(2000, 2400, fiveColours)},
    };
}

std::vector<PngCase> everyBandedForm() {
    std::vector<PngCase> cases = bandedForms();
    for (PngCase &c : otherBandedForms())
        cases.push_back(std::move(c));
    return cases;
}

} // namespace

// Duplicate detection compares digests of the stored bytes: a PNG read a band at a time must give
// the bytes its whole decoded picture gives.
TEST(PngBandTranscoderTest, StoresTheBytesTheWholePictureGives) {
    for (const PngCase &c : everyBandedForm()) {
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

// Interlaced PNGs and a form Qt's reader decodes wrongly are left to the whole decode; a PNG libpng
// cannot read to its end is refused with libpng's message, and one whose decoded picture would take
// more than a copied image may before a pixel is read.
TEST(PngBandTranscoderTest, LeavesOtherFormsToTheWholeDecodeAndRefusesBrokenPngs) {
    const QImage rgb = pngTestPicture(300, 200, alwaysOpaque);
    const QByteArray png = writtenAsPng(rgb.convertToFormat(QImage::Format_RGB32));
    QByteArray badCrc = png;
    badCrc[8 + 8 + 13] = char(badCrc[8 + 8 + 13] ^ 0x55); // IHDR's checksum
    // A header naming 17000 x 17000 pixels of 8-bit RGB: more than 1 GB decoded.
    QByteArray huge = png;
    qToBigEndian<quint32>(17000, huge.data() + 16);
    qToBigEndian<quint32>(17000, huge.data() + 20);
    huge.replace(8 + 8 + 13, 4,
                 bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(huge.constData() + 12), 17))));
    using Refusal = PngBandTranscoder::Refusal;
    const struct {
        const char *name;
        QByteArray png;
        Refusal refusal;
        const char *detail;
    } cases[] = {
        {"interlaced", withAlphaByLibpng(rgb, false, true), Refusal::OtherForm, "is interlaced"},
        // Qt's reader puts three samples a pixel into 64-bit pixels.
        {"16-bit RGB with a transparent colour",
         pngOfForm(300, 200, {PNG_COLOR_TYPE_RGB, 16, 0, false, true}), Refusal::OtherForm, ""},
        {"cut in its pixels", png.left(png.size() / 2), Refusal::Unreadable, ""},
        {"without its end", png.left(png.size() - 12), Refusal::Unreadable, ""},
        {"a damaged header", badCrc, Refusal::Unreadable, "IHDR: CRC error"},
        {"not a PNG", QByteArray("GIF89a") + png.mid(6), Refusal::Unreadable, ""},
        {"17000 x 17000 pixels", huge, Refusal::TooLarge, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PngBandTranscoder::Refused refused;
        EXPECT_FALSE(PngBandTranscoder::transcode(c.png, 960, QString(), &refused).has_value());
        EXPECT_EQ(refused.refusal, c.refusal);
        EXPECT_TRUE(refused.detail.contains(QLatin1String(c.detail))) << refused.detail.toStdString();
    }
    EXPECT_FALSE(PngBandTranscoder::pngSize(QByteArray("GIF89a") + png.mid(6)).has_value());
    EXPECT_EQ(PngBandTranscoder::pngSize(png), QSize(300, 200));
    EXPECT_EQ(PngBandTranscoder::readFailure(badCrc), QStringLiteral("IHDR: CRC error"));
    EXPECT_TRUE(PngBandTranscoder::readFailure(png).isEmpty());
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

namespace {

// A PNG whose header names a picture of this size and form, with the pixels of a small one: what
// a copy of a huge picture amounts to until its pixels are read.
QByteArray pngNaming(int width, int height, const PngForm &form) {
    QByteArray png = pngOfForm(16, 16, form);
    qToBigEndian<quint32>(quint32(width), png.data() + 16);
    qToBigEndian<quint32>(quint32(height), png.data() + 20);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17));
    qToBigEndian<quint32>(crc, png.data() + 29);
    return png;
}

ClipboardSnapshot pngSnapshot(const QByteArray &png) {
    ClipboardSnapshot snapshot;
    snapshot.types = {Pasteboard::pngType};
    snapshot.data.insert(Pasteboard::pngType, png);
    return snapshot;
}

const QString captureLogCategory = QStringLiteral("app.kestrova.Kestrova.Capture");

} // namespace

// A small PNG can name a picture of gigabytes. Every form of a large one is stored through its
// bands, the picture handed back for the preview reduced as the rows went by; an interlaced one,
// which only a whole decode reads, is stored when that is small enough and otherwise refused,
// before a pixel is read.
TEST(PngBandTranscoderTest, EveryLargePngIsStoredThroughItsBandsOrRefused) {
    const int side = 2000;
    ASSERT_GE(qint64(side) * side, ClipboardContentReader::bandedPixelCount);
    enum class Outcome { Banded, Whole, Refused };
    PngForm palette{PNG_COLOR_TYPE_PALETTE, 8, 5, false, true};
    PngForm interlaced{PNG_COLOR_TYPE_GRAY, 1};
    interlaced.interlaced = true;
    const struct {
        const char *name;
        QByteArray png;
        Outcome outcome;
    } cases[] = {
        {"1-bit grey", pngOfForm(side, side, {PNG_COLOR_TYPE_GRAY, 1}), Outcome::Banded},
        {"8-bit grey", pngOfForm(side, side, {PNG_COLOR_TYPE_GRAY, 8}), Outcome::Banded},
        {"16-bit grey", pngOfForm(side, side, {PNG_COLOR_TYPE_GRAY, 16}), Outcome::Banded},
        {"4-bit palette", pngOfForm(side, side, {PNG_COLOR_TYPE_PALETTE, 4, 16}), Outcome::Banded},
        {"8-bit palette with a transparent colour", pngOfForm(side, side, palette), Outcome::Banded},
        {"16-bit RGB", pngOfForm(side, side, {PNG_COLOR_TYPE_RGB, 16}), Outcome::Banded},
        {"interlaced, 2000 x 2000", pngOfForm(side, side, interlaced), Outcome::Whole},
        {"interlaced, 4097 x 4096", pngNaming(4097, 4096, interlaced), Outcome::Refused},
        {"interlaced, 16000 x 16000", pngNaming(16000, 16000, interlaced), Outcome::Refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        QImage reduced;
        const std::optional<CapturedClipboardItem> item =
            ClipboardContentReader::captureImage(pngSnapshot(c.png), QStringLiteral("App"), &reduced);
        EXPECT_EQ(item.has_value(), c.outcome != Outcome::Refused);
        EXPECT_EQ(log.messages(captureLogCategory).size(), c.outcome == Outcome::Refused ? 1 : 0);
        if (c.outcome == Outcome::Banded) {
            ASSERT_TRUE(item && item->rawImageData);
            EXPECT_TRUE(*item->rawImageData == wholeImageTiff(c.png).value_or(QByteArray()));
            EXPECT_EQ(reduced.size(), QSize(960, 960));
        }
    }
}

// A copied image that cannot be decoded, or that is refused, is not kept, and one line of ours says
// so and why.
TEST(PngBandTranscoderTest, AnImageNotKeptIsNamedInTheLog) {
    const QByteArray small =
        writtenAsPng(pngTestPicture(300, 200, alwaysOpaque).convertToFormat(QImage::Format_RGB32));
    const QByteArray large = pngOfForm(2000, 2000, {PNG_COLOR_TYPE_GRAY, 8});
    QByteArray badPixels = small;
    badPixels[badPixels.size() - 12 - 1] =
        char(badPixels[badPixels.size() - 12 - 1] ^ 0x11); // IDAT's checksum
    PngForm interlaced{PNG_COLOR_TYPE_RGB, 8};
    interlaced.interlaced = true;
    const struct {
        const char *name;
        QByteArray png;
        const char *why;
    } cases[] = {
        {"cut short", small.left(small.size() / 2), "data could not be read (libpng: "},
        {"a damaged checksum", badPixels, "data could not be read (libpng: IDAT: CRC error)"},
        {"no width", pngNaming(0, 200, {PNG_COLOR_TYPE_RGB, 8}),
         "data could not be read (libpng: Invalid IHDR data)"},
        {"large, cut short", large.left(large.size() / 2), "data could not be read (libpng: "},
        {"larger than a decoded image may be", pngNaming(17000, 17000, {PNG_COLOR_TYPE_RGB, 8}),
         "data is 17000 x 17000 pixels, more than the"},
        {"interlaced and larger than a whole decode may be", pngNaming(16000, 16000, interlaced),
         "data is a PNG of 16000 x 16000 pixels that is interlaced; such a PNG is decoded whole, and "
         "kept only up to 16777216 pixels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(ClipboardContentReader::captureImage(pngSnapshot(c.png), QStringLiteral("App")));
        const QList<LogCapture::Message> lines = log.messages(captureLogCategory);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().type, QtWarningMsg);
        EXPECT_TRUE(
            lines.first().text.startsWith(QStringLiteral("The copied image was not kept: its image/png ")))
            << lines.first().text.toStdString();
        EXPECT_TRUE(lines.first().text.contains(QLatin1String(c.why))) << lines.first().text.toStdString();
    }
}
