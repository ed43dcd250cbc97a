#include "capture/TiffImageData.h"

#include "platform/system/WorkerPools.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QThread>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Qt's TIFF writer: 0 writes uncompressed strips, 1 LZW.
constexpr int lzwCompression = 1;

// Qt's TIFF writer stores 8-bit alpha premultiplied, which loses the colour of translucent
// pixels; 16-bit samples keep it. Opaque images need no alpha at all, and keep the depth of their
// samples: a picture of more than 8 bits a sample is judged and kept at 16 bits.
QImage losslessForm(const QImage &image) {
    if (!image.hasAlphaChannel())
        return image;
    if (image.depth() > 32) {
        QImage rgba = image.convertToFormat(QImage::Format_RGBA64);
        if (!TiffImageData::hasTranslucentPixel64(rgba))
            rgba.reinterpretAsFormat(QImage::Format_RGBX64);
        return rgba;
    }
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

std::optional<QByteArray> writtenByQt(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(lzwCompression);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// How the file holds the rows, as Qt's writer keeps an image of each form: 8-bit RGB, 16-bit RGBA
// with unassociated alpha, 16-bit RGB, 8 or 16-bit grey, 1-bit black and white, or 8-bit indices
// into a colour table.
enum class Samples { Unsupported, Rgb8, Rgba16, Rgb16, Grey8, Grey16, Bilevel, Palette8 };

struct TiffLayout {
    Samples samples = Samples::Unsupported;
    uint16_t photometric = PHOTOMETRIC_RGB;
    QList<QRgb> colorTable; // of Palette8
};

bool isGreyRamp(const QList<QRgb> &table, bool rising) {
    if (table.size() != 256)
        return false;
    for (int i = 0; i < 256; ++i) {
        const int level = rising ? i : 255 - i;
        if (table[i] != qRgb(level, level, level))
            return false;
    }
    return true;
}

// What the file keeps of an image in its lossless form. Qt's writer keeps a 1-bit image as black and
// white whatever its two colours, and writes a colour table of fewer than 256 colours with whatever
// its memory held after them: such pictures keep their colours here, as 8-bit indices with a table
// filled up with black. (The bits after a 1-bit row's last pixel are cleared, rowsInFileOrder().)
TiffLayout tiffLayoutOf(const QImage &image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        return {Samples::Rgb8, PHOTOMETRIC_RGB, {}};
    case QImage::Format_RGBA64:
        return {Samples::Rgba16, PHOTOMETRIC_RGB, {}};
    case QImage::Format_RGBX64:
        return {Samples::Rgb16, PHOTOMETRIC_RGB, {}};
    case QImage::Format_Grayscale8:
        return {Samples::Grey8, PHOTOMETRIC_MINISBLACK, {}};
    case QImage::Format_Grayscale16:
        return {Samples::Grey16, PHOTOMETRIC_MINISBLACK, {}};
    case QImage::Format_Mono: {
        const QList<QRgb> table = image.colorTable();
        if (table == QList<QRgb>{0xffffffff, 0xff000000})
            return {Samples::Bilevel, PHOTOMETRIC_MINISWHITE, {}};
        if (table == QList<QRgb>{0xff000000, 0xffffffff})
            return {Samples::Bilevel, PHOTOMETRIC_MINISBLACK, {}};
        return {Samples::Palette8, PHOTOMETRIC_PALETTE, table};
    }
    case QImage::Format_Indexed8: {
        const QList<QRgb> table = image.colorTable();
        if (isGreyRamp(table, true))
            return {Samples::Grey8, PHOTOMETRIC_MINISBLACK, {}};
        if (isGreyRamp(table, false))
            return {Samples::Grey8, PHOTOMETRIC_MINISWHITE, {}};
        if (table.isEmpty() || table.size() > 256)
            return {};
        return {Samples::Palette8, PHOTOMETRIC_PALETTE, table};
    }
    default:
        return {};
    }
}

// libtiff over a QBuffer, the device Qt's writer is given too (it pads a seek past the end with
// zeros, as the directory's alignment needs), or over a file (where such a gap reads as zeros).
tmsize_t readBuffer(thandle_t handle, void *data, tmsize_t size) {
    return static_cast<QIODevice *>(handle)->read(static_cast<char *>(data), size);
}

tmsize_t writeBuffer(thandle_t handle, void *data, tmsize_t size) {
    return static_cast<QIODevice *>(handle)->write(static_cast<const char *>(data), size);
}

toff_t seekBuffer(thandle_t handle, toff_t offset, int whence) {
    auto *buffer = static_cast<QIODevice *>(handle);
    const qint64 base = whence == SEEK_CUR ? buffer->pos() : whence == SEEK_END ? buffer->size() : 0;
    if (!buffer->seek(base + qint64(offset)))
        return toff_t(-1);
    return toff_t(buffer->pos());
}

int closeBuffer(thandle_t) {
    return 0;
}

toff_t bufferSize(thandle_t handle) {
    return toff_t(static_cast<QIODevice *>(handle)->size());
}

int mapNothing(thandle_t, void **, toff_t *) {
    return 0;
}

void unmapNothing(thandle_t, void *, toff_t) {}

int quiet(TIFF *, void *, const char *, const char *, va_list) {
    return 1; // a failure shows in the return values
}

struct CloseTiff {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, CloseTiff>;

TiffPtr openForWriting(QIODevice *buffer) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TIFF *tiff = TIFFClientOpenExt("capture", "wB", buffer, readBuffer, writeBuffer, seekBuffer, closeBuffer,
                                   bufferSize, mapNothing, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tiff);
}

// The tags that decide how the rows are cut into strips and coded.
bool setSampleTags(TIFF *tiff, const TiffLayout &layout, uint32_t width, uint32_t height) {
    const Samples samples = layout.samples;
    const bool colour = samples == Samples::Rgb8 || samples == Samples::Rgba16 || samples == Samples::Rgb16;
    const uint16_t bits =
        samples == Samples::Rgba16 || samples == Samples::Rgb16 || samples == Samples::Grey16 ? 16
        : samples == Samples::Bilevel                                                         ? 1
                                                                                              : 8;
    const uint16_t unassociatedAlpha = EXTRASAMPLE_UNASSALPHA;
    bool tagged = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
                  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
                  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric) &&
                  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    if (colour)
        tagged = tagged && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples == Samples::Rgba16 ? 4 : 3);
    // Qt's writer names the sample format of its 16-bit and grey forms only.
    if (bits == 16 || samples == Samples::Grey8)
        tagged = tagged && TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    if (samples == Samples::Rgba16)
        tagged = tagged && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &unassociatedAlpha);
    if (samples == Samples::Palette8) {
        std::array<std::array<uint16_t, 256>, 3> map{};
        for (qsizetype i = 0; i < layout.colorTable.size(); ++i) {
            const QRgb colour = layout.colorTable[i];
            map[0][size_t(i)] = uint16_t(qRed(colour) * 257);
            map[1][size_t(i)] = uint16_t(qGreen(colour) * 257);
            map[2][size_t(i)] = uint16_t(qBlue(colour) * 257);
        }
        tagged = tagged && TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    return tagged;
}

