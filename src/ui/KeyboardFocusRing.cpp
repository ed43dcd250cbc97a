/*
 * Decides from the focus reason whether a control shows its focus ring, and strokes that ring.
 */
#include "ui/KeyboardFocusRing.h"

#include "ui/ThemePalette.h"

#include <QPainter>

bool KeyboardFocusRing::showsAfter(Qt::FocusReason reason, bool shownBefore) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return shownBefore;
    // Covers mouse clicks and also a plain setFocus() call, whose default reason is
    // OtherFocusReason.
    default:
        return false;
    }
}

void KeyboardFocusRing::paint(QPainter &painter, const QRectF &shape, qreal cornerRadius,
                              ColorScheme scheme) {
    painter.save();
    // A control painted at reduced opacity still gets a ring at full strength; restore() brings
    // the caller's opacity back.
    painter.setOpacity(1.0);
    painter.setPen(QPen(ThemePalette::accent().resolved(scheme), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    painter.restore();
}
