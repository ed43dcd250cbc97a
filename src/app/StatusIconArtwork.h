#pragma once

#include "platform/appearance/DesktopAppearance.h"
#include "ui/ColorScheme.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>

// The status item's icon: our own one-colour glyph, tinted to stand out on the panel it sits in
// and drawn see-through while capture is paused.
class StatusIconArtwork {
public:
    // The resource holding the glyph; it is drawn in one colour only.
    static QString glyphResource();
    // Sizes the icon is made in, so every tray host finds one without scaling a bitmap.
    static QList<int> sizes();

    // The panel belongs to the desktop, not to the application's appearance mode: the desktop's
    // stated preference wins, and only without one does the application's scheme decide.
    static ColorScheme panelScheme(DesktopAppearance::ColorSchemePreference desktop,
                                   ColorScheme applicationScheme);
    // The glyph's colour on a panel of the scheme: its foreground.
    static QColor glyphColor(ColorScheme panelScheme);

    static QIcon icon(ColorScheme panelScheme, qreal opacity);
    // The glyph in a square of side `size` device-independent pixels; transparent around it.
    static QImage render(int size, qreal devicePixelRatio, const QColor &color, qreal opacity);
};
