/*
 * Tests the dashboard toolbar button from its colour rules up to its pixels. The first tests call
 * static functions with a style and a state, so they need no widget. The fixture then drives a
 * live button in the dark scheme with sent events and a hand-advanced animation clock, reading the
 * fill's current and target values between steps. The last tests paint buttons into images and
 * sample pixels whose places follow from the room left for outline and shadow.
 */
#include "ui/DashboardToolbarButton.h"
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "ui/ButtonPressTracker.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Body = DashboardToolbarButtonBody;

// A caller that gives its own colours, so that each decision shows where its colour comes from.
DashboardToolbarButtonStyle customStyle() {
    DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard();
    style.backgroundColor = ThemePalette::indigo();
    style.pressedBackgroundColor = ThemePalette::green();
    return style;
}

TEST(DashboardToolbarButtonBodyTest, ChoosesTheFillFromSchemeAndState) {
    const DashboardToolbarButtonStyle style = customStyle();
    const ThemeColor &hoverFill = ThemePalette::controlPressedBackground();
    const struct {
        ColorScheme scheme;
        bool enabled, pressed, hovered;
        const ThemeColor &expected;
    } cases[] = {
        // The base: white in the light scheme whatever the background, the background in the dark one.
        {ColorScheme::light, true, false, false, ThemePalette::white()},
        {ColorScheme::dark, true, false, false, ThemePalette::indigo()},
        // Pressed: the caller's pressed colour, also while hovered.
        {ColorScheme::light, true, true, false, ThemePalette::green()},
        {ColorScheme::dark, true, true, true, ThemePalette::green()},
        // Hovered: the palette's pressed control colour, not the caller's.
        {ColorScheme::light, true, false, true, hoverFill},
        {ColorScheme::dark, true, false, true, hoverFill},
        // Disabled: the base under hover and press.
        {ColorScheme::light, false, true, true, ThemePalette::white()},
        {ColorScheme::dark, false, true, true, ThemePalette::indigo()},
    };
    // The state is filled by position as enabled, pressed, hovered, scheme, while a table row
    // starts with the scheme. Pressed and hovered are both bool, so swapping them would still
    // compile; the rows that set just one of them catch that.
    for (const auto &c : cases)
        EXPECT_EQ(Body::fillColor(style, {c.enabled, c.pressed, c.hovered, c.scheme}), c.expected)
            << int(c.scheme) << c.enabled << c.pressed << c.hovered;
}

// A stroke equal to the palette's border is swapped for the surface outline. The standard style
// carries that border, so the first two checks need no assignment.
TEST(DashboardToolbarButtonBodyTest, DrawsTheBorderAsTheSurfaceOutlineAndOtherStrokesAsGiven) {
    DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard();
    EXPECT_EQ(Body::outlineColor(style), ThemePalette::surfaceOutline());
    EXPECT_EQ(Body::outlineColor(style).resolved(ColorScheme::light).rgb(), qRgb(0xE7, 0xE7, 0xE7));
    style.strokeColor = ThemePalette::accent();
    EXPECT_EQ(Body::outlineColor(style), ThemePalette::blue());
    style.strokeColor = ThemePalette::surfaceOutline();
    EXPECT_EQ(Body::outlineColor(style), ThemePalette::surfaceOutline());
    // A colour with the border's values but another opacity is another colour.
    style.strokeColor = ThemePalette::border().withOpacity(0.5);
    EXPECT_EQ(Body::outlineColor(style), ThemePalette::border().withOpacity(0.5));
}

TEST(DashboardToolbarButtonBodyTest, ADestructiveLabelIsRedWhateverTheTextColour) {
    DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard();
    EXPECT_EQ(Body::labelColor(style), ThemePalette::primaryText());
    style.primaryTextColor = ThemePalette::green();
    EXPECT_EQ(Body::labelColor(style), ThemePalette::green());
    style.isDestructive = true;
    // Green is still set as the text colour here, so red shows that the destructive flag overrides
    // it.
    EXPECT_EQ(Body::labelColor(style), ThemePalette::red().withOpacity(0.9));
    // The tolerance covers the rounding of the stored alpha yet is tighter than eight bits allow:
    // 0.9 × 255 is 229.5, and 229 / 255 is about 0.898, off by 0.002.
    EXPECT_NEAR(Body::labelColor(style).resolved(ColorScheme::light).alphaF(), 0.9, 1e-3);
}