// Whole centimetres when both resolutions are whole dots per centimetre, else whole dots per inch.
bool resolutionInCentimetres(const QImage &image) {
    return image.dotsPerMeterX() % 100 == 0 && image.dotsPerMeterY() % 100 == 0;
}

// Resolution, orientation and colour space, as Qt's writer records them.
bool setPictureTags(TIFF *tiff, const QImage &image, const QByteArray &iccProfile) {
    const bool tagged =
        resolutionInCentimetres(image)
            ? TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) &&
                  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, image.dotsPerMeterX() / 100.0) &&
                  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, image.dotsPerMeterY() / 100.0)
            : TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(float(image.logicalDpiX()))) &&
                  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(float(image.logicalDpiY())));
    return tagged && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
           (iccProfile.isEmpty() ||
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(iccProfile.size()), iccProfile.constData()));
}

// Qt's strip size: about 4 MB of rows, but libtiff's default (8 KB) of 16-bit colour ones.
uint32_t stripRows(TIFF *tiff, Samples samples) {
    if (samples == Samples::Rgba16 || samples == Samples::Rgb16)
        return TIFFDefaultStripSize(tiff, 0);
    const int64_t rowBytes = std::max<int64_t>(1, int64_t(TIFFScanlineSize64(tiff)));
    const int64_t rows = (int64_t(4) * 1024 * 1024) / rowBytes;
    return TIFFDefaultStripSize(tiff, uint32_t(std::clamp<int64_t>(rows, 1, UINT32_MAX)));
}

// 1-bit rows with the bits past their last pixel cleared: libpng leaves those bits of a decoded row
// as the memory held them, so that Qt's writer kept whatever they were.
QImage withoutPaddingBits(const QImage &band) {
    const int used = band.width() % 8;
    if (used == 0)
        return band;
    QImage rows = band.copy();
    const int last = band.width() / 8;
    for (int y = 0; y < rows.height(); ++y)
        rows.scanLine(y)[last] &= uchar(0xff << (8 - used));
    return rows;
}

