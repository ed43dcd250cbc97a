/*
 * Checks how the light or dark scheme is chosen from an override, the desktop's stated preference
 * and the palette, and how a scheme forced on a widget passes down to its descendants. A table
 * covers the pure choice; the remaining tests drive a live environment, mostly through a fake
 * desktop, and several count its signals, which are expected only when the effective value
 * changes.
 */
#include "ui/ThemeEnvironment.h"
#include "support/FakeDesktopAppearance.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Preference = DesktopAppearance::ColorSchemePreference;

QPalette paletteWithWindow(const QColor &window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(ThemeEnvironmentTest, OverrideWinsThenTheDesktopThenThePalettesLightness) {
    const QPalette light = paletteWithWindow(QColor(0xEF, 0xEF, 0xEF));
    const QPalette dark = paletteWithWindow(QColor(0x30, 0x30, 0x30));
    const struct {
        std::optional<ColorScheme> override;
        Preference desktop;
        // A reference, so both palettes have to outlive the table.
        const QPalette &palette;
        ColorScheme expected;
    } cases[] = {
        {std::nullopt, Preference::noPreference, light, ColorScheme::light},
        {std::nullopt, Preference::noPreference, dark, ColorScheme::dark},
        {std::nullopt, Preference::preferDark, light, ColorScheme::dark},
        {std::nullopt, Preference::preferLight, dark, ColorScheme::light},
        {ColorScheme::light, Preference::preferDark, dark, ColorScheme::light},
        {ColorScheme::dark, Preference::preferLight, light, ColorScheme::dark},
        {ColorScheme::dark, Preference::noPreference, light, ColorScheme::dark},
    };
    // On a failure the message shows the desktop preference and the override, with -1 for none.
    for (const auto &c : cases)
        EXPECT_EQ(ThemeEnvironment::effectiveColorScheme(c.override, c.desktop, c.palette), c.expected)
            << int(c.desktop) << " " << (c.override ? int(*c.override) : -1);
}

class ThemeEnvironmentInstanceTest : public ::testing::Test {
protected:
    // Declared first so that it is built before the environment that points to it and destroyed
    // after it.
    FakeDesktopAppearance desktop;
    ThemeEnvironment environment{&desktop};
};

TEST_F(ThemeEnvironmentInstanceTest, FollowsTheDesktopAndRepaintsEveryWidgetOnAChange) {
    ASSERT_EQ(environment.colorScheme(), ColorScheme::light); // the offscreen palette is light
    QSignalSpy changes(&environment, &ThemeEnvironment::colorSchemeChanged);

    QWidget window;
    window.resize(40, 40);
    window.show();
    // Painted only once the window system shows it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Works off the paints of the first showing, so the counter installed below starts with later
    // ones.
    QApplication::processEvents();

    int paints = 0;
    struct PaintCounter : QObject {
        int *count;
        explicit PaintCounter(int *c)
            : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint)
                ++*count;
            // Returning true would swallow the event and keep the window from handling it.
            return false;
        }
    } counter(&paints);
    window.installEventFilter(&counter);

    desktop.setColorSchemePreference(Preference::preferDark);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::dark);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<ColorScheme>(), ColorScheme::dark);
    // Repainting goes through the event loop, so the test waits for it; the wait ends with the
    // first paint.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints >= 1; }, 10000)) << "not repainted";

    // A stated preference that changes nothing signals nothing.
    environment.setAppearanceOverride(ColorScheme::dark);
    EXPECT_EQ(changes.size(), 1);
    desktop.setColorSchemePreference(Preference::preferLight);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::dark) << "the appearance override wins";
    // The preference for light arrived while the override hid it and sent no signal; dropping the
    // override brings it out, which makes the second change.
    environment.setAppearanceOverride(std::nullopt);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::light);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(ThemeEnvironmentInstanceTest, WithoutADesktopPreferenceTheApplicationPaletteDecides) {
    const QPalette original = QApplication::palette();
    QSignalSpy changes(&environment, &ThemeEnvironment::colorSchemeChanged);
    QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20)));
    EXPECT_EQ(environment.colorScheme(), ColorScheme::dark);
    // The palette is shared by the whole process, so it has to be put back; doing so is also the
    // second change counted below.
    QApplication::setPalette(original);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::light);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(ThemeEnvironmentInstanceTest, ReducedMotionFollowsTheDesktopAndIsOffWithoutOne) {
    QSignalSpy changes(&environment, &ThemeEnvironment::reduceMotionChanged);
    EXPECT_FALSE(environment.reduceMotion());
    desktop.setReduceMotion(true);
    EXPECT_TRUE(environment.reduceMotion());
    // A null desktop is allowed: the value falls back to false, and that counts as a change.
    environment.setDesktopAppearance(nullptr);
    EXPECT_FALSE(environment.reduceMotion());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST_F(ThemeEnvironmentInstanceTest, AForcedSchemeHoldsForAWidgetAndItsDescendants) {
    QWidget outer;
    auto *preview = new QWidget(&outer);
    auto *inner = new QWidget(preview);
    auto *nested = new QWidget(inner);
    // The nearest widget with a forced scheme decides: inner takes dark from preview, while nested
    // keeps its own light although preview lies above it.
    ThemeEnvironment::setForcedColorScheme(preview, ColorScheme::dark);
    ThemeEnvironment::setForcedColorScheme(nested, ColorScheme::light);

    EXPECT_EQ(environment.colorScheme(&outer), ColorScheme::light);
    EXPECT_EQ(environment.colorScheme(preview), ColorScheme::dark);
    EXPECT_EQ(environment.colorScheme(inner), ColorScheme::dark);
    EXPECT_EQ(environment.colorScheme(nested), ColorScheme::light);

    desktop.setColorSchemePreference(Preference::preferDark);
    EXPECT_EQ(environment.colorScheme(&outer), ColorScheme::dark);
    EXPECT_EQ(environment.colorScheme(nested), ColorScheme::light);

    ThemeEnvironment::setForcedColorScheme(preview, std::nullopt);
    // With the force gone, inner is dark because the desktop now prefers it.
    EXPECT_EQ(environment.colorScheme(inner), ColorScheme::dark);
    EXPECT_EQ(ThemeEnvironment::forcedColorScheme(preview), std::nullopt);
}

} // namespace