TEST(DashboardToolbarButtonStyleTest, TheUsualConfiguration) {
    const DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard();
    EXPECT_FALSE(style.isDestructive);
    EXPECT_EQ(style.backgroundColor, ThemePalette::controlBackground());
    EXPECT_EQ(style.pressedBackgroundColor, ThemePalette::controlPressedBackground());
    EXPECT_EQ(style.strokeColor, ThemePalette::border());
    EXPECT_EQ(style.primaryTextColor, ThemePalette::primaryText());
    EXPECT_EQ(style.shadowColor, ThemePalette::controlShadow());
    EXPECT_EQ(style.horizontalPadding, 12);
    EXPECT_TRUE(style.showsShadow);
    EXPECT_EQ(
        DashboardToolbarButtonStyle::standard(DashboardToolbarButtonStyle::iconOnlyPadding).horizontalPadding,
        8);
}

// Members are initialised in the order of declaration, so the appearance guard and the animation
// driver exist before the button and outlive it. Keep the button last.
class DashboardToolbarButtonTest : public ::testing::Test {
protected:
    // Runs after the button was constructed, so the scheme changes on an existing widget. Forcing
    // it before the paint leaves the fill resting on the dark indigo that the hover test checks
    // first.
    void SetUp() override {
        button.resize(button.sizeHint());
        ThemeEnvironment::setForcedColorScheme(&button, ColorScheme::dark);
        button.show();
        button.grab(); // painted once in the dark scheme
    }
    void enter() {
        // The event goes straight to the button and is handled before sendEvent returns, so the
        // tests do not depend on the real cursor and can check the result on the next line.
        QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button, &event);
    }
    QColor fill() const { return button.fill().value().value<QColor>(); }
    static QColor dark(const ThemeColor &color) { return color.resolved(ColorScheme::dark); }

    SharedDesktopAppearanceGuard appearance;
    ManualAnimationDriver animations;
    DashboardToolbarButton button{QStringLiteral("Select"), customStyle()};
};

TEST_F(DashboardToolbarButtonTest, HoverFadesOverTheHoverTimeAndPressingSwitchesAtOnce) {
    EXPECT_EQ(fill(), dark(ThemePalette::indigo()));

    enter();
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(button.fill().target().value<QColor>(), dark(ThemePalette::controlPressedBackground()));
    EXPECT_EQ(button.fill().lastTransition(), 160ms);
    // Half of the 160 ms. The two checks together rule out a fade that has not begun and one that
    // jumped to its end.
    animations.advanceBy(80ms);
    EXPECT_NE(fill(), dark(ThemePalette::indigo()));
    EXPECT_NE(fill(), dark(ThemePalette::controlPressedBackground())) << "still fading";
    animations.advanceBy(80ms);
    EXPECT_EQ(fill(), dark(ThemePalette::controlPressedBackground()));

    // The clock does not advance from here on, so each colour change below must happen without a
    // fade. The button still counts as hovered after the release, so the fill returns to the hover
    // colour and not to the base.
    QTest::mousePress(&button, Qt::LeftButton, {}, button.surfaceRect().center().toPoint());
    EXPECT_EQ(fill(), dark(ThemePalette::green())) << "the press shows at once";
    EXPECT_EQ(button.pressTracker().feedback().targetScale(), 0.97);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.surfaceRect().center().toPoint());
    EXPECT_EQ(fill(), dark(ThemePalette::controlPressedBackground()));

    button.setEnabled(false);
    EXPECT_EQ(fill(), dark(ThemePalette::indigo())) << "disabling shows at once";
    leave();
    enter();
    EXPECT_EQ(fill(), dark(ThemePalette::indigo()));
}

TEST_F(DashboardToolbarButtonTest, AFadeAfterASchemeChangeStartsFromTheNewSchemesFill) {
    DashboardToolbarButton later(QStringLiteral("Later"), customStyle()); // made in the light scheme
    ThemeEnvironment::setForcedColorScheme(&later, ColorScheme::dark);
    // The test neither shows nor paints the button between forcing the scheme and this event, so
    // no paint has refreshed the fill. With the clock standing still, value() is the colour the
    // fade starts from.
    QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&later, &event);
    EXPECT_EQ(later.fill().value().value<QColor>(), dark(ThemePalette::indigo()))
        << "not the light scheme's white";
    EXPECT_EQ(later.fill().target().value<QColor>(), dark(ThemePalette::controlPressedBackground()));
}

