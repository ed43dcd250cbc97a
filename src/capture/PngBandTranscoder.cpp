#include "capture/PngBandTranscoder.h"

#include "capture/ImageDecodeLimit.h"
#include "capture/TiffImageData.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::array<uchar, 8> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The header's fields, as the IHDR chunk holds them.
struct PngHeader {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
};

std::optional<PngHeader> pngHeaderOf(const QByteArray &bytes) {
    // The signature, then IHDR: its length (13) and type, then width, height, depth, colour type,
    // compression, filter and interlace.
    if (bytes.size() < 33 || std::memcmp(bytes.constData(), pngSignature.data(), pngSignature.size()) != 0 ||
        std::memcmp(bytes.constData() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    return PngHeader{qFromBigEndian<quint32>(data + 16), qFromBigEndian<quint32>(data + 20), data[24],
                     data[25], data[28]};
}

quint32 pngCrc(const QByteArray &typeAndData) {
    quint32 crc = 0xffffffffu;
    for (const char byte : typeAndData) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendPngChunk(QByteArray &png, const char *type, const QByteArray &data) {
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(reinterpret_cast<const char *>(length), 4);
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    png.append(typeAndData);
    uchar crc[4];
    qToBigEndian<quint32>(pngCrc(typeAndData), crc);
    png.append(reinterpret_cast<const char *>(crc), 4);
}

// The samples of a pixel of the colour type.
int pngChannels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    default:
        return 1; // grey, palette
    }
}

// A one-pixel PNG of the same form carrying every chunk the PNG has before its pixels (palette,
// colour space, resolution, transparency): Qt's reader makes of it an image with the format, colour
// table, resolution and colour space it gives the whole picture, whatever version of the reader it
// is. Nothing when the chunks cannot be walked to the pixels or Qt's reader fails on them.
std::optional<QImage> propertiesAsQtReadsThem(const QByteArray &png, const PngHeader &header) {
    QByteArray probe(reinterpret_cast<const char *>(pngSignature.data()), pngSignature.size());
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(1, ihdr.data());
    qToBigEndian<quint32>(1, ihdr.data() + 4);
    ihdr[8] = char(header.bitDepth);
    ihdr[9] = char(header.colorType);
    appendPngChunk(probe, "IHDR", ihdr);
    qsizetype at = pngSignature.size();
    for (;;) {
        if (at + 12 > png.size())
            return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > quint32(png.size() - at - 12))
            return std::nullopt;
        const QByteArray type = png.sliced(at + 4, 4);
        if (type == "IDAT")
            break;
        if (type == "IEND")
            return std::nullopt;
        if (type != "IHDR")
            probe.append(png.sliced(at, 12 + qsizetype(length)));
        at += 12 + qsizetype(length);
    }
    // One row: its filter byte, then one pixel, compressed (qCompress puts the length first).
    const int pixelBytes = (pngChannels(header.colorType) * header.bitDepth + 7) / 8;
    appendPngChunk(probe, "IDAT", qCompress(QByteArray(1 + pixelBytes, '\0')).sliced(4));
    appendPngChunk(probe, "IEND", QByteArray());
    QBuffer buffer(&probe);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

struct PngBytes {
    const QByteArray *data = nullptr;
    qsizetype at = 0;
    bool readingEnd = false;
};

void readPngBytes(png_structp png, png_bytep into, size_t length) {
    auto *source = static_cast<PngBytes *>(png_get_io_ptr(png));
    const qsizetype left = source->data->size() - source->at;
    if (source->readingEnd && length == 4 && left < 4) {
        // As Qt's reader: a PNG that lacks its last checksum is read, with the one IEND has.
        constexpr std::array<uchar, 4> endChecksum{0xae, 0x42, 0x60, 0x82};
        std::memcpy(into, endChecksum.data(), endChecksum.size());
        source->at = source->data->size();
        return;
    }
    if (qsizetype(length) > left)
        png_error(png, "the data ends early");
    std::memcpy(into, source->data->constData() + source->at, length);
    source->at += qsizetype(length);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// A failure shows in the return values, and its message in the reader's error text.
[[noreturn]] void jumpOnPngError(png_structp png, png_const_charp message) {
    if (auto *error = static_cast<QByteArray *>(png_get_error_ptr(png)))
        *error = message;
    png_longjmp(png, 1);
}

// libpng reports an error by jumping back to the last setjmp(); each call into it that can fail
// sits in a function of its own that holds nothing needing destruction.
bool readPngInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

// The transformations Qt's reader asks of libpng for a PNG it decodes to `format`, so that each row
// comes as a row of that image: 1-bit (black as 1 for grey), 8-bit indices or grey, 16-bit grey,
// 32-bit pixels blue first in memory, or 64-bit pixels, each sample in the host's byte order.
bool preparePngRows(png_structp png, png_infop info, const PngHeader &header, QImage::Format format) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const bool grey = !(header.colorType & PNG_COLOR_MASK_COLOR);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    switch (format) {
    case QImage::Format_Mono:
        if (grey)
            png_set_invert_mono(png);
        break;
    case QImage::Format_Indexed8:
        if (header.bitDepth < 8)
            png_set_packing(png);
        break;
    case QImage::Format_Grayscale8:
        break;
    case QImage::Format_Grayscale16:
        if (littleEndian)
            png_set_swap(png);
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        // Qt's reader expands a transparent grey to alpha, but not a transparent colour: its rows
        // are then three samples a pixel, which the caller takes for another form.
        if (format == QImage::Format_RGBX64)
            png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
        else if (grey)
            png_set_expand(png);
        if (grey)
            png_set_gray_to_rgb(png);
        if (littleEndian)
            png_set_swap(png);
        break;
    default: // Format_RGB32, Format_ARGB32 of 8-bit samples
        png_set_expand(png);
        if (grey)
            png_set_gray_to_rgb(png);
        if (format == QImage::Format_RGB32)
            png_set_filler(png, 0xff, littleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
        if (littleEndian)
            png_set_bgr(png);
        else
            png_set_swap_alpha(png);
        break;
    }
    png_read_update_info(png, info);
    return true;
}

// Reads every row of every pass and lets it go: whether libpng reads the PNG to its end.
bool readPngThrough(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 row = 0; row < height; ++row)
            png_read_row(png, nullptr, nullptr);
    }
    return true;
}

