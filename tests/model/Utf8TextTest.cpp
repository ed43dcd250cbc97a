#include "model/Utf8Text.h"
#include "model/CodePointText.h"
#include "model/Item.h"

#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Texts whose ends hold white space of every width in UTF-8, or characters that are not white
// space but take several bytes.
const QStringList utf8EdgeTexts{
    QStringLiteral("plain"),
    QStringLiteral("  padded \n"),
    QStringLiteral("\t\r\n"),
    QString(),
    QString::fromUtf8("\u00a0no-break spaces\u00a0"),
    QString::fromUtf8("\u3000ideographic\u2028"),
    QString::fromUtf8("\u2029\u0085 mixed \u202f\u205f"),
    QString::fromUtf8("\u00e9 letters at the ends \u00e9"),
    QString::fromUtf8("\U0001F600 outside the plane \U0001F600 "),
    QString::fromUtf8(" \u200b zero width is not space \u200b "),
};

// A text carried as its UTF-8 bytes is trimmed and digested as the same text decoded is.
TEST(Utf8TextTest, BytesAreTrimmedAndDigestedAsTheDecodedText) {
    for (const QString &text : utf8EdgeTexts) {
        const QByteArray bytes = text.toUtf8();
        ASSERT_TRUE(Utf8Text::decodesExactly(bytes)) << text.toStdString();
        EXPECT_EQ(Utf8Text::trimmed(bytes).toByteArray(), text.trimmed().toUtf8()) << text.toStdString();
        EXPECT_EQ(Item::utf8TextDigest(bytes), Item::textDigest(text)) << text.toStdString();
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
        EXPECT_EQ(Utf8Text::isAscii(bytes), ascii) << text.toStdString();
    }
}

// Bytes that would not come back unchanged from their decoded text never stand for it.
TEST(Utf8TextTest, OnlyBytesThatDecodeExactlyStandForTheirText) {
    struct Case {
        const char *name;
        QByteArray bytes;
        bool exact;
    };
    const QList<Case> cases{
        {"ascii", "words", true},
        {"two-byte letters", "\xc3\xa9t\xc3\xa9", true},
        {"byte order mark", "\xef\xbb\xbfwords", false},
        {"byte order mark later", "words\xef\xbb\xbf", true},
        {"stray continuation byte", "a\x80z", false},
        {"cut short", "a\xe2\x82", false},
        {"encoded surrogate", "\xed\xa0\x80", false},
        {"overlong slash", "\xc0\xaf", false},
        {"nul inside", QByteArray("a\0b", 3), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8Text::decodesExactly(c.bytes), c.exact) << c.name;
        if (c.exact) {
            EXPECT_EQ(QString::fromUtf8(c.bytes).toUtf8(), c.bytes) << c.name;
        }
    }
}

// An item given its text as UTF-8 holds and stores those bytes: the store gives back the same
// text, the digest finds it, and its byte counts are those of the bytes.
TEST(Utf8TextTest, AnItemStoresItsUtf8TextByteForByte) {
    TestStore store(TestStore::Kind::File);
    QList<QByteArray> stored;
    for (const QString &text : utf8EdgeTexts) {
        // Each text different once trimmed, so that its digest finds it alone.
        const QByteArray bytes =
            (text + QString::number(stored.size()) + QString(2000, QLatin1Char('x')) + text).toUtf8();
        Item::Values values{
            .id = QUuid::createUuid(), .contentType = QStringLiteral("text"), .timestamp = testTime(0)};
        values.textContentUtf8 = bytes;
        const ItemPtr item = Item::create(values);
        EXPECT_EQ(item->textContent(), QString::fromUtf8(bytes));
        EXPECT_EQ(item->textContentUtf8(), bytes);
        EXPECT_EQ(item->storedDataByteCount(), bytes.size());
        EXPECT_EQ(item->textDigest(), Item::textDigest(QString::fromUtf8(bytes)));
        store.context().insert(item);
        stored << bytes;
    }
    ASSERT_FALSE(store.context().save());

    store.reopen();
    for (const QByteArray &bytes : std::as_const(stored)) {
        auto found = store.context().fetch(FetchDescriptor<Item>(
            Predicate::equal(Item::TextDigest, Item::textDigest(QString::fromUtf8(bytes)))));
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1);
        EXPECT_EQ(found->first()->textContentUtf8(), bytes);
        EXPECT_EQ(found->first()->storedDataByteCount(), bytes.size());
    }
}

// An ASCII text read in place from its bytes answers every query as its UTF-16 form does.
TEST(Utf8TextTest, AsciiBytesReadInPlaceAnswerAsTheirUtf16Form) {
    const QString text = QStringLiteral(" let x = f(a_1);\r\n\tif (x) { return 42; }\n\x0b\x0c end_ 99 \n");
    const QByteArray bytes = text.toLatin1();
    const CodePointText inPlace{QLatin1StringView(bytes)};
    const CodePointText wide{QStringView(text)};
    ASSERT_EQ(inPlace.size(), wide.size());
    EXPECT_TRUE(inPlace.isAscii());
    for (qsizetype i = 0; i < wide.size(); ++i) {
        ASSERT_EQ(inPlace.at(i), wide.at(i));
        ASSERT_EQ(inPlace.isSpace(i), wide.isSpace(i));
        ASSERT_EQ(inPlace.isWord(i), wide.isWord(i));
        ASSERT_EQ(inPlace.isDigit(i), wide.isDigit(i));
        ASSERT_EQ(inPlace.isLineTerminator(i), wide.isLineTerminator(i));
        ASSERT_EQ(inPlace.nextLineTerminator(i, inPlace.size()), wide.nextLineTerminator(i, wide.size()));
        ASSERT_EQ(inPlace.text(i, wide.size()), wide.text(i, wide.size()));
    }
    const CodePointText empty{QLatin1StringView()};
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.nextLineTerminator(0, 0), 0);
}

} // namespace
