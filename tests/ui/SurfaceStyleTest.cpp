/*
 * Checks how framed surfaces are shaped and painted, from the shadow constants through path
 * geometry to single pixels of a rendered widget and the room a dashboard surface keeps free. The
 * numbers build on each other: a style's outsets shrink the widget to the shape, and the outline
 * and shadow are then looked for inside that room. The rendering tests force the colour scheme on
 * the widget, so the desktop has no say in the result.
 */
#include "ui/DashboardSurface.h"
#include "ui/HexColor.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QColor withAlpha(const QColor &color, float alpha) {
    QColor c = color;
    c.setAlphaF(alpha);
    return c;
}

TEST(ShapeSurfaceShadowStyleTest, TwoShadowsPerScheme) {
    const QColor ink = colorFromHex(QStringLiteral("#232323"));
    EXPECT_EQ(ShapeSurfaceShadowStyle::shadows(ColorScheme::light),
              (QList<SurfaceShadow>{{withAlpha(ink, 0.03f), 2, QPointF(0, 2)},
                                    {withAlpha(ink, 0.04f), 1, QPointF(0, 1)}}));
    EXPECT_EQ(ShapeSurfaceShadowStyle::shadows(ColorScheme::dark),
              (QList<SurfaceShadow>{{withAlpha(Qt::black, 0.2f), 2, QPointF(0, 2)},
                                    {withAlpha(Qt::black, 0.3f), 1, QPointF(0, 1)}}));
}

TEST(ShapeSurfaceShadowStyleTest, TheOutlineLiesOutsideWithAShadowAndInsideWithout) {
    // A 1 point line is centred on its path, so moving the path out by 0.5 makes the line cover 0
    // to 1 point outside the shape. Of the outsets, the top is 1 because a shadow that reaches 2
    // and is shifted down by 2 no longer sticks out there, which leaves only the outline.
    EXPECT_EQ(ShapeSurfaceShadowStyle::outlineInset(true), -0.5);
    EXPECT_EQ(ShapeSurfaceShadowStyle::outlineInset(false), 0.5);
    // Room for the outline (1 point around) and the shadows (2 across, 2 + 2 below).
    EXPECT_EQ(ShapeSurfaceShadowStyle::outsets(true), QMargins(2, 1, 2, 4));
    EXPECT_EQ(ShapeSurfaceShadowStyle::outsets(false), QMargins());
}

// A negative inset grows the shape: 0.5 more on each side turns 100 by 40 into 101 by 41.
TEST(SurfaceShapeTest, InsetsKeepCornersConcentric) {
    const QRectF rect(0, 0, 100, 40);
    const struct {
        SurfaceShape shape;
        qreal inset;
        QRectF bounds;
    } cases[] = {
        {SurfaceShape::roundedRectangle(8), 0, rect},
        {SurfaceShape::roundedRectangle(8), -0.5, QRectF(-0.5, -0.5, 101, 41)},
        {SurfaceShape::roundedRectangle(8), 0.5, QRectF(0.5, 0.5, 99, 39)},
        {SurfaceShape::capsule(), 0, rect},
        {SurfaceShape::ellipse(), 2, QRectF(2, 2, 96, 36)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shape.path(rect, c.inset).boundingRect(), c.bounds);
    // A corner point of the grown rounded rectangle: radius 8.5 about the same centre.
    const QPainterPath grown = SurfaceShape::roundedRectangle(8).path(rect, -0.5);
    EXPECT_FALSE(grown.contains(QPointF(-0.4, -0.4)));
    // (2, 2) lies 8.49 from the centre (8, 8): inside radius 8.5 but outside the 8 it would be
    // without the adjustment.
    EXPECT_TRUE(grown.contains(QPointF(8, 8) - QPointF(6, 6)));
    // A capsule is rounded by half its height; an inset larger than the shape leaves nothing.
    EXPECT_FALSE(SurfaceShape::capsule().path(rect).contains(QPointF(1, 1)));
    // With radius 20 about (20, 20), this point is 19 away and inside, while (1, 1) is 26.9 away
    // and outside.
    EXPECT_TRUE(SurfaceShape::capsule().path(rect).contains(QPointF(20, 1)));
    EXPECT_TRUE(SurfaceShape::roundedRectangle(8).path(rect, 30).isEmpty());
}

// A surface holding a button, painted over white.
QImage renderOverWhite(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, so pixels the surface does not paint
    // stay white.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct SurfaceCase {
    ColorScheme scheme;
    bool showsShadow;
    QRgb outline;
    QRgb fill;
};

class SurfaceRenderingTest : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceRenderingTest, PaintsOutlineFillAndShadowWhereTheyBelong) {
    const SurfaceCase &c = GetParam();
    SurfaceWidget surface;
    surface.setSurfaceStyle(SurfaceShadowStyle(10, ThemePalette::surfaceOutline(), c.showsShadow));
    surface.setBackground(ThemePalette::panelBackground());
    ThemeEnvironment::setForcedColorScheme(&surface, c.scheme);
    surface.resize(120, 80);
    const QImage image = renderOverWhite(surface);
    const QRectF shape = surface.surfaceRect();

