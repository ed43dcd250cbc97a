#include "capture/PngBandTranscoder.h"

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

// A one-pixel PNG of the same form carrying every chunk the PNG has before its pixels (colour
// space, resolution, transparency): Qt's reader makes of it an image with the format, resolution
// and colour space it gives the whole picture, whatever version of the reader it is.
std::optional<QImage> propertiesAsQtReadsThem(const QByteArray &png, const PngHeader &header, int channels) {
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
    appendPngChunk(probe, "IDAT", qCompress(QByteArray(1 + channels, '\0')).sliced(4));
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
};

void readPngBytes(png_structp png, png_bytep into, size_t length) {
    auto *source = static_cast<PngBytes *>(png_get_io_ptr(png));
    if (qsizetype(length) > source->data->size() - source->at)
        png_error(png, "the PNG ends early");
    std::memcpy(into, source->data->constData() + source->at, length);
    source->at += qsizetype(length);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// A failure shows in the return values; the caller falls back to Qt's reader, which reports it.
[[noreturn]] void jumpOnPngError(png_structp png, png_const_charp) {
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

// The transformations Qt's reader asks for a PNG of these forms: 32-bit pixels, blue first in
// memory (Format_RGB32, or Format_ARGB32 when there is an alpha channel or a transparent colour).
bool preparePngRows(png_structp png, png_infop info, bool grey, bool alpha) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png);
    if (grey)
        png_set_gray_to_rgb(png);
    if (!alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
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
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnPngError, ignorePngWarning);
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

    bool start(bool grey, bool alpha) {
        return m_png && m_info && m_endInfo && readPngInfo(m_png, m_info) &&
               preparePngRows(m_png, m_info, grey, alpha);
    }
    size_t rowBytes() const {
        return png_get_rowbytes(m_png, m_info);
    }
    bool read(QImage &band) {
        return readPngRows(m_png, band.bits(), band.bytesPerLine(), band.height());
    }
    bool finish() {
        return readPngEnd(m_png, m_endInfo);
    }

private:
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

enum class Outcome { Done, Translucent, Failed };

} // namespace

std::optional<QSize> PngBandTranscoder::pngSize(const QByteArray &bytes) {
    const std::optional<PngHeader> header = pngHeaderOf(bytes);
    if (!header || header->width == 0 || header->height == 0 || header->width > quint32(INT_MAX) ||
        header->height > quint32(INT_MAX))
        return std::nullopt;
    return QSize(int(header->width), int(header->height));
}

std::optional<PngBandTranscoder::Transcoded>
PngBandTranscoder::transcode(const QByteArray &png, double previewLimit, const QString &spoolFolder) {
    const std::optional<PngHeader> header = pngHeaderOf(png);
    const std::optional<QSize> size = pngSize(png);
    if (!header || !size || header->bitDepth != 8 || header->interlace != PNG_INTERLACE_NONE ||
        !std::isfinite(previewLimit) || previewLimit <= 0)
        return std::nullopt;
    const bool grey = header->colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (header->colorType != PNG_COLOR_TYPE_RGB && header->colorType != PNG_COLOR_TYPE_RGB_ALPHA && !grey)
        return std::nullopt;
    // Qt's reader refuses a picture whose 32-bit pixels pass its allocation limit.
    const qint64 limitMB = QImageReader::allocationLimit();
    if (limitMB > 0 && qint64(size->width()) * size->height() * 4 > limitMB * 1024 * 1024)
        return std::nullopt;
    const int channels = header->colorType == PNG_COLOR_TYPE_RGB ? 3 : grey ? 2 : 4;
    const std::optional<QImage> properties = propertiesAsQtReadsThem(png, *header, channels);
    if (!properties ||
        (properties->format() != QImage::Format_RGB32 && properties->format() != QImage::Format_ARGB32) ||
        (properties->colorSpace().isValid() && properties->colorSpace().iccProfile().isEmpty()))
        return std::nullopt;
    const bool alpha = properties->format() == QImage::Format_ARGB32;

    // An image with alpha is read as opaque until a pixel says otherwise, then read again keeping
    // its alpha: the stored form depends on every pixel, and nearly every such copy is opaque.
    Transcoded transcoded;
    auto attempt = [&](bool translucent) {
        PngRowReader reader(png);
        if (!reader.start(grey, alpha) || reader.rowBytes() != size_t(size->width()) * 4)
            return Outcome::Failed;
        RunningReduction reduction(*size, previewLimit, translucent);
        bool foundTranslucent = false;
        const TiffImageData::Bands bands = [&](int, int rowCount) {
            QImage band(size->width(), rowCount, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            if (band.isNull() || !reader.read(band))
                return QImage();
            if (alpha && !translucent) {
                if (hasTranslucentPixel(band)) {
                    foundTranslucent = true;
                    return QImage();
                }
                band.reinterpretAsFormat(QImage::Format_RGB32);
            }
            reduction.add(band);
            return band;
        };
        // Each attempt writes a file of its own; one given up is removed as it is let go.
        std::shared_ptr<SpooledValue> file;
        std::optional<QByteArray> tiff;
        if (!spoolFolder.isEmpty()) {
            file = SpooledValue::create(spoolFolder);
            if (!file)
                return Outcome::Failed;
            if (!TiffImageData::encodeBandsInto(file->device(), *size, translucent, *properties, bands))
                return foundTranslucent ? Outcome::Translucent : Outcome::Failed;
        } else {
            tiff = TiffImageData::encodeBands(*size, translucent, *properties, bands);
            if (!tiff)
                return foundTranslucent ? Outcome::Translucent : Outcome::Failed;
        }
        // Qt's reader fails a PNG whose end cannot be read, pixels read or not.
        if (!reader.finish())
            return Outcome::Failed;
        if (file && !file->finish())
            return Outcome::Failed;
        transcoded.tiff = tiff.value_or(QByteArray());
        transcoded.file = std::move(file);
        transcoded.preview = reduction.finished();
        transcoded.preview.setColorSpace(properties->colorSpace());
        return Outcome::Done;
    };
    Outcome outcome = attempt(false);
    if (outcome == Outcome::Translucent)
        outcome = attempt(true);
    if (outcome != Outcome::Done)
        return std::nullopt;
    return transcoded;
}
