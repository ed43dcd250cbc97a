#include "ui/TintedGlyph.h"

#include <QCache>
#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

struct GlyphKey {
    QString name;
    int pixels;
    QRgb color;
    friend bool operator==(const GlyphKey &, const GlyphKey &) = default;
};

size_t qHash(const GlyphKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.name, key.pixels, key.color);
}

// A few glyphs in a few colours and sizes: small enough to keep every one in use.
QCache<GlyphKey, QImage> &cache() {
    static QCache<GlyphKey, QImage> images(256);
    return images;
}

} // namespace

QString TintedGlyph::resourcePath(const QString &name) {
    return QStringLiteral(":/glyphs/%1.svg").arg(name);
}

bool TintedGlyph::exists(const QString &name) {
    return QFile::exists(resourcePath(name));
}

QPixmap TintedGlyph::pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio) {
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    const GlyphKey key{name, pixels, color.rgba()};
    if (QImage *cached = cache().object(key)) {
        QPixmap pixmap = QPixmap::fromImage(*cached);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        return pixmap;
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(name));
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF fitted = renderer.defaultSize().toSizeF().scaled(pixels, pixels, Qt::KeepAspectRatio);
        renderer.render(
            &painter, QRectF(QPointF((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted));
        // The glyph's coverage, in the wanted colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    cache().insert(key, new QImage(image));
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void TintedGlyph::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color) {
    const qreal side = std::min(rect.width(), rect.height());
    const int size = std::max(1, int(std::lround(side)));
    // A widget rendered into an image paints through a redirection: the engine's device is the one
    // whose pixels are filled, and its ratio is the one to draw at.
    const QPaintDevice *device =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QPixmap glyph = pixmap(name, size, color, ratio);
    painter.drawPixmap(QPointF(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0), glyph);
}
