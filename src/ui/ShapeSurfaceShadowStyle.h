#pragma once

#include "ui/SurfaceShape.h"
#include "ui/ThemeColor.h"

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointF>

class QPainter;

// One soft shadow under a surface.
struct SurfaceShadow {
    QColor color;
    qreal radius; // blur radius, points
    QPointF offset;
    friend bool operator==(const SurfaceShadow &, const SurfaceShadow &) = default;
};

// The look of raised areas: a thin outline and, where wanted, a faint double shadow that differs
// between the light and dark schemes. A widget paints the shadows first, then its content, then
// the outline on top (the outline never takes mouse events: it is only painted).
class ShapeSurfaceShadowStyle {
public:
    static constexpr qreal outlineWidth = 1.0;

    ShapeSurfaceShadowStyle(const SurfaceShape &shape, const ThemeColor &outlineColor, bool showsShadow);

    const SurfaceShape &shape() const { return m_shape; }
    const ThemeColor &outlineColor() const { return m_outlineColor; }
    bool showsShadow() const { return m_showsShadow; }

    // The two shadows, in the order they are applied: the second is cast by the surface together
    // with the first.
    static QList<SurfaceShadow> shadows(ColorScheme scheme);
    // How far the outline's centre line lies inside the shape's edge: with a shadow the line lies
    // just outside the edge (-0.5), without it just inside (0.5).
    static qreal outlineInset(bool showsShadow);
    // The room a widget keeps around the shape so that the outline and the shadows are painted
    // inside its own bounds.
    static QMargins outsets(bool showsShadow);

    // Paints the shadows of the shape drawn in the rectangle (nothing without a shadow). The
    // shadow images are cached per shape, size, scheme and pixel ratio.
    void paintShadows(QPainter &painter, const QRectF &shapeRect, ColorScheme scheme) const;
    // Paints the outline; call it after the content.
    void paintOutline(QPainter &painter, const QRectF &shapeRect, ColorScheme scheme) const;

private:
    SurfaceShape m_shape;
    ThemeColor m_outlineColor;
    bool m_showsShadow;
};
