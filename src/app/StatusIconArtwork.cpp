#include "app/StatusIconArtwork.h"

#include "ui/ThemePalette.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QString StatusIconArtwork::glyphResource() {
    return QStringLiteral(":/icons/status-item.svg");
}

QList<int> StatusIconArtwork::sizes() {
    return {16, 20, 22, 24, 32, 44, 48, 64, 96, 128};
}

QColor StatusIconArtwork::glyphColor(ColorScheme panelScheme) {
    return ThemePalette::emphasizedIcon().resolved(panelScheme);
}

QIcon StatusIconArtwork::icon(ColorScheme panelScheme, qreal opacity) {
    const QColor color = glyphColor(panelScheme);
    QIcon icon;
    for (int size : sizes())
        icon.addPixmap(QPixmap::fromImage(render(size, 1.0, color, opacity)));
    return icon;
}

QImage StatusIconArtwork::render(int size, qreal devicePixelRatio, const QColor &color, qreal opacity) {
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(glyphResource()).render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the glyph's coverage, take the colour; the opacity scales the coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor tint = color;
        tint.setAlphaF(float(color.alphaF() * opacity));
        painter.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