bool readPngRows(png_structp png, uchar *first, qsizetype stride, int count) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int row = 0; row < count; ++row)
        png_read_row(png, first + row * stride, nullptr);
    return true;
}

bool readPngEnd(png_structp png, png_infop endInfo) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, endInfo);
    return true;
}

// One reading of the PNG from its start, row by row.
class PngRowReader {
public:
    explicit PngRowReader(const QByteArray &png)
        : m_source{&png, 0} {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_error, jumpOnPngError, ignorePngWarning);
        if (!m_png)
            return;
        m_info = png_create_info_struct(m_png);
        m_endInfo = png_create_info_struct(m_png);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
        // As Qt's reader: some PNGs in the wild need the largest window to inflate.
        png_set_option(m_png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
        png_set_read_fn(m_png, &m_source, readPngBytes);
    }
    ~PngRowReader() {
        png_destroy_read_struct(&m_png, &m_info, &m_endInfo);
    }
    PngRowReader(const PngRowReader &) = delete;
    PngRowReader &operator=(const PngRowReader &) = delete;

    bool start(const PngHeader &header, QImage::Format format) {
        return m_png && m_info && m_endInfo && readPngInfo(m_png, m_info) &&
               preparePngRows(m_png, m_info, header, format);
    }
    size_t rowBytes() const {
        return png_get_rowbytes(m_png, m_info);
    }
    bool read(QImage &band) {
        return readPngRows(m_png, band.bits(), band.bytesPerLine(), band.height());
    }
    bool finish() {
        m_source.readingEnd = true;
        return readPngEnd(m_png, m_endInfo);
    }
    // Reads the PNG to its end without keeping a row.
    bool readThrough() {
        return m_png && m_info && m_endInfo && readPngInfo(m_png, m_info) && readPngThrough(m_png, m_info) &&
               finish();
    }
    // libpng's message of the last failure.
    QString error() const {
        return m_error.isEmpty() ? QStringLiteral("libpng could not be started") : QString::fromUtf8(m_error);
    }

private:
    QByteArray m_error;
    PngBytes m_source;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_infop m_endInfo = nullptr;
};

