/*
 * Checks the text transforms by comparing what each returns with the exact string expected. The
 * tests stand alone, save for the process-wide default locale, which the case-mapping test changes
 * and puts back. In the tests driven by a table, a failure prints the input, which tells the
 * failing row.
 */
#include "fastpaste/TextTransforms.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

TEST(TextTransformsTest, CaseMappingIsFullAndIndependentOfTheLocale) {
    const QLocale previous;
    // Turkish casing turns "i" into a dotted capital İ, so "istanbul" would not give "ISTANBUL" if
    // the transform followed the default locale.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const struct {
        QString text;
        QString upper;
        // Not the inverse of upper: "straße" grows from six letters to seven as "STRASSE", while
        // lowercasing leaves its ß alone.
        QString lower;
    } cases[] = {
        {QStringLiteral("straße"), QStringLiteral("STRASSE"), QStringLiteral("straße")},
        {QStringLiteral("ﬁx"), QStringLiteral("FIX"), QStringLiteral("ﬁx")},
        {QStringLiteral("istanbul"), QStringLiteral("ISTANBUL"), QStringLiteral("istanbul")},
        {QStringLiteral("MiXeD 42 Ünï"), QStringLiteral("MIXED 42 ÜNÏ"), QStringLiteral("mixed 42 ünï")},
        // Outside the Basic Multilingual Plane (Deseret).
        {QStringLiteral("𐐨"), QStringLiteral("𐐀"), QStringLiteral("𐐨")},
        {QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TextTransforms::uppercased(c.text), c.upper) << c.text.toStdString();
        EXPECT_EQ(TextTransforms::lowercased(c.text), c.lower) << c.text.toStdString();
    }
    // Reached even when a row fails, because EXPECT_EQ does not leave the test as ASSERT_EQ would;
    // later tests in this process would otherwise run under Turkish.
    QLocale::setDefault(previous);
}

TEST(TextTransformsTest, TrimDropsWhitespaceAndNewlinesAtTheEndsOnly) {
    const struct {
        QString text;
        QString trimmed;
    } cases[] = {
        {QStringLiteral("  two  words\t\n"), QStringLiteral("two  words")},
        {QStringLiteral("\r\n\v\fx\u0085"), QStringLiteral("x")},
        // Unicode separators: no-break space, ideographic space, line and paragraph separators.
        {QStringLiteral("\u00A0\u3000a b\u2028\u2029"), QStringLiteral("a b")},
        // Not separators: zero-width space and byte order mark stay.
        {QStringLiteral("\u200Bx\uFEFF"), QStringLiteral("\u200Bx\uFEFF")},
        {QStringLiteral(" \t\n "), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextTransforms::trimmed(c.text), c.trimmed) << c.text.toStdString();
}

TEST(TextTransformsTest, RgbStringReadsTheLow24BitsOfAHexNumber) {
    // Expected where no hex digit stands at the start of the number. "0xZZ" is no such case: its
    // leading 0 already counts as a number and gives black.
    const std::optional<QString> none;
    const struct {
        QString hex;
        // Red is bits 16 to 23, green 8 to 15 and blue 0 to 7: "#FFF" is 0x000FFF, hence 0, 15 and
        // 255.
        std::optional<QString> rgb;
    } cases[] = {
        {QStringLiteral("#FF8800"), QStringLiteral("rgb(255, 136, 0)")},
        {QStringLiteral(" #0a0B0c\n"), QStringLiteral("rgb(10, 11, 12)")},
        // Short forms are not expanded; of eight digits the last six count.
        {QStringLiteral("#FFF"), QStringLiteral("rgb(0, 15, 255)")},
        {QStringLiteral("#FF880080"), QStringLiteral("rgb(136, 0, 128)")},
        {QStringLiteral("0x00FF00"), QStringLiteral("rgb(0, 255, 0)")},
        {QStringLiteral("#0X0000ff"), QStringLiteral("rgb(0, 0, 255)")},
        {QStringLiteral("ff0000"), QStringLiteral("rgb(255, 0, 0)")},
        // Scanning stops at the first other character.
        {QStringLiteral("#12zz"), QStringLiteral("rgb(0, 0, 18)")},
        {QStringLiteral("0xZZ"), QStringLiteral("rgb(0, 0, 0)")},
        // Beyond 64 bits the value saturates to all ones.
        {QStringLiteral("#123456789abcdef0123"), QStringLiteral("rgb(255, 255, 255)")},
        {QStringLiteral("#GG0000"), none},
        {QStringLiteral("##FF0000"), none},
        {QStringLiteral("# FF0000"), none},
        {QStringLiteral("-FF"), none},
        {QStringLiteral("#"), none},
        {QString(), none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextTransforms::rgbString(c.hex), c.rgb) << c.hex.toStdString();
}

// Only the very first character decides: in " ff0000" it is a space, so the sign is put before
// that space.
TEST(TextTransformsTest, CssVariableAddsTheNumberSignOnlyWhenMissing) {
    EXPECT_EQ(TextTransforms::cssVariable(QStringLiteral("ff0000")), QStringLiteral("var(--color, #ff0000)"));
    EXPECT_EQ(TextTransforms::cssVariable(QStringLiteral("#ff0000")),
              QStringLiteral("var(--color, #ff0000)"));
    // The text as stored, not trimmed.
    EXPECT_EQ(TextTransforms::cssVariable(QStringLiteral(" ff0000")),
              QStringLiteral("var(--color, # ff0000)"));
}

} // namespace
