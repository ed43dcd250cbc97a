/*
 * Paints two soft shadows and an outline for a surface shape. paintShadows() reduces the shape to
 * a small core where it can, looks up its image in a cache shared by all instances, has
 * renderShadows() make it when absent, and spreads it over the real rectangle. renderShadows()
 * turns the shape into coverage values, blurs them once for each shadow and blends the results
 * into one image. The cache has no lock, so painting has to stay on one thread.
 */
#include "ui/ShapeSurfaceShadowStyle.h"

#include "ui/HexColor.h"

#include <QCache>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A shadow's blur radius is taken as twice the standard deviation of its Gaussian.
constexpr qreal sigmaPerRadius = 0.5;
// Logical points of room around the shape inside a shadow image.
constexpr int imageMargin = 6;

// A single-channel coverage buffer in device pixels.
struct Coverage {
    int width = 0;
    int height = 0;
    // Stored row by row without padding: pixel (x, y) is at y * width + x.
    std::vector<float> values;
};

// Returns the weights for offsets from -reach to reach, divided by their sum so that a blur keeps
// the overall strength. Beyond three sigmas the curve is close to zero and is cut off. A sigma of
// 1 gives 7 weights, a sigma of 0.5 gives 5. Sigma must be above zero, as the exponent divides by
// its square.
std::vector<float> gaussianKernel(qreal sigma) {
    const int reach = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(size_t(2 * reach + 1));
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const float w = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[size_t(i + reach)] = w;
        sum += w;
    }
    for (float &w : kernel)
        w /= sum;
    return kernel;
}

// Blurs and moves the coverage by whole device pixels (a separable Gaussian; outside the buffer
// counts as empty).
Coverage blurredAndShifted(const Coverage &source, qreal sigma, int dx, int dy) {
    const std::vector<float> kernel = gaussianKernel(sigma);
    const int reach = int(kernel.size() / 2);
    const int w = source.width;
    const int h = source.height;
    Coverage horizontal{w, h, std::vector<float>(source.values.size())};
    for (int y = 0; y < h; ++y) {
        const float *in = source.values.data() + size_t(y) * w;
        float *out = horizontal.values.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            // Limits k so that x + k - dx stays between 0 and w - 1. With dx 0 and a reach of 3,
            // pixel 0 starts at k = 0. The sum is not scaled up for the weights left out, which is
            // what makes the outside count as empty.
            const int first = std::max(-reach, dx - x);
            const int last = std::min(reach, w - 1 - x + dx);
            float sum = 0;
            for (int k = first; k <= last; ++k)
                sum += kernel[size_t(k + reach)] * in[x + k - dx];
            out[x] = sum;
        }
    }
    Coverage result{w, h, std::vector<float>(source.values.size())};
    // The vertical pass adds whole rows, one weight at a time, and so reads memory in order
    // instead of jumping down columns.
    for (int k = -reach; k <= reach; ++k) {
        const float weight = kernel[size_t(k + reach)];
        for (int y = 0; y < h; ++y) {
            // A positive dy moves the result down: with dy 2, row 10 is centred on source row 8.
            const int from = y + k - dy;
            if (from < 0 || from >= h)
                continue;
            const float *in = horizontal.values.data() + size_t(from) * w;
            float *out = result.values.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x)
                out[x] += weight * in[x];
        }
    }
    return result;
}

