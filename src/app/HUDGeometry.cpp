/*
 * Computes positions and sizes for a panel from values passed in, without asking the window system
 * or keeping state. Both functions return nothing when the caller should leave the panel as it is.
 */
#include "app/HUDGeometry.h"

#include <algorithm>
#include <cmath>

std::optional<QPoint> HUDGeometry::placement(const std::optional<QString> &hudPosition,
                                             const QSize &frameSize, const QPoint &pointer,
                                             const QList<Screen> &screens, int primaryScreen) {
    const Screen *screen = nullptr;
    for (const Screen &candidate : screens) {
        if (candidate.geometry.contains(pointer)) {
            screen = &candidate;
            break;
        }
    }
    // Reached when the pointer lies in no screen, for instance in a gap between two; the range
    // check also covers an index of -1 and an empty list.
    if (!screen && primaryScreen >= 0 && primaryScreen < screens.size())
        screen = &screens[primaryScreen];
    if (!screen)
        return std::nullopt;

    const QRect area = screen->availableGeometry;
    const int w = frameSize.width();
    const int h = frameSize.height();
    if (hudPosition.value_or(QString()) != mousePointerPosition)
        return QPoint(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);

    // Edges as coordinates past the last pixel, so that "12 inside" means 12 free pixels.
    const int left = area.x();
    const int top = area.y();
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();

    int x = pointer.x() - w / 2;
    // With the pointer at (500, 400) and a 300 by 200 panel, x is 350 and y is 224, which puts the
    // bottom edge at 424.
    int y = pointer.y() + pointerAboveBottom - h;
    // Left and bottom first; then right and top, which win when the panel is too large.
    x = std::max(x, left + screenInset);
    y = std::min(y, bottom - screenInset - h);
    // In an area 300 wide starting at 0, a panel 290 wide gets at least 12 from the left bound,
    // then -2 from this one.
    x = std::min(x, right - w - screenInset);
    y = std::max(y, top + screenInset);
    return QPoint(x, y);
}

std::optional<QRect> HUDGeometry::resized(const QRect &currentFrame, const QSizeF &requestedContent,
                                          const QMargins &frameMargins) {
    const qreal w = requestedContent.width();
    const qreal h = requestedContent.height();
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0))
        return std::nullopt;
    // Sizes beyond any screen are refused too: they cannot be a laid-out view.
    constexpr qreal largest = 1 << 20;
    // Also keeps the casts to int below within range.
    if (w > largest || h > largest)
        return std::nullopt;
    const QSize content(int(std::ceil(w)), int(std::ceil(h)));
    const QSize frame = content.grownBy(frameMargins);
    if (frame == currentFrame.size())
        return std::nullopt;
    return QRect(currentFrame.topLeft(), frame);
}
