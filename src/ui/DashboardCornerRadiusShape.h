#pragma once

#include <QPainterPath>
#include <QRectF>

// A rectangle whose right-hand corners may be rounded (quadratic curves, not circular arcs); the
// left-hand corners are always square. The top bar rounds only its top-right corner.
struct DashboardCornerRadiusShape {
    qreal topRight = 0;
    qreal bottomRight = 0;

    QPainterPath path(const QRectF &rect) const;
};