QImage renderShadows(const SurfaceShape &shape, QSize size, ColorScheme scheme, qreal dpr) {
    // The margin is added on both sides: a side of 37 points at a ratio of 2 takes (37 + 12) * 2 =
    // 98 pixels.
    const QSize pixels((size.width() + 2 * imageMargin) * dpr, (size.height() + 2 * imageMargin) * dpr);
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The enclosing block ends this painter before the mask's pixels are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.fillPath(shape.path(QRectF(imageMargin, imageMargin, size.width(), size.height())),
                         Qt::black);
    }
    Coverage surface{pixels.width(), pixels.height(),
                     std::vector<float>(size_t(pixels.width()) * pixels.height())};
    for (int y = 0; y < pixels.height(); ++y) {
        // Image rows may be padded while the coverage buffer is not, so each row is fetched by its
        // own pointer.
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x)
            surface.values[size_t(y) * pixels.width() + x] = line[x] / 255.0f;
    }

    // The two references below point into this list, so it has to live as long as they are used.
    const QList<SurfaceShadow> shadows = ShapeSurfaceShadowStyle::shadows(scheme);
    const SurfaceShadow &first = shadows.at(0);
    const SurfaceShadow &second = shadows.at(1);
    const Coverage firstShadow =
        blurredAndShifted(surface, first.radius * sigmaPerRadius * dpr, qRound(first.offset.x() * dpr),
                          qRound(first.offset.y() * dpr));
    // The second shadow is cast by the surface together with its first shadow.
    Coverage caster = surface;
    for (size_t i = 0; i < caster.values.size(); ++i) {
        // Lays the shadow's opacity over the surface: where the surface is 0, a coverage of 0.5 at
        // alpha 0.2 gives 0.1; where the surface is 1 it stays 1.
        const float a = firstShadow.values[i] * float(first.color.alphaF());
        caster.values[i] = caster.values[i] + a * (1 - caster.values[i]);
    }
    const Coverage secondShadow =
        blurredAndShifted(caster, second.radius * sigmaPerRadius * dpr, qRound(second.offset.x() * dpr),
                          qRound(second.offset.y() * dpr));

    // The second shadow lies under the first.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const size_t i = size_t(y) * pixels.width() + x;
            // Float rounding in the blur can take a sum slightly past 1, hence the clamp.
            const float a1 = std::clamp(firstShadow.values[i], 0.0f, 1.0f) * float(first.color.alphaF());
            const float a2 = std::clamp(secondShadow.values[i], 0.0f, 1.0f) * float(second.color.alphaF());
            // With both coverages at 1 in the dark scheme this is 0.2 + 0.3 * 0.8 = 0.44, stored
            // as 112. The colours below are already multiplied by their alpha, as the
            // premultiplied format expects.
            const float alpha = a1 + a2 * (1 - a1);
            const float r = first.color.redF() * a1 + second.color.redF() * a2 * (1 - a1);
            const float g = first.color.greenF() * a1 + second.color.greenF() * a2 * (1 - a1);
            const float b = first.color.blueF() * a1 + second.color.blueF() * a2 * (1 - a1);
            line[x] = qRgba(qRound(r * 255), qRound(g * 255), qRound(b * 255), qRound(alpha * 255));
        }
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

// The cache owns its images and drops the least recently used ones when full, so a pointer from
// object() must not be kept across a later insert.
QCache<QString, QImage> &shadowCache() {
    static QCache<QString, QImage> cache(64 * 1024 * 1024); // cost: bytes
    return cache;
}

} // namespace

ShapeSurfaceShadowStyle::ShapeSurfaceShadowStyle(const SurfaceShape &shape, const ThemeColor &outlineColor,
                                                 bool showsShadow)
    : m_shape(shape)
    , m_outlineColor(outlineColor)
    , m_showsShadow(showsShadow) {}

// The order matters: renderShadows() has the surface cast entry 0 and puts it on top of entry 1.
// Radii and offsets are the same in both schemes, which lets outsets() ask for the light ones
// only.
QList<SurfaceShadow> ShapeSurfaceShadowStyle::shadows(ColorScheme scheme) {
    const bool light = scheme == ColorScheme::light;
    QColor shadowInk = light ? colorFromHex(QStringLiteral("#232323")) : QColor(Qt::black);
    QColor first = shadowInk;
    first.setAlphaF(light ? 0.03f : 0.2f);
    QColor second = shadowInk;
    second.setAlphaF(light ? 0.04f : 0.3f);
    return {{first, 2.0, QPointF(0, 2)}, {second, 1.0, QPointF(0, 1)}};
}

// Half the pen's width puts one side of the stroke exactly on the shape's edge: the line lies
// outside when there is a shadow and inside when there is none.
qreal ShapeSurfaceShadowStyle::outlineInset(bool showsShadow) {
    return showsShadow ? -outlineWidth / 2 : outlineWidth / 2;
}

QMargins ShapeSurfaceShadowStyle::outsets(bool showsShadow) {
    if (!showsShadow)
        return {};
    // The outline reaches 1 point outside the edge; each shadow reaches its blur radius beyond
    // its offset (2 points across, 4 below for the first).
    int left = 1, top = 1, right = 1, bottom = 1;
    // The first shadow asks for 2 left and right, 0 above and 4 below; the second asks for no
    // more. The top keeps the outline's 1, so the result is 2, 1, 2, 4.
    for (const SurfaceShadow &shadow : shadows(ColorScheme::light)) {
        const int reach = int(std::ceil(shadow.radius));
        left = std::max(left, reach - int(shadow.offset.x()));
        right = std::max(right, reach + int(shadow.offset.x()));
        top = std::max(top, reach - int(shadow.offset.y()));
        bottom = std::max(bottom, reach + int(shadow.offset.y()));
    }
    return {left, top, right, bottom};
}

