/*
 * Converts between content and outer geometry: content of 300 by 400 takes 316 by 416 and lies at
 * (8, 8) in it.
 */
#include "sidebar/SidebarDetailsSurfaceStyle.h"

QSize SidebarDetailsSurfaceStyle::outerSize(const QSize &content) {
    return content + QSize(2 * inset, 2 * inset);
}

QRect SidebarDetailsSurfaceStyle::contentRect(const QRect &outer) {
    return outer.adjusted(inset, inset, -inset, -inset);
}

QPainterPath SidebarDetailsSurfaceStyle::shape(const QRectF &content) {
    QPainterPath path;
    path.addRoundedRect(content, cornerRadius, cornerRadius);
    return path;
}
