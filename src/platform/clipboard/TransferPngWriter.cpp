#include "platform/clipboard/TransferPngWriter.h"

#include <QColorSpace>

#include <png.h>

#include <csetjmp>

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushNothing(png_structp) {}

// libpng reports an error by a jump back into write(); warnings are of no use to a paste.
[[noreturn]] void fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

// How the rows of an image in memory are written: libpng takes them as they are, told the order
// of their bytes, so that no row is copied or converted on the way.
struct Layout {
    QImage::Format format = QImage::Format_RGB888; // what the image is converted to first, if not already
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool bgr = false;         // blue comes first in memory
    bool filler = false;      // a fourth, opaque sample to leave out
    bool fillerFirst = false; // and it comes first in memory
    bool swap = false;        // 16-bit samples in the machine's little-endian order
};

Layout layoutFor(const QImage &image) {
    constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return {QImage::Format_Grayscale8, PNG_COLOR_TYPE_GRAY, 8};
    case QImage::Format_Grayscale16:
        return {QImage::Format_Grayscale16, PNG_COLOR_TYPE_GRAY, 16, false, false, false, little};
    case QImage::Format_RGB32: // 0xffRRGGBB in a 32-bit word
        return {QImage::Format_RGB32, PNG_COLOR_TYPE_RGB, 8, little, true, !little};
    case QImage::Format_ARGB32: // 0xAARRGGBB, not premultiplied
        return {QImage::Format_ARGB32, PNG_COLOR_TYPE_RGB_ALPHA, 8, little, false, false};
    case QImage::Format_RGBX8888:
        return {QImage::Format_RGBX8888, PNG_COLOR_TYPE_RGB, 8, false, true, false};
    case QImage::Format_RGBA8888:
        return {QImage::Format_RGBA8888, PNG_COLOR_TYPE_RGB_ALPHA, 8};
    case QImage::Format_RGB888:
        return {QImage::Format_RGB888, PNG_COLOR_TYPE_RGB, 8};
    default:
        break;
    }
    // Everything else is converted whole first: 16 bits a sample where the image has more than 8.
    const bool wide = image.depth() > 32;
    if (wide && image.hasAlphaChannel())
        return {QImage::Format_RGBA64, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false, little};
    if (wide)
        return {QImage::Format_RGBX64, PNG_COLOR_TYPE_RGB, 16, false, true, false, little};
    if (image.hasAlphaChannel())
        return {QImage::Format_ARGB32, PNG_COLOR_TYPE_RGB_ALPHA, 8, little, false, false};
    return {QImage::Format_RGB32, PNG_COLOR_TYPE_RGB, 8, little, true, !little};
}

// Everything libpng holds, released whichever way write() leaves.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

} // namespace

std::optional<QByteArray> TransferPngWriter::write(const QImage &image, const std::atomic<bool> &cancelled) {
    if (image.isNull())
        return std::nullopt;
    const Layout layout = layoutFor(image);
    const QImage rows = image.format() == layout.format ? image : image.convertToFormat(layout.format);
    const QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    QByteArray written;
    written.reserve(qsizetype(rows.sizeInBytes() / 4));
    PngWrite state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignoreWarning);
    if (!state.png)
        return std::nullopt;
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return std::nullopt;
    // libpng's error jumps back here: from here on nothing is made that a jump would skip.
    if (setjmp(png_jmpbuf(state.png)))
        return std::nullopt;
    png_set_write_fn(state.png, &written, appendBytes, flushNothing);
    // The fastest deflate level, with the Sub filter: one subtraction a byte, and flat areas and
    // gradients, what screenshots are made of, still shrink to a fraction.
    png_set_compression_level(state.png, 1);
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(state.png, state.info, png_uint_32(rows.width()), png_uint_32(rows.height()),
                 layout.bitDepth, layout.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0)
        png_set_pHYs(state.png, state.info, png_uint_32(image.dotsPerMeterX()),
                     png_uint_32(image.dotsPerMeterY()), PNG_RESOLUTION_METER);
    if (!icc.isEmpty())
        png_set_iCCP(state.png, state.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(icc.constData()), png_uint_32(icc.size()));
    png_write_info(state.png, state.info);
    if (layout.bgr)
        png_set_bgr(state.png);
    if (layout.filler)
        png_set_filler(state.png, 0, layout.fillerFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    if (layout.swap)
        png_set_swap(state.png);
    for (int y = 0; y < rows.height(); ++y) {
        if ((y & 63) == 0 && cancelled.load(std::memory_order_relaxed))
            return std::nullopt;
        png_write_row(state.png, rows.constScanLine(y));
    }
    png_write_end(state.png, state.info);
    return written;
}
