/*
 * Tests the top bar's button looks: their fills, the corner shape, and buttons built from a spec.
 * The fill tests pass a hand-made state to static functions and compare the colours that come
 * back, with no widget involved. The shape tests probe a painter path with points close to its
 * corners. The last group builds real buttons under an appearance guard and checks size, glyph
 * choice, clicks, cursor and painted pixels.
 */
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "ui/DashboardCornerRadiusShape.h"
#include "ui/DashboardGhostButtonStyle.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Spec = DashboardToolbarButtonSpec;
using State = DashboardToolbarButtonBody::State;

enum class Look { standard, ghost };
enum class Interaction { normal, hovered, pressed, disabled };

// Disabled also sets pressed and hovered, so a disabled row that expects the normal fill shows
// that disabling beats both. With just isEnabled cleared, a body that ignored the flag would pass.
State stateFor(Interaction interaction, ColorScheme scheme) {
    return {.isEnabled = interaction != Interaction::disabled,
            .isPressed = interaction == Interaction::pressed || interaction == Interaction::disabled,
            .isHovered = interaction == Interaction::hovered || interaction == Interaction::disabled,
            .colorScheme = scheme};
}

// The top bar's two looks in both schemes and every state, as the user sees them.
TEST(DashboardToolbarLooksTest, TheTopBarLooksFillAsTheTableSays) {
    const QColor clear(Qt::transparent);
    const struct {
        Look look;
        ColorScheme scheme;
        Interaction interaction;
        QColor expected;
    } cases[] = {
        {Look::standard, ColorScheme::dark, Interaction::normal, QColor("#242424")},
        {Look::standard, ColorScheme::dark, Interaction::hovered, QColor("#2E2E2E")},
        {Look::standard, ColorScheme::dark, Interaction::pressed, QColor("#2E2E2E")},
        {Look::standard, ColorScheme::dark, Interaction::disabled, QColor("#242424")},
        {Look::standard, ColorScheme::light, Interaction::normal, QColor("#FFFFFF")},
        {Look::standard, ColorScheme::light, Interaction::hovered, QColor("#F6F6F6")},
        {Look::standard, ColorScheme::light, Interaction::pressed, QColor("#F6F6F6")},
        {Look::standard, ColorScheme::light, Interaction::disabled, QColor("#FFFFFF")},
        {Look::ghost, ColorScheme::dark, Interaction::normal, clear},
        {Look::ghost, ColorScheme::dark, Interaction::hovered, QColor("#2E2E2E")},
        {Look::ghost, ColorScheme::dark, Interaction::pressed, QColor("#2E2E2E")},
        {Look::ghost, ColorScheme::dark, Interaction::disabled, clear},
        {Look::ghost, ColorScheme::light, Interaction::normal, clear},
        {Look::ghost, ColorScheme::light, Interaction::hovered, QColor("#F6F6F6")},
        {Look::ghost, ColorScheme::light, Interaction::pressed, QColor("#F6F6F6")},
        {Look::ghost, ColorScheme::light, Interaction::disabled, clear},
    };
    for (const auto &c : cases) {
        const State state = stateFor(c.interaction, c.scheme);
        // The scheme is used twice: fillColor may choose another colour by it, as the standard
        // look does for its white base in the light scheme, and resolved() then takes that
        // colour's value for the same scheme.
        const ThemeColor fill =
            c.look == Look::ghost
                ? DashboardGhostButtonBody::fillColor(DashboardGhostButtonStyle::standard(), state)
                : DashboardToolbarButtonBody::fillColor(DashboardToolbarButtonStyle::standard(), state);
        const QColor resolved = fill.resolved(c.scheme);
        // QColor compares every component, so a transparent white (255, 255, 255, 0) would not
        // equal clear, which is (0, 0, 0, 0). A result with alpha 0 therefore counts as clear.
        EXPECT_EQ(resolved.alpha() == 0 ? clear : resolved, c.expected)
            << int(c.look) << " " << int(c.scheme) << " " << int(c.interaction);
    }
}

