/*
 * Makes a reduced copy of a TIFF by picking the nearest rows and columns, decoding only the strips
 * that hold a picked row. A first handle reads the header, after which the output image and the
 * lists of rows, columns and strips are fixed. Parallel parts then decode separate strips through
 * handles of their own and copy pixels into separate lines of the shared image. Layouts outside a
 * narrow set, and any failed part, give no result, so the caller can try another decoder.
 */
#include "cards/CardTiffDecoder.h"

#include "platform/system/WorkerPools.h"

#include <QThread>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A read-only TIFF over bytes in memory; each thread opens its own.
struct MemoryFile {
    // Not owned: the byte array must outlive the handle that reads it.
    const QByteArray *bytes;
    toff_t position = 0;
};

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size) {
    auto *file = static_cast<MemoryFile *>(handle);
    // The offset type is unsigned, so the position is capped at the size before subtracting; a
    // position past the end then gives 0 instead of a huge count. With 100 bytes, position 90 and
    // a request for 20, 10 are read.
    const toff_t available =
        toff_t(file->bytes->size()) - std::min<toff_t>(file->position, file->bytes->size());
    const tmsize_t n = tmsize_t(std::min<toff_t>(available, toff_t(size)));
    std::memcpy(buffer, file->bytes->constData() + file->position, size_t(n));
    file->position += toff_t(n);
    return n;
}

tmsize_t writeProc(thandle_t, void *, tmsize_t) {
    return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto *file = static_cast<MemoryFile *>(handle);
    switch (whence) {
    case SEEK_SET:
        file->position = offset;
        break;
    case SEEK_CUR:
        file->position += offset;
        break;
    case SEEK_END:
        file->position = toff_t(file->bytes->size()) + offset;
        break;
    }
    return file->position;
}

int closeProc(thandle_t) {
    // The bytes belong to the caller, so closing has nothing to release.
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    return toff_t(static_cast<MemoryFile *>(handle)->bytes->size());
}

// Returning 1 tells libtiff that the whole file is available in memory. The cast only satisfies
// the callback's signature; the file is opened for reading.
int mapProc(thandle_t handle, void **base, toff_t *size) {
    auto *file = static_cast<MemoryFile *>(handle);
    *base = const_cast<char *>(file->bytes->constData());
    *size = toff_t(file->bytes->size());
    return 1;
}

void unmapProc(thandle_t, void *, toff_t) {}

int quiet(TIFF *, void *, const char *, const char *, va_list) {
    return 1; // handled: bytes that do not read simply give no picture
}

// Strips larger than this are not worth reading a row at a time (and stay within the reader's
// usual allocation limit).
constexpr tmsize_t maxStripBytes = 64 * 1024 * 1024;

