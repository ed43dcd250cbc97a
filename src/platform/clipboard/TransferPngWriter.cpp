#include "platform/clipboard/TransferPngWriter.h"

#include "platform/system/WorkerPools.h"

#include <QColorSpace>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The rows of a band are compressed as one piece of the image's deflate stream: enough rows that
// the window each band starts without costs little, few enough that the pool's threads share the
// work evenly.
constexpr int bandRows = 64;
// The compressed rows go out in data chunks of this size, as PNG writers usually cut them.
constexpr qsizetype idatBytes = 1024 * 1024;

// How a row of the image is laid out in the file, and the Qt format a band is converted to first.
struct Layout {
    QImage::Format format = QImage::Format_RGB888;
    quint8 colourType = 2; // 0 grey, 2 RGB, 6 RGBA
    int bitDepth = 8;
    int samples = 3;         // per pixel, in the file
    int samplesInMemory = 3; // per pixel, in the converted band (a fourth, opaque one is left out)

    int bytesPerPixel() const { return samples * bitDepth / 8; }
};

Layout layoutFor(const QImage &image) {
    if (image.format() == QImage::Format_Grayscale8)
        return {QImage::Format_Grayscale8, 0, 8, 1, 1};
    if (image.format() == QImage::Format_Grayscale16)
        return {QImage::Format_Grayscale16, 0, 16, 1, 1};
    const bool wide = image.depth() > 32;
    if (wide && image.hasAlphaChannel())
        return {QImage::Format_RGBA64, 6, 16, 4, 4};
    if (wide)
        return {QImage::Format_RGBX64, 2, 16, 3, 4};
    if (image.hasAlphaChannel())
        return {QImage::Format_RGBA8888, 6, 8, 4, 4};
    return {QImage::Format_RGB888, 2, 8, 3, 3};
}

// One row as the file holds it, filtered with Sub: a filter byte, then each byte less the same
// byte of the pixel to its left. 16-bit samples go big-endian.
void filterRow(const Layout &layout, const uchar *row, int width, uchar *out) {
    const int pixelBytes = layout.bytesPerPixel();
    const qsizetype rowBytes = qsizetype(width) * pixelBytes;
    uchar *raw = out + 1 + rowBytes; // the unfiltered row, just past the filtered one
    if (layout.bitDepth == 8) {
        std::memcpy(raw, row, size_t(rowBytes));
    } else {
        const auto *samples = reinterpret_cast<const quint16 *>(row);
        uchar *to = raw;
        for (int x = 0; x < width; ++x) {
            for (int s = 0; s < layout.samples; ++s, to += 2)
                qToBigEndian(samples[x * layout.samplesInMemory + s], to);
        }
    }
    out[0] = 1; // Sub
    for (qsizetype i = 0; i < rowBytes; ++i)
        out[1 + i] = uchar(raw[i] - (i >= pixelBytes ? raw[i - pixelBytes] : 0));
}

// A band's share of the deflate stream (ending on a byte boundary so the next band's follows it),
// and the Adler-32 checksum of its uncompressed bytes.
struct Band {
    QByteArray deflated;
    uLong adler = 0;
    uLong length = 0;
    bool done = false;
};

Band compressBand(const QImage &image, const Layout &layout, int firstRow, int rowCount, bool last) {
    Band band;
    // The band's rows converted to the file's sample order, without copying the rest of the image.
    QImage own(image.constScanLine(firstRow), image.width(), rowCount, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0)
        own.setColorTable(image.colorTable());
    const QImage rows = own.convertToFormat(layout.format);
    if (rows.isNull())
        return band;
    const qsizetype rowBytes = qsizetype(image.width()) * layout.bytesPerPixel();
    std::vector<uchar> filtered(size_t(1 + 2 * rowBytes)); // the filtered row and the unfiltered one
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return band;
    const uLong filteredBytes = uLong(rowCount) * uLong(1 + rowBytes);
    band.deflated.resize(qsizetype(deflateBound(&stream, filteredBytes) + 16));
    stream.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    stream.avail_out = uInt(band.deflated.size());
    band.adler = adler32(0, nullptr, 0);
    bool failed = false;
    for (int y = 0; y < rowCount && !failed; ++y) {
        filterRow(layout, rows.constScanLine(y), image.width(), filtered.data());
        band.adler = adler32(band.adler, filtered.data(), uInt(1 + rowBytes));
        stream.next_in = filtered.data();
        stream.avail_in = uInt(1 + rowBytes);
        const int flush = y + 1 < rowCount ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        const int result = deflate(&stream, flush);
        failed = stream.avail_in != 0 || (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR);
    }
    band.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    band.length = filteredBytes;
    band.done = !failed;
    return band;
}

