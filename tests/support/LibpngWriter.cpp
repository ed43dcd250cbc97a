/*
 * Encodes a picture into PNG bytes through libpng's write calls, which have to come in this order:
 * header, beforePixels, info, the rows of each pass, end.
 */
#include "support/LibpngWriter.h"

QByteArray writtenByLibpng(const LibpngPicture &picture) {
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
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitDepth,
                 picture.colorType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.beforePixels)
        picture.beforePixels(png, info);
    png_write_info(png, info);
    // One buffer serves every row; a grey row 10 pixels wide at 1 bit takes 2 bytes.
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    // Adam7 takes seven passes, anything else one. libpng picks the pixels of a pass out of the
    // full row, so fillRow has to give the same bytes for a row each time.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < picture.height; ++y) {
            picture.fillRow(y, row);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
