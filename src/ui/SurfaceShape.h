#pragma once

#include <QPainterPath>
#include <QRectF>

// A shape a surface can take, drawn into a rectangle and insettable: inset by a positive amount
// it shrinks, by a negative one it grows, corner radii following so the edge stays concentric.
// Continuous (squircle) corners are drawn as ordinary circular ones.
class SurfaceShape {
public:
    enum class Kind { roundedRectangle, capsule, ellipse };

    static SurfaceShape roundedRectangle(qreal cornerRadius) {
        return {Kind::roundedRectangle, cornerRadius};
    }
    static SurfaceShape capsule() { return {Kind::capsule, 0}; }
    static SurfaceShape ellipse() { return {Kind::ellipse, 0}; }

    Kind kind() const { return m_kind; }
    qreal cornerRadius() const { return m_cornerRadius; }

    QPainterPath path(const QRectF &rect, qreal inset = 0) const;

    friend bool operator==(const SurfaceShape &, const SurfaceShape &) = default;

private:
    SurfaceShape(Kind kind, qreal cornerRadius)
        : m_kind(kind)
        , m_cornerRadius(cornerRadius) {}

    Kind m_kind;
    qreal m_cornerRadius;
};