TEST(DashboardToolbarLooksTest, TheGhostLookTakesTheCallersHoverAndPressedColours) {
    DashboardGhostButtonStyle style = DashboardGhostButtonStyle::standard();
    style.hoverBackgroundColor = ThemePalette::green();
    style.pressedBackgroundColor = ThemePalette::indigo();
    // The two states differ only in the second value, pressed, and are both hovered: the first
    // gives the hover colour, the second shows that pressing wins over it.
    EXPECT_EQ(DashboardGhostButtonBody::fillColor(style, {true, false, true, ColorScheme::dark}),
              ThemePalette::green());
    EXPECT_EQ(DashboardGhostButtonBody::fillColor(style, {true, true, true, ColorScheme::dark}),
              ThemePalette::indigo());
    EXPECT_EQ(DashboardGhostButtonBody::labelColor(style), ThemePalette::primaryText());
    style.isDestructive = true;
    EXPECT_EQ(DashboardGhostButtonBody::labelColor(style), ThemePalette::red().withOpacity(0.9));
}

TEST(DashboardCornerRadiusShapeTest, RoundsOnlyTheRightCornersAskedFor) {
    // The rectangle lies away from the origin, so a path built from width and height alone would
    // fail. It spans x 10 to 210 and y 20 to 76, which puts each probe below half a pixel inside a
    // corner.
    const QRectF rect(10, 20, 200, 56);
    const struct {
        qreal topRight, bottomRight;
        bool topRightInside, bottomRightInside;
    } cases[] = {{0, 0, true, true}, {16, 0, false, true}, {0, 16, true, false}, {16, 16, false, false}};
    for (const auto &c : cases) {
        const QPainterPath path = DashboardCornerRadiusShape{c.topRight, c.bottomRight}.path(rect);
        EXPECT_EQ(path.boundingRect(), rect) << c.topRight << " " << c.bottomRight;
        // The very corners: the left ones always square.
        EXPECT_TRUE(path.contains(QPointF(10.5, 20.5)));
        EXPECT_TRUE(path.contains(QPointF(10.5, 75.5)));
        EXPECT_EQ(path.contains(QPointF(209.5, 20.5)), c.topRightInside) << c.topRight;
        EXPECT_EQ(path.contains(QPointF(209.5, 75.5)), c.bottomRightInside) << c.bottomRight;
    }
}

TEST(DashboardCornerRadiusShapeTest, TheCornerIsAQuadraticCurveNotAnArc) {
    const QRectF rect(0, 0, 100, 50);
    const QPainterPath path = DashboardCornerRadiusShape{16, 0}.path(rect);
    // A quadratic from (84, 0) through control (100, 0) to (100, 16) passes (96, 4) at its middle;
    // a circular arc of radius 16 would pass (95.3, 4.7).
    const QPointF middle(96, 4);
    // The first probe, (95.7, 4.3), is about 16.5 from the arc's centre (84, 16), so an arc of
    // radius 16 would leave it out. The second, (96.3, 3.7), would fall inside a square corner or
    // a fuller curve.
    EXPECT_TRUE(path.contains(middle + QPointF(-0.3, 0.3)));
    EXPECT_FALSE(path.contains(middle + QPointF(0.3, -0.3)));
    // A radius of 0 is a plain rectangle.
    QPainterPath plain;
    plain.addRect(rect);
    EXPECT_EQ(DashboardCornerRadiusShape{}.path(rect).boundingRect(), plain.boundingRect());
    // Equal bounds do not prove a rectangle, since a rounded path has them too. Five elements are
    // one move and four lines, with no curve among them.
    EXPECT_EQ(DashboardCornerRadiusShape{}.path(rect).elementCount(), 5);
}

class DashboardTopbarButtonTest : public ::testing::Test {
protected:
    SharedDesktopAppearanceGuard appearance;
};

TEST_F(DashboardTopbarButtonTest, SizesFollowTheLookAndIconOnly) {
    const QMargins out = ShapeSurfaceShadowStyle::outsets(true);
    // The icon-only width of 33 is the 17 wide box plus 8 of padding on each side. The ghost look
    // is one pixel higher than the standard one, 34 against 33.
    const struct {
        Spec spec;
        int expectedHeight; // of the visible shape
        int expectedWidth;  // of the visible shape, -1 when it depends on the text
    } cases[] = {
        {{.title = QStringLiteral("Select All"),
          .assetName = QStringLiteral("SelectAllEmpty"),
          .iconOnly = true},
         33,
         33},
        {{.title = QStringLiteral("Pin"), .assetName = QStringLiteral("Pin")}, 33, -1},
        {{.title = QStringLiteral("Edit"), .assetName = QStringLiteral("Edit"), .style = Spec::Style::ghost},
         34,
         -1},
        {{.title = QStringLiteral("Edit"),
          .assetName = QStringLiteral("Edit"),
          .style = Spec::Style::ghost,
          .iconOnly = true},
         34,
         33},
        // Neither glyph nor icon: the icon-only box keeps its 17 × 17 minimum.
        {{.title = QStringLiteral("Nothing"), .iconOnly = true}, 33, 33},
    };
    for (const auto &c : cases) {
        DashboardToolbarButton button(c.spec);
        const QSize hint = button.sizeHint();
        const bool ghost = c.spec.style == Spec::Style::ghost;
        // A ghost button reserves no room for outline and shadow, so its hint is already the
        // visible shape; the standard hint has to lose the outsets first.
        const QSize visible = ghost ? hint : hint.shrunkBy(out);
        EXPECT_EQ(visible.height(), c.expectedHeight) << c.spec.title.toStdString();
        if (c.expectedWidth >= 0) {
            EXPECT_EQ(visible.width(), c.expectedWidth) << c.spec.title.toStdString();
        }
        // An icon-only button has no room for its title, so the tool tip and the accessible name
        // carry it; buttons with text set them as well.
        EXPECT_EQ(button.toolTip(), c.spec.title);
        EXPECT_EQ(button.accessibleName(), c.spec.title);
    }
}

