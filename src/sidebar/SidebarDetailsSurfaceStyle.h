#pragma once

#include <QPainterPath>
#include <QRect>
#include <QSize>

// The rounded, inset surface the dashboard lays the item details pane on: the pane keeps 8 points
// of room on every side and its corners are rounded with a radius of 10. The surface draws no fill
// or outline of its own: the pane paints its background within shape(), so its corners show what
// lies beneath.
class SidebarDetailsSurfaceStyle {
public:
    static constexpr int inset = 8;
    static constexpr qreal cornerRadius = 10;

    // The room a surface around content of this size takes.
    static QSize outerSize(const QSize &content);
    // Where the content lies within that room.
    static QRect contentRect(const QRect &outer);
    // The content's visible shape, in its own coordinates.
    static QPainterPath shape(const QRectF &content);
};
