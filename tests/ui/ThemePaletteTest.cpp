/*
 * Pins down the theme's colours: the value of each listed role in both schemes, the roles that
 * share one object, the colours offered for collections, the gradient of the empty state and the
 * arithmetic of opacity. The role table runs one test per row and reaches its colour through a
 * function pointer. Some tests compare addresses, so the palette functions have to return
 * references to objects that stay put between calls.
 */
#include "ui/ThemePalette.h"
#include "ui/HexColor.h"

#include <gtest/gtest.h>

namespace {

struct RoleCase {
    const char *name;
    // A function and not a colour, so that filling the table creates nothing; the test body makes
    // the call.
    const ThemeColor &(*color)();
    const char *dark;
    double darkOpacity;
    const char *light;
    double lightOpacity;
};

// GoogleTest finds this overload by its argument's namespace, so it has to stay next to RoleCase.
// Failures then show the role's name instead of raw bytes.
void PrintTo(const RoleCase &c, std::ostream *out) {
    *out << c.name;
}

class ThemePaletteRoleTest : public ::testing::TestWithParam<RoleCase> {};

// Comparing channel by channel makes a failure say which one is off. Alpha gets a tolerance
// because QColor keeps it as a 16 bit integer: 0.05 becomes 3277 of 65535, which reads back as
// slightly more than 0.05.
void expectColor(const QColor &actual, const char *hex, double opacity, const char *scheme) {
    const QColor expected = colorFromHex(QString::fromLatin1(hex));
    EXPECT_EQ(actual.red(), expected.red()) << scheme;
    EXPECT_EQ(actual.green(), expected.green()) << scheme;
    EXPECT_EQ(actual.blue(), expected.blue()) << scheme;
    EXPECT_NEAR(actual.alphaF(), opacity, 1e-3) << scheme;
}

TEST_P(ThemePaletteRoleTest, ResolvesToItsValueInEachScheme) {
    const RoleCase &c = GetParam();
    expectColor(c.color().resolved(ColorScheme::dark), c.dark, c.darkOpacity, "dark");
    expectColor(c.color().resolved(ColorScheme::light), c.light, c.lightOpacity, "light");
}

using namespace ThemePalette;

// Each row gives the dark value and opacity first, then the light ones. Two roles can agree in one
// scheme and still differ: border and surfaceOutline share #2F2F2F in the dark but are #E9E9E9 and
// #E7E7E7 in the light. For clear the opacity is 0, yet its colour channels are still checked as
// black.
INSTANTIATE_TEST_SUITE_P(
    Table, ThemePaletteRoleTest,
    ::testing::Values(
        RoleCase{"windowBackground", &windowBackground, "#141414", 1, "#F5F5F5", 1},
        RoleCase{"panelBackground", &panelBackground, "#181818", 1, "#FFFFFF", 1},
        RoleCase{"surfaceOutline", &surfaceOutline, "#2F2F2F", 1, "#E7E7E7", 1},
        RoleCase{"border", &border, "#2F2F2F", 1, "#E9E9E9", 1},
        RoleCase{"groupedSectionBackground", &groupedSectionBackground, "#262626", 1, "#F7F7F7", 1},
        RoleCase{"cardPreviewBackground", &cardPreviewBackground, "#262626", 1, "#EFEFEF", 1},
        RoleCase{"textPreviewBackground", &textPreviewBackground, "#2A2A2A", 1, "#EFEFEF", 1},
        RoleCase{"codePreviewBackground", &codePreviewBackground, "#20242A", 1, "#E8EDF2", 1},
        RoleCase{"raisedBackground", &raisedBackground, "#212121", 1, "#F6F6F6", 1},
        RoleCase{"controlBackground", &controlBackground, "#242424", 1, "#FFFFFF", 1},
        RoleCase{"controlPressedBackground", &controlPressedBackground, "#2E2E2E", 1, "#F6F6F6", 1},
        RoleCase{"controlShadow", &controlShadow, "#111111", 1, "#111111", 0.2},
        RoleCase{"hoverHighlight", &hoverHighlight, "#FFFFFF", 0.05, "#000000", 0.05},
        RoleCase{"selectedRowBackground", &selectedRowBackground, "#2A2A2A", 1, "#E6E6E6", 1},
        RoleCase{"clear", &clear, "#000000", 0, "#000000", 0},
        RoleCase{"insetBackground", &insetBackground, "#000000", 0.2, "#000000", 0.05},
        RoleCase{"primaryText", &primaryText, "#FFFFFF", 1, "#3B3B3B", 1},
        RoleCase{"mutedText", &mutedText, "#FFFFFF", 0.75, "#3B3B3B", 0.75},
        RoleCase{"secondaryText", &secondaryText, "#7E7E7E", 1, "#7E7E7E", 1},
        RoleCase{"codeText", &codeText, "#EDEDED", 1, "#3B3B3B", 1},
        RoleCase{"iconTint", &iconTint, "#A6A6A6", 1, "#707070", 1},
        RoleCase{"selectedIconTint", &selectedIconTint, "#F5F5F5", 1, "#232323", 1},
        RoleCase{"selectedOutline", &selectedOutline, "#999999", 1, "#999999", 1},
        RoleCase{"swatchCheckmark", &swatchCheckmark, "#000000", 1, "#FFFFFF", 1},
        RoleCase{"updateShimmerHighlight", &updateShimmerHighlight, "#626262", 1, "#BDBDBD", 1},
        RoleCase{"modalBackdrop", &modalBackdrop, "#000000", 0.45, "#000000", 0.45},
        RoleCase{"white", &white, "#FFFFFF", 1, "#FFFFFF", 1},
        RoleCase{"black", &black, "#000000", 1, "#000000", 1},
        RoleCase{"red", &red, "#FE4245", 1, "#FF383C", 1},
        RoleCase{"orange", &orange, "#FF9230", 1, "#FF8D28", 1},
        RoleCase{"yellow", &yellow, "#FFD601", 1, "#FFCC01", 1},
        RoleCase{"green", &green, "#31D158", 1, "#34C759", 1},
        RoleCase{"blue", &blue, "#0391FF", 1, "#0088FF", 1},
        RoleCase{"indigo", &indigo, "#6D7CFF", 1, "#6155F5", 1},
        RoleCase{"purple", &purple, "#DB35F2", 1, "#CB30E0", 1},
        RoleCase{"pink", &pink, "#FF375F", 1, "#FF2D55", 1},
        RoleCase{"brown", &brown, "#B78A66", 1, "#AC7F5E", 1}));

TEST(ThemePaletteTest, RolesSharingAColourAreTheSameObject) {
    const struct {
        const ThemeColor &role;
        const ThemeColor &base;
    } shared[] = {
        {cardSurface(), cardPreviewBackground()},
        {textCardBackground(), textPreviewBackground()},
        {codeCardBackground(), codePreviewBackground()},
        {raisedSurface(), raisedBackground()},
        {selectionOutline(), selectedOutline()},
        {selectedText(), selectedIconTint()},
        {emphasizedIcon(), selectedIconTint()},
        {mutedIcon(), iconTint()},
        {subtleFill(), insetBackground()},
        {subtleShade(), insetBackground()},
        {contrast(), swatchCheckmark()},
        {accent(), blue()},
        {warning(), orange()},
    };
    // Being the same object is stricter than being equal: a role that repeats its base's values in
    // an object of its own fails here.
    for (const auto &s : shared)
        EXPECT_EQ(&s.role, &s.base);
    // Each colour is made once.
    EXPECT_EQ(&windowBackground(), &windowBackground());
    // Different roles with close values stay different colours.
    EXPECT_NE(border(), surfaceOutline());
}

TEST(ThemePaletteTest, OnlyTheFixedColoursAreTheSameInBothSchemes) {
    for (const ThemeColor *fixed : {&secondaryText(), &selectedOutline(), &white(), &black(), &clear()})
        EXPECT_FALSE(fixed->isAdaptive());
    // Opacity counts too: insetBackground is black in both schemes but at 0.2 in the dark and 0.05
    // in the light, which makes it adaptive.
    for (const ThemeColor *adaptive : {&windowBackground(), &primaryText(), &red(), &insetBackground()})
        EXPECT_TRUE(adaptive->isAdaptive());
}

TEST(CollectionColorChoicesTest, OffersNineColoursInOrderStoringTheLightValue) {
    const QList<CollectionColorChoice> &choices = collectionColorChoices();
    const struct {
        const char *name;
        const char *hex;
        const ThemeColor &color;
    } expected[] = {
        {"Red", "#FF383C", red()},       {"Orange", "#FF8D28", orange()}, {"Yellow", "#FFCC01", yellow()},
        {"Green", "#34C759", green()},   {"Blue", "#0088FF", blue()},     {"Indigo", "#6155F5", indigo()},
        {"Purple", "#CB30E0", purple()}, {"Pink", "#FF2D55", pink()},     {"Brown", "#AC7F5E", brown()},
    };
    // Fatal, because the loop would read past the end of a shorter list.
    ASSERT_EQ(choices.size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(choices[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(choices[i].hex, QLatin1String(expected[i].hex));
        // The stored text is only half of the colour: Red keeps #FF383C, its light value, while
        // the dark scheme shows #FE4245.
        EXPECT_EQ(choices[i].color, expected[i].color);
        // Read back from the stored text, it is the light value in both schemes.
        EXPECT_EQ(colorFromHex(choices[i].hex), choices[i].color.resolved(ColorScheme::light));
    }
    EXPECT_EQ(&collectionColorChoices(), &choices);
}

TEST(EmptyStateIllustrationGradientTest, RunsFromTopToBottomThroughFiveStops) {
    const QLinearGradient &gradient = emptyStateIllustrationGradient();
    // In ObjectMode the coordinates are fractions of the painted shape's bounds, so (0, 0) to (0,
    // 1) runs straight down at any size.
    EXPECT_EQ(gradient.coordinateMode(), QGradient::ObjectMode);
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(0, 1));
    const QGradientStops stops = gradient.stops();
    const QGradientStops expected{{0.0, colorFromHex(QStringLiteral("#FBD5C0"))},
                                  {0.23, colorFromHex(QStringLiteral("#D9A7DB"))},
                                  {0.5, colorFromHex(QStringLiteral("#A18AFC"))},
                                  {0.74, colorFromHex(QStringLiteral("#8DABF9"))},
                                  {1.0, colorFromHex(QStringLiteral("#6AC7F5"))}};
    EXPECT_EQ(stops, expected);
}

TEST(ThemeColorTest, DerivedColoursMultiplyTheirOpacity) {
    // The opacities come in the order dark, light. Halving them gives 0.8 x 0.5 = 0.4 and 0.4 x
    // 0.5 = 0.2; a withOpacity that replaced the value would give 0.5 in both.
    const ThemeColor half = adaptiveColor(QStringLiteral("#102030"), QStringLiteral("#405060"), 0.8, 0.4);
    EXPECT_NEAR(half.withOpacity(0.5).resolved(ColorScheme::dark).alphaF(), 0.4, 1e-3);
    EXPECT_NEAR(half.withOpacity(0.5).resolved(ColorScheme::light).alphaF(), 0.2, 1e-3);
    // rgb() reports full alpha whatever the opacity, so this checks the colour channels alone.
    EXPECT_EQ(half.withOpacity(0.5).resolved(ColorScheme::light).rgb(), qRgb(0x40, 0x50, 0x60));
    // withOpacity returns a new colour and leaves half as it was, and equality takes opacity into
    // account.
    EXPECT_NE(half.withOpacity(0.5), half);
    // An adaptive colour reads its text with the palette's reader.
    EXPECT_EQ(adaptiveColor(QStringLiteral("(#FF0000)"), QStringLiteral("##00FF00"))
                  .resolved(ColorScheme::light)
                  .rgb(),
              qRgb(0, 255, 0));
}

} // namespace
