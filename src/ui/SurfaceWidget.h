#pragma once

#include "ui/ShapeSurfaceShadowStyle.h"

#include <QMargins>
#include <QWidget>

#include <optional>

// A raised area holding other widgets: it paints its shadows and its fill, lays its children out
// inside the shape (through its contents margins), and paints the outline over them. Children
// should leave the corners to the surface's fill (no opaque background of their own there).
class SurfaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceWidget(QWidget *parent = nullptr);

    ShapeSurfaceShadowStyle surfaceStyle() const { return m_style; }
    void setSurfaceStyle(const ShapeSurfaceShadowStyle &style);

    // The fill of the shape behind the children; none leaves it to them.
    std::optional<ThemeColor> background() const { return m_background; }
    void setBackground(const std::optional<ThemeColor> &background);

    // Space outside the shape; the outline and shadows take at least the room they need.
    QMargins padding() const { return m_padding; }
    void setPadding(const QMargins &padding);

    // Where the shape lies in the widget.
    QRectF surfaceRect() const;
    // Padding or outsets, whichever is larger on each side.
    QMargins reservedMargins() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    class OutlineOverlay;
    void updateMargins();

    ShapeSurfaceShadowStyle m_style;
    std::optional<ThemeColor> m_background;
    QMargins m_padding;
    OutlineOverlay *m_overlay = nullptr;
};
