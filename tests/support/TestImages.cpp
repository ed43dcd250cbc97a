#include "support/TestImages.h"

#include <QBuffer>
#include <QImage>

QByteArray encodedTestImage(int width, int height, const QColor &colour, const char *format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
