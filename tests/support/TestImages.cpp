/*
 * Images are drawn in memory as 32-bit RGB and encoded through a write-only buffer into the byte
 * array that is returned, so no file is touched.
 */
#include "support/TestImages.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

QByteArray encodedTestImage(int width, int height, const QColor &colour, const char *format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray noisyTestImage(int width, int height, const char *format) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run; the OR below sets the top byte, which
    // this format expects to be 0xff.
    QRandomGenerator generator(11);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = generator.generate() | 0xff000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