// The rows of a band as the file holds them: a converted copy, or the band itself where its rows
// are the file's already.
QImage rowsInFileOrder(const QImage &band, Samples samples) {
    switch (samples) {
    case Samples::Rgb8:
        return band.convertToFormat(QImage::Format_RGB888);
    case Samples::Rgba16:
        return band.convertToFormat(QImage::Format_RGBA64);
    case Samples::Palette8:
        return band.convertToFormat(QImage::Format_Indexed8);
    case Samples::Rgb16: {
        // Red, green and blue of each RGBX64 pixel; the filler is left out.
        const QImage wide = band.convertToFormat(QImage::Format_RGBX64);
        QImage rows(band.width() * 3, band.height(), QImage::Format_Grayscale16);
        if (rows.isNull())
            return rows;
        for (int y = 0; y < band.height(); ++y) {
            const auto *from = reinterpret_cast<const quint16 *>(wide.constScanLine(y));
            auto *to = reinterpret_cast<quint16 *>(rows.scanLine(y));
            for (int x = 0; x < band.width(); ++x) {
                to[x * 3] = from[x * 4];
                to[x * 3 + 1] = from[x * 4 + 1];
                to[x * 3 + 2] = from[x * 4 + 2];
            }
        }
        return rows;
    }
    case Samples::Bilevel:
        return withoutPaddingBits(band);
    case Samples::Grey8:
    case Samples::Grey16:
    case Samples::Unsupported:
        break;
    }
    return band;
}

// Codes a band of rows as a TIFF of its own with the same strip size: LZW starts afresh with every
// strip, so each strip comes out as the whole image's file holds it. The band starts on a strip's
// first row.
std::optional<std::vector<QByteArray>> codeStrips(const QImage &band, const TiffLayout &layout,
                                                  uint32_t rowsPerStrip) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    TiffPtr tiff = openForWriting(&buffer);
    if (!tiff || !setSampleTags(tiff.get(), layout, uint32_t(band.width()), uint32_t(band.height())) ||
        !TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip))
        return std::nullopt;
    // A band that is a view converts only its own rows.
    const QImage rows = rowsInFileOrder(band, layout.samples);
    if (rows.isNull())
        return std::nullopt;
    for (int y = 0; y < rows.height(); ++y) {
        if (TIFFWriteScanline(tiff.get(), const_cast<uchar *>(rows.constScanLine(y)), uint32_t(y)) != 1)
            return std::nullopt;
    }
    if (!TIFFFlushData(tiff.get()))
        return std::nullopt;
    std::vector<QByteArray> strips;
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff.get()); ++strip) {
        const uint64_t offset = TIFFGetStrileOffset(tiff.get(), strip);
        const uint64_t size = TIFFGetStrileByteCount(tiff.get(), strip);
        if (offset + size > uint64_t(bytes.size()))
            return std::nullopt;
        strips.push_back(bytes.sliced(qsizetype(offset), qsizetype(size)));
    }
    return strips;
}

// Strips are coded in batches of at least this many bytes of rows (16-bit RGBA strips are small).
constexpr int64_t batchRowBytes = 1024 * 1024;
// The decoded rows given but not yet coded and written, at most (at least two bands).
constexpr int64_t bandsInFlightBytes = 24 * 1024 * 1024;