    EXPECT_EQ(image.pixel(60, 40), c.fill);
    const int middle = 40;
    if (c.showsShadow) {
        // The style takes 2, 1, 2 and 4 from the left, top, right and bottom: 120 - 4 = 116 wide
        // and 80 - 5 = 75 high, which puts the bottom edge at 76.
        EXPECT_EQ(shape, QRectF(2, 1, 116, 75));
        // The 1 point outline lies just outside the shape: pixel column 1, row 0 and row 76.
        EXPECT_EQ(image.pixel(1, middle), c.outline);
        EXPECT_EQ(image.pixel(2, middle), c.fill);
        EXPECT_EQ(image.pixel(60, 0), c.outline);
        EXPECT_EQ(image.pixel(60, 76), c.outline);
        // Below it the shadow darkens the white, fading downwards.
        EXPECT_LT(qGray(image.pixel(60, 77)), 255);
        EXPECT_LE(qGray(image.pixel(60, 77)), qGray(image.pixel(60, 79)));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << "beyond every shadow";
    } else {
        EXPECT_EQ(shape, QRectF(0, 0, 120, 80));
        // The outline lies inside the bounds; nothing is drawn outside the shape.
        EXPECT_EQ(image.pixel(0, middle), c.outline);
        EXPECT_EQ(image.pixel(1, middle), c.fill);
        EXPECT_EQ(image.pixel(60, 79), c.outline);
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << "outside the rounded corner";
    }
}

// These values are the surfaceOutline and panelBackground roles in each scheme and have to change
// with the palette.
INSTANTIATE_TEST_SUITE_P(Schemes, SurfaceRenderingTest,
                         ::testing::Values(SurfaceCase{ColorScheme::light, true, 0xFFE7E7E7, 0xFFFFFFFF},
                                           SurfaceCase{ColorScheme::dark, true, 0xFF2F2F2F, 0xFF181818},
                                           SurfaceCase{ColorScheme::light, false, 0xFFE7E7E7, 0xFFFFFFFF},
                                           SurfaceCase{ColorScheme::dark, false, 0xFF2F2F2F, 0xFF181818}));

TEST(SurfaceRenderingTest, TheDarkShadowIsDarkerThanTheLightOne) {
    int below[2] = {};
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SurfaceWidget surface;
        surface.setSurfaceStyle(SurfaceShadowStyle(8, ThemePalette::surfaceOutline(), true));
        ThemeEnvironment::setForcedColorScheme(&surface, scheme);
        surface.resize(60, 40);
        // The shape ends at 40 - 4 = 36 and the outline fills row 36, so row 37 is the first with
        // shadow alone.
        below[int(scheme)] = qGray(renderOverWhite(surface).pixel(30, 37));
    }
    EXPECT_LT(below[int(ColorScheme::dark)], below[int(ColorScheme::light)]);
}

TEST(SurfaceRenderingTest, LargeSurfacesShareOneShadowAndLookTheSameAlongTheirEdges) {
    // Two widths of the same panel: the shadow under the middle of the bottom edge is the same.
    QRgb underMiddle[2] = {};
    int index = 0;
    for (int width : {300, 900}) {
        SurfaceWidget surface;
        surface.setSurfaceStyle(SurfaceShadowStyle(10, ThemePalette::surfaceOutline(), true));
        ThemeEnvironment::setForcedColorScheme(&surface, ColorScheme::dark);
        surface.resize(width, 200);
        underMiddle[index++] = renderOverWhite(surface).pixel(width / 2, 197);
    }
    EXPECT_EQ(underMiddle[0], underMiddle[1]);
    // Without this, two surfaces that paint no shadow at all would pass as equal.
    EXPECT_NE(underMiddle[0], qRgb(255, 255, 255));
}

TEST(DashboardSurfaceTest, LeavesSpaceAboveTrailingAndBelowOnly) {
    DashboardSurface surface;
    surface.resize(200, 100);
    // The leading side keeps only the room of the outline and shadow.
    EXPECT_EQ(surface.reservedMargins(), QMargins(2, 8, 8, 8));
    // 200 - 2 - 8 = 190 wide and 100 - 8 - 8 = 84 high.
    EXPECT_EQ(surface.surfaceRect(), QRectF(2, 8, 190, 84));
    EXPECT_EQ(surface.contentsMargins(), QMargins(2, 8, 8, 8));
    EXPECT_EQ(surface.surfaceStyle().outlineColor(), ThemePalette::surfaceOutline());
    EXPECT_EQ(surface.surfaceStyle().shape(), SurfaceShape::roundedRectangle(10));
    EXPECT_TRUE(surface.surfaceStyle().showsShadow());

    // Mirrored, the trailing side is the left one, so the 8 and the 2 change places.
    surface.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(surface.reservedMargins(), QMargins(8, 8, 2, 8));
}

TEST(DashboardSurfaceTest, ChildrenLieInsideAndTheOutlineLetsClicksThrough) {
    DashboardSurface surface;
    auto *layout = new QVBoxLayout(&surface);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QPushButton(QStringLiteral("Inside"));
    // A push button keeps a fixed height by default and would not fill the surface.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    surface.resize(200, 100);
    surface.show();
    EXPECT_EQ(QRectF(button->geometry()), surface.surfaceRect());
    // childAt passes over children that are transparent for mouse events, so finding the button
    // means nothing above it takes the click.
    EXPECT_EQ(surface.childAt(button->geometry().center()), button);
}

} // namespace