TEST_F(DashboardToolbarButtonTest, ReducedMotionShortensTheFade) {
    // The button already exists when the setting changes, so the duration cannot be fixed at
    // construction; both fades below must take 100 ms in place of 160.
    appearance.desktop.setReduceMotion(true);
    enter();
    EXPECT_EQ(button.fill().lastTransition(), 100ms);
    animations.advanceBy(100ms);
    EXPECT_EQ(fill(), dark(ThemePalette::controlPressedBackground()));
    leave();
    EXPECT_EQ(button.fill().lastTransition(), 100ms);
}

TEST_F(DashboardToolbarButtonTest, TakesItsPaddingAndTheRoomOfItsOutlineAndShadow) {
    const QFontMetricsF metrics(button.font());
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(true);
    // The text width plus 12 on each side is rounded up before the whole-pixel outsets are added:
    // an advance of 41.3 gives 65.3, so 66 plus the left and right outsets.
    EXPECT_EQ(button.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(button.text()) + 24)) +
                                             outsets.left() + outsets.right());
    EXPECT_EQ(button.sizeHint().height(),
              int(std::ceil(metrics.height() + 16)) + outsets.top() + outsets.bottom());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // Only the rounded rectangle is the button; its shadow takes no clicks.
    const QRectF surface = button.surfaceRect();
    EXPECT_TRUE(button.rect().contains(QPoint(int(surface.left()) - 1, 1)));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, button.height() - 1));
    EXPECT_FALSE(button.isDown());
}

// Renders a button of the given style in a scheme, over white.
QImage render(const DashboardToolbarButtonStyle &style, ColorScheme scheme, const QString &text = QString()) {
    DashboardToolbarButton button(text, style);
    // The sample points are fixed, so 60 × 34 is the floor for a button without text; a longer
    // label may widen it and is then not cut off.
    button.setMinimumSize(60, 34);
    button.resize(std::max(60, button.sizeHint().width()), 34);
    ThemeEnvironment::setForcedColorScheme(&button, scheme);
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren without DrawWindowBackground keeps the widget's window background off the
    // white, so pixels outside the surface show only what the button paints.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(DashboardToolbarButtonRenderingTest, FillAndOutlineFollowTheScheme) {
    const DashboardToolbarButtonStyle style = customStyle();
    // Inside the surface (x 2...58, y 1...30), away from the label; the outline just outside it.
    const QImage light = render(style, ColorScheme::light);
    EXPECT_EQ(light.pixel(10, 15), qRgb(255, 255, 255)) << "white whatever the background colour";
    EXPECT_EQ(light.pixel(1, 15), qRgb(0xE7, 0xE7, 0xE7)) << "the border is drawn as the surface outline";
    const QImage dark = render(style, ColorScheme::dark);
    EXPECT_EQ(dark.pixel(10, 15), ThemePalette::indigo().resolved(ColorScheme::dark).rgb());
    EXPECT_EQ(dark.pixel(1, 15), qRgb(0x2F, 0x2F, 0x2F));
    EXPECT_LT(qGray(dark.pixel(30, 32)), 255) << "the shadow below";

    DashboardToolbarButtonStyle flat = style;
    flat.showsShadow = false;
    const QImage flatLight = render(flat, ColorScheme::light);
    // With no outsets the surface takes the whole 60 × 34 image, so the outline moves to column 0
    // and to the last row, 33.
    EXPECT_EQ(flatLight.pixel(0, 15), qRgb(0xE7, 0xE7, 0xE7)) << "without a shadow the outline lies inside";
    EXPECT_EQ(flatLight.pixel(30, 33), qRgb(0xE7, 0xE7, 0xE7));
}

TEST(DashboardToolbarButtonRenderingTest, ADestructiveLabelIsDrawnInRed) {
    // White, black and greys have equal red and green, a difference of 0, so a gap above 80 needs
    // a clearly red pixel.
    const auto reddish = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) - qGreen(p) > 80)
                    return true;
            }
        return false;
    };
    DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard();
    // The same text without the flag is the control: surface, outline, shadow and plain label must
    // not count as red.
    EXPECT_FALSE(reddish(render(style, ColorScheme::light, QStringLiteral("Delete"))));
    style.isDestructive = true;
    EXPECT_TRUE(reddish(render(style, ColorScheme::light, QStringLiteral("Delete"))));
    EXPECT_TRUE(reddish(render(style, ColorScheme::dark, QStringLiteral("Delete"))));
}

} // namespace
