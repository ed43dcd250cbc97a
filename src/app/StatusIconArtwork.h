#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>

// The status item's icon: our own one-colour glyph, tinted to stand out on the panel it sits in
// and drawn see-through while capture is paused. The panel belongs to the desktop, so its scheme is
// the desktop's (ThemeEnvironment::desktopColorScheme), never the application's appearance mode.
// A panel need not follow that scheme (a dark panel on a light desktop), and not every tray says
// what colour it is: a thin halo of the opposite tone around the glyph keeps its outline legible
// on a panel of either tone.
class StatusIconArtwork {
public:
    // The halo's width in the glyph's 24-unit grid, and at least 1.5 device pixels so that small
    // icons get a whole pixel of it.
    static constexpr qreal haloWidth = 1.25;
    static constexpr qreal minimumHaloPixels = 1.5;
    // The room the artwork leaves between the glyph and the square's top and bottom edges (more at
    // the sides), in the same grid; a wider halo shrinks the glyph to fit.
    static constexpr qreal glyphMargin = 2.0;

    // The resource holding the glyph; it is drawn in one colour only.
    static QString glyphResource();
    // Sizes the icon is made in, so every tray host finds one without scaling a bitmap.
    static QList<int> sizes();

    // The glyph's colour on a panel of the scheme: its foreground.
    static QColor glyphColor(ColorScheme panelScheme);
    // The halo's colour: the foreground of the other scheme.
    static QColor haloColor(ColorScheme panelScheme);

    static QIcon icon(ColorScheme panelScheme, qreal opacity);
    // The glyph in a square of side `size` device-independent pixels, ringed by the halo unless it
    // is transparent; transparent around them. The opacity fades glyph and halo alike.
    static QImage render(int size, qreal devicePixelRatio, const QColor &color, qreal opacity,
                         const QColor &halo = QColor(Qt::transparent));
};
