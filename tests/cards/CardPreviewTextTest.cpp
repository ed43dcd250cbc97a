/*
 * Checks how an item's text is shortened for the preview on a card, as a table of inputs and
 * expected results. Each row becomes a test of its own that passes the text to cardPreviewText and
 * compares the whole result. The rows cover trimming, folding of blank lines, the limit of six
 * lines and the limit of 2048 characters.
 */
#include "cards/CardPreviewText.h"

#include <gtest/gtest.h>

namespace {

struct PreviewCase {
    const char *name;
    // Absent and empty differ: nullopt shows "No Content", an empty string shows nothing.
    std::optional<QString> text;
    QString expected;
};

// Repeats whole pieces, so the count is in characters as the reader sees them, even where a piece
// takes several UTF-16 units.
QString repeated(const QString &piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

class CardPreviewTextTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(CardPreviewTextTest, ShowsTheExpectedText) {
    EXPECT_EQ(cardPreviewText(GetParam().text), GetParam().expected);
}

// Joins the character before it, so "e" followed by this mark is one character of two units.
const QString combiningAcute = QString(QChar(0x0301));

// Line feeds fold in pairs, so two leave one, and three or four leave two. Folding comes before
// the count: "1\n\n\n2\n3\n4\n5\n6" becomes "1\n\n2\n3\n4\n5", where the blank line is one of the
// six. Trimming also applies after the cut: 2047 letters and a space fill the 2048 characters, and
// then the space goes. The first field ends up in the test's name, so it must be unique and made
// of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Table, CardPreviewTextTest,
    ::testing::Values(
        PreviewCase{"Absent", std::nullopt, QStringLiteral("No Content")},
        PreviewCase{"Empty", QString(), QString()},
        PreviewCase{"OnlyWhiteSpace", QStringLiteral(" \n\t \r\n  "), QString()},
        PreviewCase{"LeadingBreaksAndSpaces", QStringLiteral("\n\n  Hello\nworld"),
                    QStringLiteral("Hello\nworld")},
        PreviewCase{"EightLinesShowSix", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"),
                    QStringLiteral("1\n2\n3\n4\n5\n6")},
        PreviewCase{"OneBlankLineFolded", QStringLiteral("First\n\nSecond"), QStringLiteral("First\nSecond")},
        PreviewCase{"ThreeLineFeedsLeaveOneBlankLine", QStringLiteral("First\n\n\nSecond"),
                    QStringLiteral("First\n\nSecond")},
        PreviewCase{"FourLineFeedsLeaveOneBlankLine", QStringLiteral("a\n\n\n\nb"), QStringLiteral("a\n\nb")},
        PreviewCase{"BlankLinesCountAfterFolding", QStringLiteral("1\n\n\n2\n3\n4\n5\n6"),
                    QStringLiteral("1\n\n2\n3\n4\n5")},
        PreviewCase{"TrailingWhiteSpaceTrimmed", QStringLiteral("Hello  \n\n"), QStringLiteral("Hello")},
        // A CR LF pair is one character and no split point: six such lines stay one piece.
        PreviewCase{"CrLfIsNoSplitPoint", QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8"),
                    QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8")},
        PreviewCase{"LeadingCrLfSkipped", QStringLiteral("\r\n\r\nText"), QStringLiteral("Text")},
        // A space carrying combining marks is white space as a whole and goes with its marks.
        PreviewCase{"LeadingSpaceWithCombiningMarkSkipped",
                    QStringLiteral(" ") + combiningAcute + QStringLiteral("x"), QStringLiteral("x")},
        // A lone combining mark at the start is a character of its own and is kept.
        PreviewCase{"LeadingLoneCombiningMarkKept", combiningAcute + QStringLiteral("abc"),
                    combiningAcute + QStringLiteral("abc")},
        PreviewCase{"ThreeThousandCharactersCut", repeated(QStringLiteral("a"), 3000),
                    repeated(QStringLiteral("a"), 2048)},
        PreviewCase{"CutTextTrimmed",
                    repeated(QStringLiteral("a"), 2047) + QStringLiteral(" ") +
                        repeated(QStringLiteral("b"), 900),
                    repeated(QStringLiteral("a"), 2047)},
        // Characters, not UTF-16 units: 2048 letters with an accent each are 4096 units.
        PreviewCase{"ClustersCountOnce", repeated(QStringLiteral("e") + combiningAcute, 2100),
                    repeated(QStringLiteral("e") + combiningAcute, 2048)},
        PreviewCase{"EmojiCountOnce", repeated(QString::fromUtf8("\xF0\x9F\x91\x8D"), 2050),
                    repeated(QString::fromUtf8("\xF0\x9F\x91\x8D"), 2048)}),
    [](const ::testing::TestParamInfo<PreviewCase> &info) { return std::string(info.param.name); });

} // namespace
