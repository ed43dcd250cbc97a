#include "cards/SyntaxHighlightedCodePreview.h"
#include "support/TextColumns.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

using Role = SyntaxHighlightedCodePreview::Role;

// One letter per UTF-16 position: k keyword, n number, t type, s string, c comment, . none.
std::string roles(const QString &source) {
    std::string result(size_t(source.size()), '.');
    for (const auto &span : SyntaxHighlightedCodePreview::spans(source)) {
        const char letter = "kntsc"[int(span.role)];
        for (int i = span.start; i < span.start + span.length; ++i)
            result[size_t(i)] = letter;
    }
    return result;
}

TEST(SyntaxHighlightedCodePreviewTest, SamplesColourAsExpected) {
    struct Case {
        const char *source;
        const char *roles;
    };
    const Case cases[] = {
        {"let x = 42", "kkk.....nn"},
        // "None" is a keyword, but the later type pass covers every capitalised word.
        {"None Self", "tttt.tttt"},
        {"\"return\"", "ssssssss"},
        // Two slashes inside a string start a comment that beats the string.
        {"\"a // b\" c", "sssccccccc"},
        {"#include <stdio.h>", "cccccccccccccccccc"},
        {"#FF0000", "ccccccc"},
        {"#[derive(Debug)]", ".........ttttt.."},
        {"x2 2x", "....."},
        {"3.14", "nnnn"},
        {"1.2.3", "nnn.n"},
        {"a \"b\nc\" d", "..sssss.."},
        {"a \" b", "....."},
        {"don't 'x'", "...ssss.."},
        {"No Content", "tt.ttttttt"},
        {"", ""},
        {"x = \"a\\\"b\"", "....ssssss"},
        {"if y // note", "kk...ccccccc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(roles(QString::fromUtf8(c.source)), std::string(c.roles));
    }
}

TEST(SyntaxHighlightedCodePreviewTest, WordBoundariesAndDigitsFollowUnicode) {
    // A keyword glued to a non-ASCII letter is no whole word; Arabic-Indic digits are digits.
    EXPECT_EQ(roles(QStringLiteral("letä let")), std::string(".....kkk"));
    EXPECT_EQ(roles(QString::fromUtf8("\xD9\xA4\xD9\xA2")), std::string("nn"));
}

TEST(SyntaxHighlightedCodePreviewTest, PaletteFollowsTheScheme) {
    const QList<QColor> dark = SyntaxHighlightedCodePreview::palette(ColorScheme::dark);
    const QList<QColor> light = SyntaxHighlightedCodePreview::palette(ColorScheme::light);
    QStringList darkNames, lightNames;
    for (const QColor &c : dark)
        darkNames << c.name(QColor::HexRgb).toUpper();
    for (const QColor &c : light)
        lightNames << c.name(QColor::HexRgb).toUpper();
    EXPECT_EQ(darkNames, QStringList({"#C678DD", "#61AFEF", "#E5C07B", "#D19A66", "#7F848E"}));
    EXPECT_EQ(lightNames, QStringList({"#8E3D9B", "#1769AA", "#9A6700", "#A04413", "#6E7781"}));
    EXPECT_EQ(SyntaxHighlightedCodePreview::color(Role::comment, ColorScheme::dark), dark[4]);
    EXPECT_EQ(SyntaxHighlightedCodePreview::color(Role::number, ColorScheme::light), light[3]);

    const auto ranges =
        SyntaxHighlightedCodePreview::formatRanges(QStringLiteral("let x = 42"), ColorScheme::dark);
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges[0].format.foreground().color(), dark[0]);
    EXPECT_EQ(ranges[1].start, 8);
    EXPECT_EQ(ranges[1].format.foreground().color(), dark[3]);
}

TEST(SyntaxHighlightedCodePreviewTest, CodeLinesUpAtThirteenPixels) {
    // What matters is that columns line up in the face the card lays the text out in, whether or
    // not the face calls itself fixed-pitch (Noto Sans Mono does not).
    const QFont font = SyntaxHighlightedCodePreview::font();
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_LT(lineWidthSpread(font), 0.01) << QFontInfo(font).family().toStdString();
}

} // namespace