TEST_F(DashboardTopbarButtonTest, AGlyphWinsOverTheSystemIconAndAnUnknownOneFallsBack) {
    // Naming both sources shows the precedence: the glyph is taken and the system icon is not even
    // set on the button.
    DashboardToolbarButton both({.title = QStringLiteral("Pin"),
                                 .systemImage = QStringLiteral("document-new"),
                                 .assetName = QStringLiteral("Pin")});
    EXPECT_EQ(both.glyphName(), QStringLiteral("Pin"));
    EXPECT_TRUE(both.icon().isNull());
    DashboardToolbarButton unknown(
        {.title = QStringLiteral("Pin"), .assetName = QStringLiteral("NoSuchGlyph")});
    EXPECT_TRUE(unknown.glyphName().isEmpty());
}

TEST_F(DashboardTopbarButtonTest, ADisabledButtonIsDimmedAndDoesNotAct) {
    // Declared before the button, whose action holds a reference to it, so the counter outlives
    // the action.
    int clicks = 0;
    DashboardToolbarButton button({.title = QStringLiteral("Delete 3"),
                                   .assetName = QStringLiteral("Delete"),
                                   .isDestructive = true,
                                   .isDisabled = true,
                                   .action = [&] { ++clicks; }});
    button.resize(button.sizeHint());
    EXPECT_EQ(button.contentOpacity(), 0.45);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.surfaceRect().center().toPoint());
    EXPECT_EQ(clicks, 0);

    // Enabling must undo all that isDisabled brought: the opacity, the cursor and the block on
    // clicks. The counter then reads 1 and not 2, so the earlier click was dropped, not held back.
    button.setEnabled(true);
    EXPECT_EQ(button.contentOpacity(), 1.0);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.surfaceRect().center().toPoint());
    EXPECT_EQ(clicks, 1);

    // The older callers of the default look keep their own opacity.
    DashboardToolbarButton plain(QStringLiteral("Create"));
    // Dimming to 0.45 is seen on the button made from a spec; one made from a text stays at 1.0
    // when disabled.
    plain.setEnabled(false);
    EXPECT_EQ(plain.contentOpacity(), 1.0);
}

TEST_F(DashboardTopbarButtonTest, TheGhostLookPaintsNothingUntilHovered) {
    ManualAnimationDriver animations;
    DashboardToolbarButton button(
        {.title = QStringLiteral("Edit"), .assetName = QStringLiteral("Edit"), .style = Spec::Style::ghost});
    ThemeEnvironment::setForcedColorScheme(&button, ColorScheme::dark);
    button.resize(button.sizeHint());
    auto cornerPixel = [&] {
        // A transparent image, unlike a white one, tells a pixel that was never painted from one
        // painted white.
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, {}, {}, QWidget::DrawChildren);
        return image.pixelColor(button.width() / 2, 3); // above the label, inside the shape
    };
    EXPECT_EQ(cornerPixel().alpha(), 0) << "no fill, outline or shadow at rest";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    // 200 ms is longer than the full hover time of 160 ms, so the fade has ended and the pixel
    // holds its final colour.
    animations.advanceBy(std::chrono::milliseconds(200)); // past the hover fade
    // QColor::rgb() reports full alpha on both sides, so this compares the colour alone and not
    // its opacity.
    EXPECT_EQ(cornerPixel().rgb(), QColor("#2E2E2E").rgb());
}

} // namespace
