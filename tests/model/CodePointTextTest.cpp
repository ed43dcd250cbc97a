#include "model/CodePointText.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The code points of a text as the decoding reads them: a surrogate pair is one code point, a
// lone surrogate stays as it is.
std::vector<char32_t> codePointsOf(const QString &text) {
    std::vector<char32_t> codePoints;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            codePoints.push_back(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else {
            codePoints.push_back(c);
        }
    }
    return codePoints;
}

// A text read in place (no surrogate pair), or decoded because of one, must answer every query
// as the same code points decoded into an array do.
TEST(CodePointTextTest, TextsReadInPlaceAnswerAsDecodedOnes) {
    const char16_t characters[] = {u'a',   u'Z',   u'_',   u'7',   u' ',   u'\t',  u'\n',  u'\r',
                                   u'-',   u'(',   0x00A0, 0x0085, 0x2028, 0x00E9, 0x0663, 0x0301,
                                   0x200D, 0x3000, 0x24B6, 0xD800, 0xDC00, 0xFFFD, 0x0130, 0x212A};
    QRandomGenerator random(0x1F600);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int count = int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            text += QChar(characters[random.bounded(int(std::size(characters)))]);
        if (round % 4 == 0) // a pair: decoded into code points
            text.insert(qsizetype(random.bounded(int(text.size()) + 1)),
                        QString::fromUtf8("\xf0\x9f\x98\x80"));
        const CodePointText read(text);
        const CodePointText decoded(codePointsOf(text));
        ASSERT_EQ(read.size(), decoded.size());
        ASSERT_EQ(read.isAscii(), decoded.isAscii()) << text.toStdString();
        for (qsizetype i = 0; i < read.size(); ++i) {
            ASSERT_EQ(read.at(i), decoded.at(i));
            ASSERT_EQ(read.isSpace(i), decoded.isSpace(i));
            ASSERT_EQ(read.isWord(i), decoded.isWord(i));
            ASSERT_EQ(read.isDigit(i), decoded.isDigit(i));
            ASSERT_EQ(read.isLineTerminator(i), decoded.isLineTerminator(i));
            ASSERT_EQ(read.nextLineTerminator(i, read.size()), decoded.nextLineTerminator(i, decoded.size()));
        }
        const qsizetype begin = read.size() ? qsizetype(random.bounded(int(read.size()))) : 0;
        const qsizetype end = begin + qsizetype(random.bounded(int(read.size() - begin) + 1));
        ASSERT_EQ(read.text(begin, end), decoded.text(begin, end));
        const CodePointText upper = read.upperCased();
        const CodePointText decodedUpper = decoded.upperCased();
        ASSERT_EQ(upper.size(), decodedUpper.size());
        for (qsizetype i = 0; i < upper.size(); ++i)
            ASSERT_EQ(upper.at(i), decodedUpper.at(i));
    }
}

TEST(CodePointTextTest, ATextKeptByValueOutlivesItsSource) {
    CodePointText text(QStringLiteral("héllo wörld").toUpper());
    EXPECT_EQ(text.size(), 11);
    EXPECT_EQ(text.at(1), char32_t(0xC9));
    EXPECT_TRUE(text.isSpace(5));
    EXPECT_EQ(text.text(6, 11), QStringLiteral("WÖRLD"));
}

} // namespace
