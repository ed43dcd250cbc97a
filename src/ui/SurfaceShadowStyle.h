#pragma once

#include "ui/ShapeSurfaceShadowStyle.h"

// The surface look over a rounded rectangle of the given corner radius.
class SurfaceShadowStyle : public ShapeSurfaceShadowStyle {
public:
    SurfaceShadowStyle(qreal cornerRadius, const ThemeColor &outlineColor, bool showsShadow)
        : ShapeSurfaceShadowStyle(SurfaceShape::roundedRectangle(cornerRadius), outlineColor, showsShadow) {}
};