// Writes a picture of `size` whose rows `bands` gives a batch at a time, top to bottom, to the
// device (empty, open for writing, seekable). `properties` carries the resolution the file records.
bool writeStrips(QIODevice &device, QSize size, const TiffLayout &layout, const QImage &properties,
                 const QByteArray &iccProfile, const TiffImageData::Bands &bands, bool ownRows) {
    TiffPtr tiff = openForWriting(&device);
    if (!tiff || !setSampleTags(tiff.get(), layout, uint32_t(size.width()), uint32_t(size.height())) ||
        !setPictureTags(tiff.get(), properties, iccProfile))
        return false;
    const uint32_t rowsPerStrip = stripRows(tiff.get(), layout.samples);
    if (rowsPerStrip == 0 || !TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip))
        return false;
    const int64_t stripBytes = std::max<int64_t>(1, int64_t(TIFFScanlineSize64(tiff.get())) * rowsPerStrip);
    const int64_t stripsPerBatch = std::max<int64_t>(1, (batchRowBytes + stripBytes - 1) / stripBytes);
    const int64_t batchRows = stripsPerBatch * rowsPerStrip;
    const int batches = int((size.height() + batchRows - 1) / batchRows);

    // The writer asks for the bands in order, at most a few ahead of the batch it writes, and the
    // workers code them in order as they come, so that neither rows nor coded strips pile up
    // while one batch is late.
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<QImage> rows; // given, not yet taken by a coder
        std::vector<std::optional<std::vector<QByteArray>>> coded;
        int given = 0;
        int next = 0; // the first batch no coder has taken
        bool failed = false;
    } progress;
    progress.rows.resize(size_t(batches));
    progress.coded.resize(size_t(batches));
    const int workers = batches > 1 ? std::clamp(QThread::idealThreadCount(), 1, batches) : 0;
    // Bands that hold rows of their own (not views) are kept within a few megabytes in all: how many
    // that makes is known once the first is given.
    int ahead = ownRows ? 1 : workers + 2;
    auto work = [&] {
        for (;;) {
            int batch = 0;
            QImage band;
            {
                std::unique_lock lock(progress.mutex);
                progress.changed.wait(lock, [&] {
                    return progress.failed || progress.next >= batches || progress.next < progress.given;
                });
                if (progress.failed || progress.next >= batches)
                    return;
                batch = progress.next++;
                band = std::move(progress.rows[size_t(batch)]);
                progress.rows[size_t(batch)] = QImage();
            }
            std::optional<std::vector<QByteArray>> strips = codeStrips(band, layout, rowsPerStrip);
            band = QImage();
            std::lock_guard lock(progress.mutex);
            if (strips)
                progress.coded[size_t(batch)] = std::move(strips);
            else
                progress.failed = true;
            progress.changed.notify_all();
        }
    };

    // The caller gives the bands and writes; coders run on the image-parts pool. A batch no coder
    // has taken by the time the writer needs it is coded by the writer, so a busy pool slows
    // writing but never stalls it.
    bool complete = true;
    uint32_t strip = 0;
    auto write = [&] {
        int given = 0; // only the writer changes progress.given
        for (int batch = 0; batch < batches && complete; ++batch) {
            while (complete && given < batches && given < batch + ahead) {
                const int firstRow = int(given * batchRows);
                QImage band = bands(firstRow, int(std::min<int64_t>(batchRows, size.height() - firstRow)));
                complete = !band.isNull();
                if (complete && ownRows && given == 0) {
                    const int64_t bandBytes = std::max<int64_t>(1, band.sizeInBytes());
                    ahead = int(std::clamp<int64_t>(bandsInFlightBytes / bandBytes, 2, workers + 2));
                }
                std::lock_guard lock(progress.mutex);
                if (complete) {
                    progress.rows[size_t(given)] = std::move(band);
                    progress.given = ++given;
                }
                progress.changed.notify_all();
            }
            if (!complete)
                break;
            std::optional<std::vector<QByteArray>> strips;
            {
                std::unique_lock lock(progress.mutex);
                progress.changed.wait(lock, [&] {
                    return progress.failed || progress.coded[size_t(batch)] || progress.next <= batch;
                });
                if (progress.failed) {
                    complete = false;
                    break;
                }
                if (progress.coded[size_t(batch)]) {
                    strips = std::move(progress.coded[size_t(batch)]);
                    progress.coded[size_t(batch)].reset();
                } else {
                    progress.next = batch + 1; // nobody took it: the writer codes it
                    QImage band = std::move(progress.rows[size_t(batch)]);
                    progress.rows[size_t(batch)] = QImage();
                    lock.unlock();
                    strips = codeStrips(band, layout, rowsPerStrip);
                    lock.lock();
                }
                progress.changed.notify_all();
            }
            complete = strips.has_value();
            for (const QByteArray &data : strips.value_or(std::vector<QByteArray>())) {
                if (!complete)
                    break;
                complete = TIFFWriteRawStrip(tiff.get(), strip++, const_cast<char *>(data.constData()),
                                             data.size()) == data.size();
            }
        }
        if (!complete) {
            std::lock_guard lock(progress.mutex);
            progress.failed = true;
            progress.changed.notify_all();
        }
    };
    WorkerPools::parts().runParts(workers + 1, [&](int part) {
        if (part == 0)
            write();
        else
            work();
    });
    if (!complete || strip != TIFFNumberOfStrips(tiff.get()) || !TIFFFlush(tiff.get()))
        return false;
    tiff.reset();
    return true;
}

