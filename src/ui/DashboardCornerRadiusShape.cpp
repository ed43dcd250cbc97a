/*
 * Traces the rectangle clockwise from its top-left corner, bending each right-hand corner whose
 * radius is above zero with a curve that has the corner point as its control point.
 */
#include "ui/DashboardCornerRadiusShape.h"

QPainterPath DashboardCornerRadiusShape::path(const QRectF &rect) const {
    QPainterPath path;
    path.moveTo(rect.left(), rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    if (topRight > 0)
        path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + topRight);
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    if (bottomRight > 0)
        path.quadTo(rect.right(), rect.bottom(), rect.right() - bottomRight, rect.bottom());
    path.lineTo(rect.left(), rect.bottom());
    path.closeSubpath();
    return path;
}
