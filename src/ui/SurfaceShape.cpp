/*
 * Builds a shape's path after moving the rectangle's edges inward by the inset; a rectangle left
 * without area gives an empty path.
 */
#include "ui/SurfaceShape.h"

#include <algorithm>

QPainterPath SurfaceShape::path(const QRectF &rect, qreal inset) const {
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    if (r.width() <= 0 || r.height() <= 0)
        return path;
    switch (m_kind) {
    case Kind::roundedRectangle: {
        // Radius 8 becomes 7.5 at inset 0.5 and 8.5 at -0.5, limited to between zero and half the
        // shorter side.
        const qreal radius = std::clamp(m_cornerRadius - inset, 0.0, std::min(r.width(), r.height()) / 2);
        path.addRoundedRect(r, radius, radius);
        break;
    }
    case Kind::capsule: {
        const qreal radius = std::min(r.width(), r.height()) / 2;
        path.addRoundedRect(r, radius, radius);
        break;
    }
    case Kind::ellipse:
        path.addEllipse(r);
        break;
    }
    return path;
}