std::optional<QByteArray> writtenInStrips(QSize size, const TiffLayout &layout, const QImage &properties,
                                          const QByteArray &iccProfile, const TiffImageData::Bands &bands,
                                          bool ownRows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!writeStrips(buffer, size, layout, properties, iccProfile, bands, ownRows))
        return std::nullopt;
    return bytes;
}

// The resolution a TIFF reader finds in what setPictureTags() recorded; 0 when it finds none it
// would use.
int dotsPerMeterAsStored(int dotsPerMeter, int dotsPerInch, bool inCentimetres) {
    return inCentimetres ? dotsPerMeter : qRound(double(float(dotsPerInch)) * (100 / 2.54));
}

// The stored pixels as a TIFF reader gives them back, sharing their memory, or a null image when
// that picture is not known without decoding.
QImage readBackForm(const QImage &stored, const QByteArray &iccProfile) {
    if (stored.format() != QImage::Format_RGB32 && stored.format() != QImage::Format_RGBA64)
        return QImage();
    const bool inCentimetres = resolutionInCentimetres(stored);
    const int dpmX = dotsPerMeterAsStored(stored.dotsPerMeterX(), stored.logicalDpiX(), inCentimetres);
    const int dpmY = dotsPerMeterAsStored(stored.dotsPerMeterY(), stored.logicalDpiY(), inCentimetres);
    if (dpmX <= 0 || dpmY <= 0)
        return QImage();
    auto *keeper = new QImage(stored);
    QImage picture(
        keeper->constBits(), keeper->width(), keeper->height(), keeper->bytesPerLine(), keeper->format(),
        [](void *image) { delete static_cast<QImage *>(image); }, keeper);
    picture.setDotsPerMeterX(dpmX);
    picture.setDotsPerMeterY(dpmY);
    if (!iccProfile.isEmpty())
        picture.setColorSpace(QColorSpace::fromIccProfile(iccProfile));
    return picture;
}

} // namespace

std::optional<QByteArray> TiffImageData::encode(const QImage &source, QImage *readBack) {
    if (readBack)
        *readBack = QImage();
    if (source.isNull())
        return std::nullopt;
    const QImage image = losslessForm(source);
    const QByteArray iccProfile = image.colorSpace().iccProfile();
    const TiffLayout layout = tiffLayoutOf(image);
    // A colour space without a profile is left to Qt's writer, whatever it makes of it.
    if (layout.samples == Samples::Unsupported || (image.colorSpace().isValid() && iccProfile.isEmpty()))
        return writtenByQt(image);
    // The bands are views of the image's rows.
    const TiffImageData::Bands views = [&image](int firstRow, int rowCount) {
        QImage view(image.constScanLine(firstRow), image.width(), rowCount, image.bytesPerLine(),
                    image.format());
        view.setColorTable(image.colorTable());
        return view;
    };
    std::optional<QByteArray> bytes = writtenInStrips(image.size(), layout, image, iccProfile, views, false);
    if (!bytes)
        return writtenByQt(image);
    if (readBack)
        *readBack = readBackForm(image, iccProfile);
    return bytes;
}

bool TiffImageData::hasTranslucentPixel64(const QImage &rgba64) {
    for (int y = 0; y < rgba64.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(rgba64.constScanLine(y));
        for (int x = 0; x < rgba64.width(); ++x) {
            if (!line[x].isOpaque())
                return true;
        }
    }
    return false;
}

QImage TiffImageData::keptForm(const QImage &image, bool translucent) {
    if (!image.hasAlphaChannel())
        return image;
    if (translucent)
        return image.convertToFormat(QImage::Format_RGBA64);
    return image.convertToFormat(image.depth() > 32 ? QImage::Format_RGBX64 : QImage::Format_RGB32);
}

std::optional<QByteArray> TiffImageData::encodeBands(QSize size, const QImage &kept, const Bands &bands) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!encodeBandsInto(buffer, size, kept, bands))
        return std::nullopt;
    return bytes;
}

bool TiffImageData::encodeBandsInto(QIODevice &device, QSize size, const QImage &kept, const Bands &bands) {
    if (size.isEmpty() || kept.isNull())
        return false;
    const TiffLayout layout = tiffLayoutOf(kept);
    const QByteArray iccProfile = kept.colorSpace().iccProfile();
    if (layout.samples == Samples::Unsupported || (kept.colorSpace().isValid() && iccProfile.isEmpty()))
        return false;
    return writeStrips(device, size, layout, kept, iccProfile, bands, true);
}
