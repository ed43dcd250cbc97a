#pragma once

#include "ui/ColorScheme.h"

#include <QRectF>
#include <Qt>

class QPainter;

// The ring a control draws while it holds the keyboard focus, and when it draws it: after
// keyboard navigation, not after a click or a revealed search result (which outlines the control
// instead). The ring is the accent colour in either scheme, outside the control's own shape.
class KeyboardFocusRing {
public:
    static constexpr qreal lineWidth = 2;

    // Whether a control that just took the focus for this reason shows its ring; a window or
    // pop-up handing the focus back keeps what was shown before.
    static bool showsAfter(Qt::FocusReason reason, bool shownBefore);

    // Strokes the ring on a rounded rectangle whose centre line is `shape`.
    static void paint(QPainter &painter, const QRectF &shape, qreal cornerRadius, ColorScheme scheme);
};