void ShapeSurfaceShadowStyle::paintShadows(QPainter &painter, const QRectF &shapeRect,
                                           ColorScheme scheme) const {
    if (!m_showsShadow)
        return;
    const QSize size = shapeRect.size().toSize();
    if (size.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    // Rounded rectangles and capsules cast a shadow that is uniform along their straight edges:
    // render it for a short core and stretch the core's middle line (nine slices), so one image
    // serves every size of a panel and resizing a window renders nothing new.
    SurfaceShape shape = m_shape;
    // A capsule of 100 by 30 becomes a rounded rectangle of radius 15 and can share its cached
    // image.
    if (shape.kind() == SurfaceShape::Kind::capsule)
        shape = SurfaceShape::roundedRectangle(std::min(size.width(), size.height()) / 2.0);
    const bool sliced = shape.kind() == SurfaceShape::Kind::roundedRectangle;
    // The edge covers the corner plus the margin, so the stretched line stays clear of the curve.
    // A radius of 12 gives an edge of 18 and a core of 37, which serves a panel of 300 by 200. A
    // side shorter than the core keeps its own length.
    const int edge = sliced ? int(std::ceil(shape.cornerRadius())) + imageMargin : 0;
    const QSize core(sliced ? std::min(size.width(), 2 * edge + 1) : size.width(),
                     sliced ? std::min(size.height(), 2 * edge + 1) : size.height());

    // The key has to name everything the rendered image depends on; an input left out would bring
    // back an image made for another case.
    const QString key = QStringLiteral("%1:%2:%3x%4:%5:%6")
                            .arg(int(shape.kind()))
                            .arg(shape.cornerRadius())
                            .arg(core.width())
                            .arg(core.height())
                            .arg(int(scheme))
                            .arg(dpr);
    const QImage *image = shadowCache().object(key);
    if (!image) {
        auto *rendered = new QImage(renderShadows(shape, core, scheme, dpr));
        if (!shadowCache().insert(key, rendered, rendered->sizeInBytes()))
            return; // larger than the whole cache: the cache has deleted it
        // insert() took ownership, so the image is fetched from the cache again rather than used
        // through the old pointer.
        image = shadowCache().object(key);
    }

    // Slices along each axis: the part before the middle line, the middle line stretched, the rest.
    struct Span {
        qreal source;
        qreal sourceLength;
        qreal target;
        qreal targetLength;
    };
    auto spans = [&](int length, int coreLength, qreal origin) {
        const qreal full = coreLength + 2 * imageMargin;
        if (length == coreLength)
            return QList<Span>{{0, full, origin - imageMargin, full}};
        const qreal before = imageMargin + edge;
        // For a length of 300 with a core of 37 and an edge of 18, the source parts are 24, 1 and
        // 24 long. They land at origin - 6, origin + 18 (264 long) and origin + 282, ending 6 past
        // the shape.
        return QList<Span>{{0, before, origin - imageMargin, before},
                           {before, 1, origin + edge, qreal(length - 2 * edge)},
                           {before + 1, full - before - 1, origin + length - edge, full - before - 1}};
    };
    const QList<Span> columns = spans(size.width(), core.width(), shapeRect.x());
    const QList<Span> rows = spans(size.height(), core.height(), shapeRect.y());
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const Span &row = rows[r];
            const Span &column = columns[c];
            const QRectF target(column.target, row.target, column.targetLength, row.targetLength);
            // Index 1 exists on both axes only when both are stretched.
            if (r == 1 && c == 1) {
                // The middle of a large shape: one uniform colour, filled rather than stretched.
                painter.fillRect(target,
                                 image->pixelColor(QPoint(int(column.source * dpr), int(row.source * dpr))));
                continue;
            }
            // The target is in the painter's units, but the source rectangle is in image pixels,
            // hence the factor dpr.
            painter.drawImage(target, *image,
                              QRectF(column.source * dpr, row.source * dpr, column.sourceLength * dpr,
                                     row.sourceLength * dpr));
        }
}

void ShapeSurfaceShadowStyle::paintOutline(QPainter &painter, const QRectF &shapeRect,
                                           ColorScheme scheme) const {
    QPen pen(m_outlineColor.resolved(scheme), outlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Uses the real shape and rectangle, not the reduced core, so the outline is drawn anew at
    // each size.
    painter.drawPath(m_shape.path(shapeRect, outlineInset(m_showsShadow)));
    painter.restore();
}
