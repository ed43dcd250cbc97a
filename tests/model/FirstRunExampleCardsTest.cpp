/*
 * Checks the example cards made for a first run: their types, source applications, times, texts
 * and byte counts. makeFirstRunExampleItems gets the current time from its caller, so a test can
 * pass a fixed moment and compare exact times. The separate set of source applications has to
 * cover the names on these cards and further names that no card carries.
 */
#include "model/FirstRunExampleCards.h"

#include <gtest/gtest.h>

namespace {

TEST(FirstRunExampleCardsTest, FourCardsNewestFirstOneSecondApart) {
    // Ends in half a second, so rounding the time to whole seconds would show in the comparisons
    // below.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'500, Qt::UTC);
    const QList<ItemPtr> cards = makeFirstRunExampleItems(now);
    // The loop below indexes four cards, so another count has to end the test here.
    ASSERT_EQ(cards.size(), 4);
    const struct {
        const char *type;
        const char *app;
    } expected[] = {
        {"text", "Text Editor"}, {"link", "Web Browser"}, {"color", "Color Picker"}, {"text", "Notes"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cards[i]->contentType(), QString::fromLatin1(expected[i].type));
        EXPECT_EQ(cards[i]->sourceApp(), QString::fromLatin1(expected[i].app));
        // Card 0 carries the given time and card 3 is three seconds older.
        EXPECT_EQ(cards[i]->timestamp(), now.addSecs(-i));
        EXPECT_FALSE(cards[i]->isPinned());
        EXPECT_TRUE(cards[i]->categories().isEmpty());
        EXPECT_FALSE(cards[i]->imageDataByteCount().has_value());
        EXPECT_FALSE(cards[i]->note().has_value());
        EXPECT_FALSE(cards[i]->fileSize().has_value());
        EXPECT_EQ(cards[i]->storedDataByteCount(), cards[i]->textContent()->toUtf8().size());
    }
    EXPECT_NE(cards[0]->id(), cards[1]->id());
}

TEST(FirstRunExampleCardsTest, TextsNameThisPlatformsKeysAndCountUtf8Bytes) {
    const QList<ItemPtr> cards = makeFirstRunExampleItems(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(
        *cards[0]->textContent(),
        QStringLiteral("Welcome to Kestrova\n\nHover over this card and press Ctrl+C to copy it. Then paste "
                       "anywhere with Ctrl+V.\n\nUse your Fast Paste shortcut to quickly find and reuse your "
                       "clipboard items."));
    // Two more bytes than the character count for each of "Ctrl+C" and "Ctrl+V" in place of a
    // three-byte key symbol and a letter.
    EXPECT_EQ(cards[0]->storedDataByteCount(), 181);
    EXPECT_EQ(cards[2]->storedDataByteCount(), 7);
    EXPECT_EQ(cards[3]->storedDataByteCount(), 162);
    // Six fewer than its 162 bytes: the text holds characters that take more than one byte in
    // UTF-8, so size() couldn't serve as the byte count.
    EXPECT_EQ(cards[3]->textContent()->size(), 156);
    // The link card is a secure address with a host that the item model accepts as a link.
    ASSERT_TRUE(cards[1]->linkURL().has_value());
    EXPECT_EQ(cards[1]->linkURL()->scheme(), QStringLiteral("https"));
    EXPECT_FALSE(cards[1]->linkURL()->host().isEmpty());
}

TEST(FirstRunExampleCardsTest, SourceAppsAreTheCardsApplicationsNowAndAsEarlierVersionsNamedThem) {
    // Sets are compared whole, so a missing name and an extra one both fail.
    EXPECT_EQ(firstRunExampleSourceApps(),
              (QSet<QString>{"Text Editor", "Web Browser", "Color Picker", "Notes", "TextEdit", "Safari",
                             "Digital Color Meter"}));
}

} // namespace
