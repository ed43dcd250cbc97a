#pragma once

#include <QByteArray>

#include <png.h>

#include <cstdint>
#include <functional>
#include <vector>

// PNGs written by libpng itself, in the forms Qt's writer never makes (any colour type and bit
// depth, palettes, transparency, interlacing), for the tests and the benchmarks of the PNG reader.
struct LibpngPicture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    bool interlaced = false;
    // Sets what comes before the pixels (palette, transparency); may be empty.
    std::function<void(png_structp, png_infop)> beforePixels;
    // Fills row y with its bytes as libpng takes them: packed samples of the colour type and depth.
    std::function<void(int y, std::vector<png_byte> &row)> fillRow;
};

// Every row is asked for in each pass of an interlaced picture.
QByteArray writtenByLibpng(const LibpngPicture &picture);