class TiffHandle {
public:
    explicit TiffHandle(const QByteArray &bytes)
        : m_file{&bytes} {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        // A file that needs a larger single block makes the libtiff call fail instead of
        // allocating it.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxStripBytes);
        // Mapped: strips are decoded straight from the bytes instead of being copied first.
        m_tiff = TIFFClientOpenExt("card", "r", &m_file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffHandle() {
        // Opening may have failed, which is why users of get() test for null first.
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    // libtiff keeps the address of m_file, and a copy would also close the same TIFF twice.
    TiffHandle(const TiffHandle &) = delete;
    TiffHandle &operator=(const TiffHandle &) = delete;

    TIFF *get() const { return m_tiff; }

private:
    MemoryFile m_file;
    TIFF *m_tiff = nullptr;
};

// Describes decoded pixels so that they can be copied unchanged into a QImage of the given format.
// It holds plain values and stays usable after the handle it was read from is closed.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = 0;
    uint16_t samples = 0;
    size_t pixelBytes = 0;
    QImage::Format format = QImage::Format_Invalid;
};

// Accepts only files whose decoded samples match a QImage format byte for byte, since the sampler
// copies pixels without converting them.
std::optional<Layout> readLayout(TIFF *tiff) {
    Layout layout;
    uint16_t bits = 0, planar = PLANARCONFIG_CONTIG, photometric = 0, orientation = ORIENTATION_TOPLEFT;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // Size and photometric have no default and must be present. Bits and samples fall back to the
    // standard's default of 1, and 1 bit is then refused below.
    if (TIFFIsTiled(tiff) || !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
    // 8-bit samples, and the 16-bit RGBA that translucent captures are kept in.
    const bool wide = bits == 16 && photometric == PHOTOMETRIC_RGB && layout.samples == 4;
    if ((bits != 8 && !wide) || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT ||
        sampleFormat != SAMPLEFORMAT_UINT || layout.width == 0 || layout.height == 0 ||
        layout.rowsPerStrip == 0)
        return std::nullopt;
    // A file without this tag reports the largest 32-bit value, meaning one strip for the whole
    // image. Capping it at the height keeps the later sum of first row and strip rows from
    // wrapping around.
    layout.rowsPerStrip = std::min(layout.rowsPerStrip, layout.height);
    if (photometric == PHOTOMETRIC_RGB && layout.samples == 3) {
        layout.format = QImage::Format_RGB888;
    } else if (photometric == PHOTOMETRIC_RGB && layout.samples == 4) {
        uint16_t count = 0;
        uint16_t *kinds = nullptr;
        // Associated alpha means the colours are already multiplied by it. A missing tag or any
        // other kind is treated as straight alpha.
        const bool associated = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1 &&
                                kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        if (wide)
            layout.format = associated ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64;
        else
            layout.format = associated ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    } else if (photometric == PHOTOMETRIC_MINISBLACK && layout.samples == 1) {
        layout.format = QImage::Format_Grayscale8;
    } else {
        return std::nullopt;
    }
    // Four 16-bit samples take 8 bytes, three 8-bit samples take 3.
    layout.pixelBytes = size_t(layout.samples) * bits / 8;
    if (TIFFStripSize(tiff) <= 0 || TIFFStripSize(tiff) > maxStripBytes)
        return std::nullopt;
    return layout;
}

} // namespace

bool CardTiffDecoder::isTiff(const QByteArray &bytes) {
    // The signature is a byte-order mark followed by 42 in that order. The literals keep their
    // embedded zero byte, which a plain C string comparison would stop at.
    return bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*"));
}

std::optional<QImage> CardTiffDecoder::decodeSampled(const QByteArray &bytes, const QSize &atLeast,
                                                     QSize *originalSize) {
    if (!isTiff(bytes) || atLeast.isEmpty())
        return std::nullopt;
    std::optional<Layout> found;
    std::vector<uint32_t> strips;
    QImage sampled;
    std::vector<uint32_t> sourceRows;
    std::vector<uint32_t> sourceColumns;
    {
        // This handle serves only the header and closes at the end of the block, before any worker
        // opens its own.
        TiffHandle handle(bytes);
        if (!handle.get() || !(found = readLayout(handle.get())))
            return std::nullopt;
        const Layout &layout = *found;
        if (originalSize)
            *originalSize = QSize(int(layout.width), int(layout.height));
        // Every row and column kept is the nearest one to a sample of the wanted size.
        const QSize size =
            QSize(int(layout.width), int(layout.height)).scaled(atLeast, Qt::KeepAspectRatioByExpanding);
        // The clamp prevents enlarging. A 4000 by 3000 image wanted at 1092 by 628 or more is
        // sampled at 1092 by 819.
        const int outWidth = std::clamp(size.width(), 1, int(layout.width));
        const int outHeight = std::clamp(size.height(), 1, int(layout.height));
        sampled = QImage(outWidth, outHeight, layout.format);
        if (sampled.isNull())
            return std::nullopt;
        // Takes the source row under the middle of each output row: 10 rows reduced to 5 pick 1,
        // 3, 5, 7 and 9. The result stays below the height, and 64-bit arithmetic keeps the
        // product from overflowing.
        for (int y = 0; y < outHeight; ++y)
            sourceRows.push_back(uint32_t((uint64_t(y) * 2 + 1) * layout.height / (uint64_t(outHeight) * 2)));
        for (int x = 0; x < outWidth; ++x)
            sourceColumns.push_back(
                uint32_t((uint64_t(x) * 2 + 1) * layout.width / (uint64_t(outWidth) * 2)));
        for (uint32_t row : sourceRows) {
            // Rows ascend, so comparing with the last strip is enough to list each one once. Rows
            // 1, 3, 5, 7 and 9 at 4 rows a strip give strips 0, 1 and 2.
            const uint32_t strip = row / layout.rowsPerStrip;
            if (strips.empty() || strips.back() != strip)
                strips.push_back(strip);
        }
    }
    const Layout layout = *found;

    // Strips are independent: a few parts, each with its own handle, take every n-th one.
    // Captured images come in a handful of large strips, often one or two more than there are
    // cores: a thread each finishes sooner than a second round on some of them.
    const int threads =
        int(std::clamp<size_t>(strips.size(), 1, size_t(std::clamp(2 * QThread::idealThreadCount(), 1, 16))));
    // One char per part lets threads write their flags without a lock; the packed bits of a bool
    // vector would share bytes.
    std::vector<char> failed(size_t(threads), 0);
    // Captures locals by reference, so runParts must not return before every part has ended.
    auto work = [&](int index) {
        // A TIFF handle carries its own reading state and can't be shared between threads.
        TiffHandle handle(bytes);
        if (!handle.get()) {
            failed[size_t(index)] = 1;
            return;
        }
        const tmsize_t stripSize = TIFFStripSize(handle.get());
        // Every byte used is written by the decoder first: no need to clear megabytes.
        const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(stripSize)]);
        const size_t pixelBytes = layout.pixelBytes;
        const size_t rowBytes = size_t(layout.width) * pixelBytes;
        size_t nextRow = 0;
        // With 3 parts and 7 strips, part 0 takes list positions 0, 3 and 6, and part 1 takes 1
        // and 4.
        for (size_t i = size_t(index); i < strips.size(); i += size_t(threads)) {
            const uint32_t strip = strips[i];
            const tmsize_t read = TIFFReadEncodedStrip(handle.get(), strip, buffer.get(), stripSize);
            if (read < 0) {
                failed[size_t(index)] = 1;
                return;
            }
            const uint32_t firstRow = strip * layout.rowsPerStrip;
            // A part meets its strips in ascending order, so this index only moves forward, past
            // rows that belong to other parts.
            while (nextRow < sourceRows.size() && sourceRows[nextRow] < firstRow)
                ++nextRow;
            for (size_t out = nextRow;
                 out < sourceRows.size() && sourceRows[out] < firstRow + layout.rowsPerStrip; ++out) {
                const size_t offset = size_t(sourceRows[out] - firstRow) * rowBytes;
                if (offset + rowBytes > size_t(read))
                    break; // a short last strip
                const uint8_t *in = buffer.get() + offset;
                // Each output row comes from exactly one strip and so from one part; no two
                // threads write the same line.
                uchar *line = sampled.scanLine(int(out));
                for (size_t x = 0; x < sourceColumns.size(); ++x)
                    std::memcpy(line + x * pixelBytes, in + size_t(sourceColumns[x]) * pixelBytes,
                                pixelBytes);
            }
        }
    };
    WorkerPools::parts().runParts(threads, work);
    // One failed part discards the whole image rather than returning it with missing rows.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end())
        return std::nullopt;
    return sampled;
}
