/*
 * Rasterises the SVG glyph into a coverage mask and builds the picture in layers from it: a grown
 * copy in the halo colour below, the glyph itself on top, then one fade over the result. An icon
 * is that picture made once per listed size, its two colours taken from opposite schemes. The
 * helpers work on the mask's pixels alone, and no state is kept between calls.
 */
#include "app/StatusIconArtwork.h"

#include "ui/ThemePalette.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace {

// The coverage of a mask in one colour.
QImage statusIconTinted(const QImage &mask, const QColor &color) {
    // The copy detaches when painting starts, so the caller's mask stays intact for the next
    // layer. SourceIn then keeps the mask's alpha and replaces its colour.
    QImage image = mask;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// The mask grown by `radius` pixels in every direction, its edge antialiased.
QImage statusIconGrown(const QImage &mask, qreal radius) {
    struct Tap {
        int dx, dy;
        qreal weight;
    };
    QList<Tap> taps;
    const int reach = int(std::ceil(radius + 0.5));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            // The weight falls from 1 to 0 across the last pixel of the radius. At radius 1.5 the
            // centre and its four direct neighbours weigh 1, the diagonals about 0.59 (2 - 1.41),
            // and pixels two away 0, so they are dropped.
            const qreal weight = std::clamp(radius + 0.5 - std::hypot(qreal(dx), qreal(dy)), 0.0, 1.0);
            if (weight > 0)
                taps.append({dx, dy, weight});
        }
    const int width = mask.width();
    const int height = mask.height();
    QImage grown(mask.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *out = reinterpret_cast<QRgb *>(grown.scanLine(y));
        for (int x = 0; x < width; ++x) {
            qreal alpha = 0;
            for (const Tap &tap : taps) {
                const int sx = x + tap.dx;
                const int sy = y + tap.dy;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                // Pixels are read as QRgb, so the mask must have a 32-bit format.
                const qreal covered =
                    qAlpha(reinterpret_cast<const QRgb *>(mask.constScanLine(sy))[sx]) * tap.weight;
                // The strongest tap wins instead of a sum, which keeps alpha within 255 and the
                // grown edge soft where taps overlap.
                alpha = std::max(alpha, covered);
            }
            const int a = qRound(alpha);
            out[x] = qRgba(0, 0, 0, a);
        }
    }
    return grown;
}

} // namespace

QString StatusIconArtwork::glyphResource() {
    return QStringLiteral(":/icons/status-item.svg");
}

QList<int> StatusIconArtwork::sizes() {
    return {16, 20, 22, 24, 32, 44, 48, 64, 96, 128};
}

QColor StatusIconArtwork::glyphColor(ColorScheme panelScheme) {
    return ThemePalette::emphasizedIcon().resolved(panelScheme);
}

QColor StatusIconArtwork::haloColor(ColorScheme panelScheme) {
    return glyphColor(panelScheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark);
}

QIcon StatusIconArtwork::icon(ColorScheme panelScheme, qreal opacity) {
    const QColor color = glyphColor(panelScheme);
    const QColor halo = haloColor(panelScheme);
    QIcon icon;
    for (int size : sizes())
        icon.addPixmap(QPixmap::fromImage(render(size, 1.0, color, opacity, halo)));
    return icon;
}

QImage StatusIconArtwork::render(int size, qreal devicePixelRatio, const QColor &color, qreal opacity,
                                 const QColor &halo) {
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    const bool withHalo = halo.alpha() > 0;
    const qreal grid = pixels / 24.0;
    const qreal radius = withHalo ? std::max(minimumHaloPixels, haloWidth * grid) : 0;
    // The halo reaches the pixels whose centres lie within radius + 0.5 of a covered pixel's centre:
    // the glyph's edge keeps that many whole pixels from the square's top and bottom, shrinking
    // the glyph a little where its own margin is narrower.
    const qreal needed = std::ceil(radius + 0.5) + 0.01;
    // Solves inset + glyphMargin * (pixels - 2 * inset) / 24 = needed. At 16 pixels the radius is
    // 1.5, needed 2.01 and the glyph's own margin 1.33, so the inset is 0.68 / 0.833, about 0.81.
    // At 128 pixels the margin of 10.67 exceeds the needed 8.01 and the inset is 0.
    const qreal inset =
        withHalo ? std::max(0.0, (needed - glyphMargin * grid) / (1 - 2 * glyphMargin / 24.0)) : 0;
    QImage mask(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The scope ends this painter before the mask's pixels are read below.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(glyphResource())
            .render(&painter, QRectF(inset, inset, pixels - 2 * inset, pixels - 2 * inset));
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        if (withHalo)
            painter.drawImage(0, 0, statusIconTinted(statusIconGrown(mask, radius), halo));
        painter.drawImage(0, 0, statusIconTinted(mask, color));
    }
    if (opacity < 1) {
        // Faded as one picture, so the halo never shows through the glyph; each pixel keeps its
        // colour exactly.
        image.convertTo(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] =
                    qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qRound(qAlpha(line[x]) * opacity));
        }
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    // Set last: a painter on an image that already had the ratio would scale its coordinates,
    // while the drawing above counts in raw pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
