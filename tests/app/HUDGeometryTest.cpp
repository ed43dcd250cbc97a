#include "app/HUDGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Two screens side by side, each with a panel taking 30 at its top; the right one is primary.
const QList<HUDGeometry::Screen> twoScreens = {
    {QRect(0, 0, 1000, 800), QRect(0, 30, 1000, 770)},
    {QRect(1000, 0, 1600, 1000), QRect(1000, 30, 1600, 970)},
};
const QSize panel(400, 300);
const std::optional<QString> pointer = HUDGeometry::mousePointerPosition;

TEST(HUDGeometryTest, PlacesThePanelByTheSettingThePointerAndTheScreens) {
    const struct {
        const char *name;
        std::optional<QString> position;
        QSize frame;
        QPoint pointer;
        QList<HUDGeometry::Screen> screens;
        int primary;
        std::optional<QPoint> origin;
    } cases[] = {
        // Centred in the available area of the screen under the pointer, whatever the pointer's spot.
        {"absent setting centres", std::nullopt, panel, QPoint(10, 10), twoScreens, 1, QPoint(300, 265)},
        {"centre of screen", QStringLiteral("Center of Screen"), panel, QPoint(1500, 900), twoScreens, 1,
         QPoint(1600, 365)},
        {"other letter case centres", QStringLiteral("mouse pointer"), panel, QPoint(10, 10), twoScreens, 1,
         QPoint(300, 265)},
        {"trailing space centres", QStringLiteral("Mouse Pointer "), panel, QPoint(10, 10), twoScreens, 1,
         QPoint(300, 265)},
        // The pointer is centred over the panel, 24 above its bottom edge.
        {"free spot", pointer, panel, QPoint(500, 500), twoScreens, 1, QPoint(300, 224)},
        {"odd width", pointer, QSize(401, 300), QPoint(500, 500), twoScreens, 1, QPoint(300, 224)},
        // Bottom-left corner: 12 inside on both axes.
        {"bottom left", pointer, panel, QPoint(2, 798), twoScreens, 1, QPoint(12, 800 - 12 - 300)},
        // Top-right corner: the top and right edges 12 inside.
        {"top right", pointer, panel, QPoint(998, 31), twoScreens, 1, QPoint(1000 - 12 - 400, 30 + 12)},
        {"top right of the second", pointer, panel, QPoint(2599, 0), twoScreens, 1,
         QPoint(2600 - 12 - 400, 42)},
        // Taller and wider than the available area: the top and right bounds win.
        {"too large", pointer, QSize(1100, 900), QPoint(500, 500), twoScreens, 1,
         QPoint(1000 - 12 - 1100, 30 + 12)},
        // The right edge of a screen belongs to the next one.
        {"edge belongs to the next screen", pointer, panel, QPoint(1000, 500), twoScreens, 0,
         QPoint(1012, 224)},
        // No screen holds the pointer: the primary screen, by the same arithmetic.
        {"off every screen, primary", pointer, panel, QPoint(-500, -500), twoScreens, 1, QPoint(1012, 42)},
        {"off every screen, centred", std::nullopt, panel, QPoint(-500, -500), twoScreens, 0,
         QPoint(300, 265)},
        {"no primary", pointer, panel, QPoint(-500, -500), twoScreens, -1, std::nullopt},
        {"no screen", std::nullopt, panel, QPoint(0, 0), {}, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QPoint> origin =
            HUDGeometry::placement(c.position, c.frame, c.pointer, c.screens, c.primary);
        EXPECT_EQ(origin, c.origin) << c.name << ": got " << (origin ? origin->x() : -1) << ","
                                    << (origin ? origin->y() : -1);
    }
}

TEST(HUDGeometryTest, ResizesAroundNewContentKeepingTheLeftAndTopEdges) {
    const QRect current(100, 200, 452, 332); // content 436 x 316 inside margins of 8
    const QMargins margins(8, 8, 8, 8);
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *name;
        QSizeF content;
        std::optional<QRect> frame;
    } cases[] = {
        {"grows downwards", QSizeF(436, 400), QRect(100, 200, 452, 416)},
        {"shrinks from the bottom", QSizeF(436, 100), QRect(100, 200, 452, 116)},
        {"rounded up", QSizeF(436.2, 400.01), QRect(100, 200, 453, 417)},
        {"same after rounding up", QSizeF(435.5, 315.1), std::nullopt},
        {"same", QSizeF(436, 316), std::nullopt},
        {"zero width", QSizeF(0, 400), std::nullopt},
        {"zero height", QSizeF(436, 0), std::nullopt},
        {"negative", QSizeF(-436, 400), std::nullopt},
        {"infinite", QSizeF(infinity, 400), std::nullopt},
        {"not a number", QSizeF(436, nan), std::nullopt},
        {"beyond any screen", QSizeF(436, 1e12), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HUDGeometry::resized(current, c.content, margins), c.frame) << c.name;
    // Without margins the frame is the content.
    EXPECT_EQ(HUDGeometry::resized(QRect(5, 6, 10, 10), QSizeF(20, 30), QMargins()), QRect(5, 6, 20, 30));
}

} // namespace