bool hasTranslucentPixel(const QImage &band) {
    for (int y = 0; y < band.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(band.constScanLine(y));
        for (int x = 0; x < band.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

// A reduction of the picture made as its rows go by: every pixel of the picture counts towards
// the one preview pixel it falls in, weighted by its alpha when the picture keeps one.
class RunningReduction {
public:
    RunningReduction(QSize size, double limit, bool translucent)
        : m_size(size)
        , m_translucent(translucent) {
        QSize reduced = size;
        if (std::max(size.width(), size.height()) > limit) {
            const double scale = limit / std::max(size.width(), size.height());
            reduced = QSize(std::max(1, int(std::lround(size.width() * scale))),
                            std::max(1, int(std::lround(size.height() * scale))));
        }
        m_preview = QImage(reduced, translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        m_column.resize(size_t(size.width()));
        m_columnWidth.assign(size_t(reduced.width()), 0);
        for (int x = 0; x < size.width(); ++x) {
            m_column[size_t(x)] = int(qint64(x) * reduced.width() / size.width());
            ++m_columnWidth[size_t(m_column[size_t(x)])];
        }
        m_sums.assign(size_t(reduced.width()) * 4, 0);
    }

    // A band of another format counts a few rows at a time, converted to 32-bit pixels.
    void addConverted(const QImage &band) {
        if (band.format() == QImage::Format_RGB32 || band.format() == QImage::Format_ARGB32) {
            add(band);
            return;
        }
        const int rows = std::max(1, int((qint64(1) << 20) / (qint64(band.width()) * 4)));
        for (int y = 0; y < band.height(); y += rows) {
            QImage piece(band.constScanLine(y), band.width(), std::min(rows, band.height() - y),
                         band.bytesPerLine(), band.format());
            piece.setColorTable(band.colorTable());
            add(piece.convertToFormat(QImage::Format_ARGB32));
        }
    }

    void add(const QImage &band) {
        if (m_preview.isNull())
            return;
        for (int y = 0; y < band.height(); ++y, ++m_row) {
            const int previewRow = int(qint64(m_row) * m_preview.height() / m_size.height());
            if (previewRow != m_previewRow)
                emitRow();
            m_previewRow = previewRow;
            ++m_rowsInRow;
            const auto *line = reinterpret_cast<const QRgb *>(band.constScanLine(y));
            for (int x = 0; x < band.width(); ++x) {
                quint64 *sum = &m_sums[size_t(m_column[size_t(x)]) * 4];
                const QRgb pixel = line[x];
                const quint64 alpha = m_translucent ? qAlpha(pixel) : 255;
                sum[0] += qRed(pixel) * alpha;
                sum[1] += qGreen(pixel) * alpha;
                sum[2] += qBlue(pixel) * alpha;
                sum[3] += alpha;
            }
        }
    }

    QImage finished() {
        emitRow();
        return m_preview;
    }

private:
    void emitRow() {
        if (m_rowsInRow == 0 || m_previewRow < 0 || m_previewRow >= m_preview.height())
            return;
        auto *line = reinterpret_cast<QRgb *>(m_preview.scanLine(m_previewRow));
        for (int x = 0; x < m_preview.width(); ++x) {
            quint64 *sum = &m_sums[size_t(x) * 4];
            const quint64 count = quint64(m_columnWidth[size_t(x)]) * quint64(m_rowsInRow);
            // Premultiplied: each colour's sum of colour × alpha over 255 × count.
            const auto channel = [&](quint64 value) {
                return int((value + count * 255 / 2) / (count * 255));
            };
            line[x] =
                qRgba(channel(sum[0]), channel(sum[1]), channel(sum[2]), int((sum[3] + count / 2) / count));
            std::fill(sum, sum + 4, 0);
        }
        m_rowsInRow = 0;
    }

    QSize m_size;
    bool m_translucent;
    QImage m_preview;
    std::vector<int> m_column;      // the preview column of each column of the picture
    std::vector<int> m_columnWidth; // how many columns of the picture each preview column takes
    std::vector<quint64> m_sums;    // per preview column: red, green, blue, alpha
    int m_row = 0;
    int m_previewRow = -1;
    int m_rowsInRow = 0;
};

// The forms of Qt's reader whose rows libpng is told to make (preparePngRows()).
bool isBandedFormat(QImage::Format format) {
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return true;
    default:
        return false;
    }
}

qint64 qtBitsPerPixel(QImage::Format format) {
    return QImage::toPixelFormat(format).bitsPerPixel();
}

// Qt's reader takes an index beyond a palette's colours for its first colour.
void clampToPalette(QImage &band) {
    const int colours = band.colorCount();
    for (int y = 0; y < band.height(); ++y) {
        uchar *line = band.scanLine(y);
        for (int x = 0; x < band.width(); ++x) {
            if (line[x] >= colours)
                line[x] = 0;
        }
    }
}

enum class Outcome { Done, Translucent, Unreadable, OtherForm, NoFile };

} // namespace

std::optional<QSize> PngBandTranscoder::pngSize(const QByteArray &bytes) {
    const std::optional<PngHeader> header = pngHeaderOf(bytes);
    if (!header || header->width == 0 || header->height == 0 || header->width > quint32(INT_MAX) ||
        header->height > quint32(INT_MAX))
        return std::nullopt;
    return QSize(int(header->width), int(header->height));
}

QString PngBandTranscoder::readFailure(const QByteArray &png) {
    PngRowReader reader(png);
    return reader.readThrough() ? QString() : reader.error();
}

std::optional<PngBandTranscoder::Transcoded> PngBandTranscoder::transcode(const QByteArray &png,
                                                                          double previewLimit,
                                                                          const QString &spoolFolder,
                                                                          Refused *refused) {
    const QString otherForm = QStringLiteral("is of a form Qt's reader decodes only whole");
    const auto refuse = [refused](Refusal refusal, const QString &detail) -> std::optional<Transcoded> {
        if (refused)
            *refused = {refusal, detail};
        return std::nullopt;
    };
    const std::optional<PngHeader> header = pngHeaderOf(png);
    const std::optional<QSize> size = pngSize(png);
    if (!header || !size)
        return refuse(Refusal::Unreadable, QStringLiteral("its header names no picture"));
    if (!std::isfinite(previewLimit) || previewLimit <= 0)
        return refuse(Refusal::OtherForm, QStringLiteral("was asked for no preview size"));
    if (header->interlace != PNG_INTERLACE_NONE)
        return refuse(Refusal::OtherForm, QStringLiteral("is interlaced"));
    const std::optional<QImage> properties = propertiesAsQtReadsThem(png, *header);
    if (!properties) {
        const QString failure = readFailure(png);
        return refuse(Refusal::Unreadable,
                      failure.isEmpty() ? QStringLiteral("Qt's reader cannot read its chunks") : failure);
    }
    const QImage::Format format = properties->format();
    if (properties->colorSpace().isValid() && properties->colorSpace().iccProfile().isEmpty())
        return refuse(Refusal::OtherForm, QStringLiteral("has a colour space Qt keeps without a profile"));
    if (!isBandedFormat(format))
        return refuse(Refusal::OtherForm, otherForm);
    if (!ImageDecodeLimit::fits(*size, format, ImageDecodeLimit::capturedImageMB))
        return refuse(Refusal::TooLarge, QString());
    const bool alpha = properties->hasAlphaChannel();
    const bool palette = header->colorType == PNG_COLOR_TYPE_PALETTE && format == QImage::Format_Indexed8;
    const bool wide = format == QImage::Format_RGBA64; // 16-bit samples with alpha
    const qint64 rowBytes = (qint64(size->width()) * qtBitsPerPixel(format) + 7) / 8;

    // An image with alpha is read as opaque until a pixel says otherwise, then read again keeping
    // its alpha: the stored form depends on every pixel, and nearly every such copy is opaque.
    Transcoded transcoded;
    QString failure;
    auto attempt = [&](bool translucent) {
        PngRowReader reader(png);
        if (!reader.start(*header, format)) {
            failure = reader.error();
            return Outcome::Unreadable;
        }
        if (qint64(reader.rowBytes()) != rowBytes)
            return Outcome::OtherForm;
        const QImage kept = TiffImageData::keptForm(*properties, translucent);
        RunningReduction reduction(*size, previewLimit, translucent);
        bool foundTranslucent = false;
        bool readFailed = false;
        const TiffImageData::Bands bands = [&](int, int rowCount) {
            QImage band(size->width(), rowCount, format);
            if (band.isNull())
                return QImage();
            band.setColorTable(properties->colorTable());
            if (!reader.read(band)) {
                readFailed = true;
                return QImage();
            }
            if (palette)
                clampToPalette(band);
            if (!alpha) {
                reduction.addConverted(band);
                return band;
            }
            QImage argb =
                band.format() == QImage::Format_ARGB32 ? band : band.convertToFormat(QImage::Format_ARGB32);
            reduction.add(argb);
            if (translucent)
                return band;
            // What the whole picture's encoding looks at for translucent pixels, at the depth of its
            // samples, and keeps of an opaque one: 16-bit rows stay 16-bit.
            if (wide ? TiffImageData::hasTranslucentPixel64(band) : hasTranslucentPixel(argb)) {
                foundTranslucent = true;
                return QImage();
            }
            if (wide) {
                band.reinterpretAsFormat(QImage::Format_RGBX64);
                return band;
            }
            band = QImage();
            argb.reinterpretAsFormat(QImage::Format_RGB32);
            return argb;
        };
        const auto bandsFailed = [&](Outcome otherwise) {
            if (foundTranslucent)
                return Outcome::Translucent;
            if (readFailed) {
                failure = reader.error();
                return Outcome::Unreadable;
            }
            return otherwise;
        };
        // Each attempt writes a file of its own; one given up is removed as it is let go.
        std::shared_ptr<SpooledValue> file;
        std::optional<QByteArray> tiff;
        if (!spoolFolder.isEmpty()) {
            file = SpooledValue::create(spoolFolder);
            if (!file)
                return Outcome::NoFile;
            if (!TiffImageData::encodeBandsInto(file->device(), *size, kept, bands))
                return bandsFailed(Outcome::NoFile);
        } else {
            tiff = TiffImageData::encodeBands(*size, kept, bands);
            if (!tiff)
                return bandsFailed(Outcome::OtherForm);
        }
        // Qt's reader fails a PNG whose end cannot be read, pixels read or not.
        if (!reader.finish()) {
            failure = reader.error();
            return Outcome::Unreadable;
        }
        if (file && !file->finish())
            return Outcome::NoFile;
        transcoded.tiff = tiff.value_or(QByteArray());
        transcoded.file = std::move(file);
        transcoded.preview = reduction.finished();
        transcoded.preview.setColorSpace(properties->colorSpace());
        return Outcome::Done;
    };
    Outcome outcome = attempt(false);
    if (outcome == Outcome::Translucent)
        outcome = attempt(true);
    switch (outcome) {
    case Outcome::Done:
        return transcoded;
    case Outcome::Unreadable:
        return refuse(Refusal::Unreadable, failure);
    case Outcome::NoFile:
        return refuse(Refusal::NoFile, QString());
    case Outcome::Translucent:
    case Outcome::OtherForm:
        break;
    }
    return refuse(Refusal::OtherForm, otherForm);
}