void appendChunk(QByteArray &png, const char *type, const char *data, qsizetype size) {
    uchar length[4];
    qToBigEndian(quint32(size), length);
    png.append(reinterpret_cast<const char *>(length), 4);
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data, size);
    uchar crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + start), uInt(4 + size))),
                 crc);
    png.append(reinterpret_cast<const char *>(crc), 4);
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data) {
    appendChunk(png, type, data.constData(), data.size());
}

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

std::optional<QByteArray> TransferPngWriter::write(QImage image, const std::atomic<bool> &cancelled) {
    if (image.isNull())
        return std::nullopt;
    const Layout layout = layoutFor(image);
    const int bands = (image.height() + bandRows - 1) / bandRows;
    std::vector<Band> compressed(static_cast<size_t>(bands));
    std::atomic<int> next{0};
    const int parts = std::min(bands, WorkerPools::parts().maxThreads() + 1);
    WorkerPools::parts().runParts(parts, [&](int) {
        for (int band = next++; band < bands && !cancelled.load(std::memory_order_relaxed); band = next++) {
            const int first = band * bandRows;
            compressed[size_t(band)] = compressBand(
                image, layout, first, std::min(bandRows, image.height() - first), band + 1 == bands);
        }
    });
    if (cancelled.load() ||
        std::any_of(compressed.cbegin(), compressed.cend(), [](const Band &band) { return !band.done; }))
        return std::nullopt;

    const QSize size = image.size();
    const int dotsPerMeterX = image.dotsPerMeterX();
    const int dotsPerMeterY = image.dotsPerMeterY();
    // A profile is of colours: a grey file with one would be refused by its readers.
    const QByteArray icc = layout.colourType != 0 && image.colorSpace().isValid()
                               ? image.colorSpace().iccProfile()
                               : QByteArray();
    image = QImage();

    qsizetype deflatedBytes = 0;
    for (const Band &band : compressed)
        deflatedBytes += band.deflated.size();
    QByteArray png;
    png.reserve(deflatedBytes + deflatedBytes / idatBytes * 12 + 4096);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header = bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()));
    header.append(char(layout.bitDepth));
    header.append(char(layout.colourType));
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);
    if (dotsPerMeterX > 0 && dotsPerMeterY > 0)
        appendChunk(png, "pHYs",
                    bigEndian(quint32(dotsPerMeterX)) + bigEndian(quint32(dotsPerMeterY)) + '\1');
    if (!icc.isEmpty()) {
        QByteArray profile(qsizetype(compressBound(uLong(icc.size()))), '\0');
        uLongf profileBytes = uLongf(profile.size());
        if (compress2(reinterpret_cast<Bytef *>(profile.data()), &profileBytes,
                      reinterpret_cast<const Bytef *>(icc.constData()), uLong(icc.size()), 6) == Z_OK) {
            profile.truncate(qsizetype(profileBytes));
            appendChunk(png, "iCCP", QByteArray("ICC profile", 12) + '\0' + profile);
        }
    }
    // One zlib stream, cut into data chunks as it goes: its header, the bands' pieces one after
    // the other (each let go of once written), the combined checksum.
    QByteArray chunk("\x78\x01", 2); // deflate, 32 KiB window, fastest level
    const auto append = [&](const QByteArray &piece) {
        for (qsizetype at = 0; at < piece.size();) {
            const qsizetype taken = std::min(idatBytes - chunk.size(), piece.size() - at);
            chunk.append(piece.constData() + at, taken);
            at += taken;
            if (chunk.size() == idatBytes) {
                appendChunk(png, "IDAT", chunk);
                chunk.clear();
            }
        }
    };
    uLong adler = adler32(0, nullptr, 0);
    for (Band &band : compressed) {
        append(band.deflated);
        band.deflated = QByteArray();
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    append(bigEndian(quint32(adler)));
    if (!chunk.isEmpty())
        appendChunk(png, "IDAT", chunk);
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}
