/*
 * Paints a picture whose content follows from its arguments alone, the noise coming from a
 * generator with a fixed seed.
 */
#include "support/BenchPictures.h"

#include <QRandomGenerator>

namespace BenchPictures {

QImage screenshotLike(int width, int height, int noise) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Tiles of 400 by 300 pixels, every third one along a row or column without noise;
            // flat tiles draw nothing from the generator.
            const bool flat = (x / 400 + y / 300) % 3 == 0;
            const int offset = flat ? 0 : int(random.bounded(noise));
            line[x] =
                qRgb((x * 255 / width + offset) & 255, (y * 255 / height + offset) & 255, flat ? 240 : 90);
        }
    }
    return image;
}

} // namespace BenchPictures
