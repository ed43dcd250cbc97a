#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>

// The status item's icon: our own one-colour glyph, tinted to stand out on the panel it sits in
// and drawn see-through while capture is paused. The panel belongs to the desktop, so its scheme is
// the desktop's (ThemeEnvironment::desktopColorScheme), never the application's appearance mode.
class StatusIconArtwork {
public:
    // The resource holding the glyph; it is drawn in one colour only.
    static QString glyphResource();
    // Sizes the icon is made in, so every tray host finds one without scaling a bitmap.
    static QList<int> sizes();

    // The glyph's colour on a panel of the scheme: its foreground.
    static QColor glyphColor(ColorScheme panelScheme);

    static QIcon icon(ColorScheme panelScheme, qreal opacity);
    // The glyph in a square of side `size` device-independent pixels; transparent around it.
    static QImage render(int size, qreal devicePixelRatio, const QColor &color, qreal opacity);
};
