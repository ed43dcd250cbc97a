#pragma once

#include "shell/AppAppearanceMode.h"
#include "ui/ColorScheme.h"

#include <QRectF>

class QPainter;

// A miniature application window (a sidebar strip beside a content area) drawn in fixed colours:
// light, dark, or for the system mode a light window on the left beside a dark one on the right,
// whatever appearance the application itself has.
class SettingsAppearancePreview {
public:
    // Draws the preview of the mode into the rectangle.
    static void paint(QPainter &painter, const QRectF &rect, AppAppearanceMode mode);
    // Draws one window into the rectangle in the scheme.
    static void paintWindow(QPainter &painter, const QRectF &rect, ColorScheme scheme);
};
