#include "ui/HexColor.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct HexCase {
    const char *text;
    int red, green, blue;       // through colorFromHex
    int nsRed, nsGreen, nsBlue; // through nsColorFromHex
};

void PrintTo(const HexCase &c, std::ostream *out) {
    *out << '"' << c.text << '"';
}

class HexColorTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexColorTest, ReadsRedGreenAndBlueFromTheLowThreeBytes) {
    const HexCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);

    const QColor color = colorFromHex(text);
    EXPECT_EQ(color.spec(), QColor::Rgb);
    EXPECT_EQ(color.red(), c.red);
    EXPECT_EQ(color.green(), c.green);
    EXPECT_EQ(color.blue(), c.blue);
    EXPECT_EQ(color.alphaF(), 1.0f) << "no opacity is ever read from the text";

    const QColor ns = nsColorFromHex(text, 0.5);
    EXPECT_EQ(ns.red(), c.nsRed);
    EXPECT_EQ(ns.green(), c.nsGreen);
    EXPECT_EQ(ns.blue(), c.nsBlue);
    EXPECT_NEAR(ns.alphaF(), 0.5, 1e-4) << "the opacity comes from the caller";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexColorTest,
    ::testing::Values(
        // The same red in every accepted spelling.
        HexCase{"#FF383C", 255, 56, 60, 255, 56, 60}, HexCase{"FF383C", 255, 56, 60, 255, 56, 60},
        HexCase{"0xFF383C", 255, 56, 60, 255, 56, 60}, HexCase{"  #ff383c\n", 255, 56, 60, 255, 56, 60},
        HexCase{"\t#Ff383C \r\n", 255, 56, 60, 255, 56, 60}, HexCase{"0XFF383C", 255, 56, 60, 255, 56, 60},
        // Three digits are not expanded; eight digits give their low three bytes.
        HexCase{"#FFF", 0, 15, 255, 0, 15, 255}, HexCase{"#FF000080", 0, 0, 128, 0, 0, 128},
        // Nothing readable is black.
        HexCase{"", 0, 0, 0, 0, 0, 0}, HexCase{"#", 0, 0, 0, 0, 0, 0}, HexCase{"zz", 0, 0, 0, 0, 0, 0},
        HexCase{"#GG0000", 0, 0, 0, 0, 0, 0}, HexCase{"0x", 0, 0, 0, 0, 0, 0},
        // Reading stops at the first character that is no digit.
        HexCase{"#12G456", 0, 0, 18, 0, 0, 18}, HexCase{"#00FF00 is green", 0, 255, 0, 0, 255, 0},
        // Only one number sign is dropped by colorFromHex; the palette's reader trims punctuation.
        HexCase{"##FF0000", 0, 0, 0, 255, 0, 0}, HexCase{"(FF0000)", 0, 0, 0, 255, 0, 0},
        HexCase{"#0000FF;", 0, 0, 255, 0, 0, 255},
        // White space after the number sign is skipped by the scan.
        HexCase{"# 00FF00", 0, 255, 0, 0, 255, 0},
        // More than sixteen significant digits overflow to all ones: white.
        HexCase{"#10000000000000000", 255, 255, 255, 255, 255, 255},
        HexCase{"FFFFFFFFFFFFFFFFFFFF", 255, 255, 255, 255, 255, 255},
        // Sixteen digits still fit, and leading zeros are not significant.
        HexCase{"#FFFFFFFFFF123456", 18, 52, 86, 18, 52, 86},
        HexCase{"#0000000000000000000123456", 18, 52, 86, 18, 52, 86}));

TEST(NsColorFromHexTest, ClampsTheCallersOpacity) {
    const struct {
        double given;
        double expected;
    } cases[] = {{0.0, 0.0}, {0.2, 0.2}, {1.0, 1.0}, {-1.0, 0.0}, {3.0, 1.0}, {std::nan(""), 1.0}};
    for (const auto &c : cases) {
        const QColor color = nsColorFromHex(QStringLiteral("#123456"), c.given);
        EXPECT_TRUE(color.isValid()) << c.given;
        EXPECT_NEAR(color.alphaF(), c.expected, 1e-4) << c.given;
    }
}

TEST(NsColorFromHexTest, TrimsOnlyCharactersThatAreNeitherLettersNorDigits) {
    // Letters that are not hexadecimal digits stop the scan; they are not trimmed.
    EXPECT_EQ(nsColorFromHex(QStringLiteral("xFF0000"), 1).rgb(), qRgb(0, 0, 0));
    // Punctuation outside the basic plane is trimmed whole.
    EXPECT_EQ(nsColorFromHex(QString::fromUtf8("\xF0\x9F\x8E\xA8"
                                               "FF0000"
                                               "\xF0\x9F\x8E\xA8"),
                             1)
                  .rgb(),
              qRgb(255, 0, 0));
}

} // namespace
