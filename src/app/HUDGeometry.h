#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

// Where the Fast Paste panel goes and how it grows, in top-down screen coordinates (y grows
// downwards). Plain arithmetic, so that it can be checked without a window.
class HUDGeometry {
public:
    // The value of "hudPosition" that places the panel at the pointer; any other value centres it.
    static inline const QString mousePointerPosition = QStringLiteral("Mouse Pointer");
    static constexpr int screenInset = 12;
    // The pointer sits this far above the panel's bottom edge.
    static constexpr int pointerAboveBottom = 24;

    struct Screen {
        QRect geometry;          // the whole screen
        QRect availableGeometry; // without panels and docks
    };

    // The panel's top-left corner for a frame of the given size. The screen is the first one whose
    // geometry holds the pointer, else the primary one. "Mouse Pointer" (exactly) centres the panel
    // horizontally on the pointer with its bottom edge 24 below it, then keeps it 12 inside the
    // screen's available area: first the bottom and left bounds, then the top and right ones, which
    // win when the panel does not fit. Any other position centres the panel in the available area.
    // Nothing when there is no screen at all.
    static std::optional<QPoint> placement(const std::optional<QString> &hudPosition, const QSize &frameSize,
                                           const QPoint &pointer, const QList<Screen> &screens,
                                           int primaryScreen);

    // The frame for new content of the requested size, keeping the left and top edges: nothing when
    // the request is ignored (a side not above zero, or not finite) or the frame would not change.
    // The content is rounded up to whole pixels; frameMargins lie around it.
    static std::optional<QRect> resized(const QRect &currentFrame, const QSizeF &requestedContent,
                                        const QMargins &frameMargins);
};
