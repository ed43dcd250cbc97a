/*
 * Builds items in memory and checks what they derive from their content: kind, link address,
 * display size, stored byte count and digests. Most tests run a table of inputs through itemOf,
 * which fixes all but the type and the text, and then read one derived value. Setters and
 * appendText are followed by fresh reads, so that a derived value left behind by a change shows
 * up. One test goes through a file store to see that a digest is rolled back, saved and searchable
 * together with its text. The last one compares digests of large texts with a hash taken in one
 * go.
 */
#include "model/Item.h"
#include "model/ByteCount.h"
#include "model/CategoryDefinition.h"
#include "platform/settings/SettingsKeys.h"

#include "support/TestStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ItemPtr itemOf(const QString &contentType, std::optional<QString> text) {
    // Fields not named here keep their defaults, so an item from this helper has no image, note or
    // stored size text unless a test sets one.
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = contentType,
                         .textContent = text,
                         .timestamp = testTime(0)});
}

TEST(ItemTest, TextualTypesIgnoreLetterCase) {
    // The text is the same "x" throughout, so the type alone decides; an empty type counts as not
    // textual.
    const std::pair<const char *, bool> cases[] = {
        {"text", true}, {"link", true},   {"code", true},  {"color", true},  {"Text", true},
        {"LINK", true}, {"image", false}, {"file", false}, {"Image", false}, {"", false},
    };
    for (const auto &[type, textual] : cases)
        EXPECT_EQ(itemOf(QString::fromLatin1(type), QStringLiteral("x"))->isTextual(), textual) << type;
}

// The six kinds keep the stored texts, titles and settings that stored items, exported files and
// settings files carry.
TEST(ItemTest, ContentKindsKeepTheirStoredTextsTitlesAndSettings) {
    struct Case {
        StorageContentType type;
        const char *raw;
        const char *title;
        const char *singular;
        bool textual;
        const char *captureKey;
        const char *retentionKey;
    };
    // The rows stand in the order allCases() must return, because the loop collects their types
    // into the list compared at the end. A new kind therefore needs its row at the matching place,
    // not just anywhere.
    const Case cases[] = {
        {StorageContentType::text, "text", "Text", "Text", true, "captureTextItems", "textRetentionValue"},
        {StorageContentType::link, "link", "Links", "Link", true, "captureLinkItems", "linkRetentionValue"},
        {StorageContentType::code, "code", "Code", "Code", true, "captureCodeItems", "codeRetentionValue"},
        {StorageContentType::image, "image", "Images", "Image", false, "captureImageItems",
         "imageRetentionValue"},
        {StorageContentType::file, "file", "Files", "File", false, "captureFileItems", "fileRetentionValue"},
        {StorageContentType::color, "color", "Colors", "Color", true, "captureColorItems",
         "colorRetentionValue"},
    };
    QList<StorageContentType> order;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        order << c.type;
        EXPECT_EQ(StorageContentTypes::rawValue(c.type), QLatin1String(c.raw));
        EXPECT_EQ(StorageContentTypes::title(c.type), QLatin1String(c.title));
        EXPECT_EQ(StorageContentTypes::singularTitle(c.type), QLatin1String(c.singular));
        EXPECT_EQ(StorageContentTypes::isTextual(c.type), c.textual);
        EXPECT_EQ(StorageContentTypes::captureKey(c.type).name(), QLatin1String(c.captureKey));
        EXPECT_EQ(StorageContentTypes::retentionKey(c.type).name(), QLatin1String(c.retentionKey));
    }
    EXPECT_EQ(StorageContentTypes::allCases(), order);
}

// Some readers compare the stored type exactly, others in any letter case.
TEST(ItemTest, ContentKindReadExactlyOrInAnyCase) {
    struct Case {
        const char *stored;
        std::optional<StorageContentType> exact;
        std::optional<StorageContentType> anyCase;
    };
    // "links" matches neither way: ignoring letter case does not make the plural title a stored
    // type.
    const Case cases[] = {
        {"image", StorageContentType::image, StorageContentType::image},
        {"Image", std::nullopt, StorageContentType::image},
        {"COLOR", std::nullopt, StorageContentType::color},
        {"links", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const ItemPtr item = itemOf(QString::fromLatin1(c.stored), std::nullopt);
        EXPECT_EQ(item->exactContentType(), c.exact);
        EXPECT_EQ(item->contentTypeInAnyCase(), c.anyCase);
    }
}

TEST(ItemTest, LinkURLOnlyForHttpAddressesOfLinkItems) {
    struct Case {
        const char *type;
        std::optional<QString> text;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {"link", QStringLiteral("  https://example.com/a?b=1 \n"),
         QStringLiteral("https://example.com/a?b=1")},
        {"Link", QStringLiteral("http://example.com"), QStringLiteral("http://example.com")},
        {"link", QStringLiteral("HTTPS://Example.com"), QStringLiteral("https://example.com")},
        {"link", QStringLiteral("ftp://example.com/file"), std::nullopt},
        {"link", QStringLiteral("https://"), std::nullopt},
        {"link", QStringLiteral("https:///path"), std::nullopt},
        {"link", QStringLiteral("not an address"), std::nullopt},
        {"link", std::nullopt, std::nullopt},
        {"text", QStringLiteral("https://example.com"), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto url = itemOf(QString::fromLatin1(c.type), c.text)->linkURL();
        // Has to be an ASSERT: once both sides agree on having a value, the expected address can
        // be dereferenced below without a check of its own.
        ASSERT_EQ(url.has_value(), c.url.has_value())
            << c.text.value_or(QStringLiteral("<none>")).toStdString();
        if (url) {
            EXPECT_EQ(url->toString(), *c.url);
        }
    }
}

TEST(ItemTest, AppendTextJoinsTrimmedTextsWithTwoLineFeeds) {
    struct Case {
        std::optional<QString> existing;
        QString argument;
        QString expected;
    };
    // Existing text that is missing or blank is replaced without a separator. Otherwise both sides
    // are trimmed and joined, and a blank argument still adds the two line feeds: "first" and "
    // " give "first\n\n".
    const Case cases[] = {
        {std::nullopt, QStringLiteral("  added \n"), QStringLiteral("added")},
        {QStringLiteral("  \n "), QStringLiteral("added"), QStringLiteral("added")},
        {QStringLiteral("first"), QStringLiteral("  second  "), QStringLiteral("first\n\nsecond")},
        {QStringLiteral(" first \n"), QStringLiteral("second"), QStringLiteral("first\n\nsecond")},
        {QStringLiteral("first"), QStringLiteral("   "), QStringLiteral("first\n\n")},
    };
    for (const Case &c : cases) {
        ItemPtr item = itemOf(QStringLiteral("text"), c.existing);
        // A wrong size is planted first, so the check below passes only if appendText replaces it.
        // For "first\n\nsecond" the new one is the format of 5 + 2 + 6 = 13 bytes.
        item->setFileSize(QStringLiteral("stale size"));
        // The new timestamp comes from the real clock, so it can only be pinned between a reading
        // before the call and one after it.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        item->appendText(c.argument);
        const QDateTime after = QDateTime::currentDateTimeUtc();

        EXPECT_EQ(item->textContent(), c.expected);
        EXPECT_EQ(item->fileSize(), formattedByteCount(c.expected.toUtf8().size()));
        EXPECT_GE(item->timestamp(), before);
        EXPECT_LE(item->timestamp(), after);
        // No refresh is called here: appendText has to bring the stored count up to date itself,
        // unlike the plain setters in the next test, which are followed by an explicit refresh.
        EXPECT_EQ(item->storedDataByteCount(), c.expected.toUtf8().size());
    }
}

TEST(ItemTest, StoredByteCountSumsUtf8BytesOfTextsAndBytesOfImages) {
    // One UTF-16 unit but two UTF-8 bytes, so counting QString's size would give 1. The emoji
    // below takes two units and four bytes.
    ItemPtr item = itemOf(QStringLiteral("text"), QString::fromUtf8("é")); // two bytes
    EXPECT_EQ(item->storedDataByteCount(), 2);

    item->setTextContent(QString::fromUtf8("😀")); // four bytes
    item->refreshStoredDataByteCount();
    EXPECT_EQ(item->storedDataByteCount(), 4);

    // An image item without image data: its four-letter note is the only thing left to count.
    ItemPtr noteOnly = itemOf(QStringLiteral("image"), std::nullopt);
    noteOnly->setNote(QStringLiteral("note"));
    noteOnly->refreshStoredDataByteCount();
    EXPECT_EQ(noteOnly->storedDataByteCount(), 4);

    ItemPtr everything = Item::create({.id = QUuid::createUuid(),
                                       .contentType = QStringLiteral("image"),
                                       .textContent = QStringLiteral("abc"),
                                       .imageData = QByteArray(100, 'i'),
                                       .timestamp = testTime(0),
                                       .note = QStringLiteral("no"),
                                       .extractedText = QStringLiteral("ocr"),
                                       .socialPreviewImageData = QByteArray(10, 's'),
                                       .previewImageData = QByteArray(20, 'p')});
    // Text, image, note, extracted text, social preview and preview add up to 138. The parts
    // differ enough that leaving out a single one changes the sum.
    EXPECT_EQ(everything->storedDataByteCount(), 3 + 100 + 2 + 3 + 10 + 20);
}

TEST(ItemTest, NewItemsHaveNoCollectionsAndNoDeletionDate) {
    // The count is right straight after create(), without a refresh: five ASCII letters, five
    // bytes.
    ItemPtr item = itemOf(QStringLiteral("text"), QStringLiteral("hello"));
    EXPECT_TRUE(item->categories().isEmpty());
    EXPECT_FALSE(item->deletedAt().has_value());
    EXPECT_FALSE(item->isPinned());
    EXPECT_EQ(item->storedDataByteCount(), 5);
}

TEST(ItemTest, DisplaySizeTakesTheFirstRuleThatApplies) {
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("data.bin"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2500, 'x'));
    // Closing flushes the 2500 bytes to disk; until then the file's size could still read as less.
    file.close();
    const QString missing = folder.filePath(QStringLiteral("gone.bin"));

    ItemPtr withSizeText = itemOf(QStringLiteral("text"), QStringLiteral("abc"));
    // The stored size text wins over the three bytes of "abc", even though it does not fit them.
    withSizeText->setFileSize(QStringLiteral("12 KB"));
    EXPECT_EQ(withSizeText->displaySize(), QStringLiteral("12 KB"));

    ItemPtr emptySizeText = itemOf(QStringLiteral("text"), QStringLiteral("abc"));
    // The size is now present but empty, which counts as no size, and the text's own length is
    // used.
    emptySizeText->setFileSize(QString());
    EXPECT_EQ(emptySizeText->displaySize(), QStringLiteral("3 bytes"));

    // For a file item the text is a path. While the file exists its size on disk counts, here 2500
    // bytes shown as "2 KB", and the type may be in any letter case. When the file is gone, the
    // byte length of the path itself is shown instead.
    EXPECT_EQ(itemOf(QStringLiteral("File"), existing)->displaySize(), QStringLiteral("2 KB"));
    EXPECT_EQ(itemOf(QStringLiteral("file"), missing)->displaySize(),
              formattedByteCount(missing.toUtf8().size()));

    ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                  .contentType = QStringLiteral("image"),
                                  .imageData = QByteArray(1'500'000, 'i'),
                                  .timestamp = testTime(0)});
    // Units are decimal: 1,500,000 / 1,000,000 = 1.5. With steps of 1024 the same image would come
    // to about 1.4.
    EXPECT_EQ(image->displaySize(), QStringLiteral("1.5 MB"));

    // No content at all and a text that is present but empty are worded differently: "0 bytes" for
    // the first, "Zero KB" for the second.
    EXPECT_EQ(itemOf(QStringLiteral("image"), std::nullopt)->displaySize(), QStringLiteral("0 bytes"));
    EXPECT_EQ(itemOf(QStringLiteral("text"), QString())->displaySize(), QStringLiteral("Zero KB"));
}

TEST(ItemTest, DigestsFollowTheTrimmedTextAndTheImageBytes) {
    ItemPtr item = itemOf(QStringLiteral("text"), QStringLiteral("  hello \n"));
    // The static function trims its argument too, so a caller can look up a text as it was copied.
    // Letter case is kept, hence the different digests for "hello" and "Hello".
    EXPECT_EQ(item->textDigest(), Item::textDigest(QStringLiteral("hello")));
    EXPECT_EQ(Item::textDigest(QStringLiteral("hello")), Item::textDigest(QStringLiteral("\thello  ")));
    EXPECT_NE(Item::textDigest(QStringLiteral("hello")), Item::textDigest(QStringLiteral("Hello")));
    EXPECT_FALSE(item->imageDigest().has_value());

    // Each setter has to renew its digest at once, and setting no value has to clear it; a digest
    // left behind would match the item to content it no longer has.
    item->setTextContent(QStringLiteral("other"));
    EXPECT_EQ(item->textDigest(), Item::textDigest(QStringLiteral("other")));
    item->setTextContent(std::nullopt);
    EXPECT_FALSE(item->textDigest().has_value());

    // Same length, different bytes: different digests.
    item->setImageData(QByteArray(64, 'a'));
    // Taken as a copy before the image changes, since the second digest replaces it on the item.
    const std::optional<QString> first = item->imageDigest();
    item->setImageData(QByteArray(64, 'b'));
    ASSERT_TRUE(first && item->imageDigest());
    EXPECT_NE(*first, *item->imageDigest());
    item->setImageData(std::nullopt);
    EXPECT_FALSE(item->imageDigest().has_value());
}

TEST(ItemTest, DigestsAreStoredAndRolledBackWithTheirValues) {
    // A file store, because the second half reopens it and must find the digest among the saved
    // data.
    TestStore store(TestStore::Kind::File);
    ItemPtr item = itemOf(QStringLiteral("text"), QStringLiteral("kept"));
    store.context().insert(item);
    // save() returns an error if it fails, so a false result means the item was written.
    ASSERT_FALSE(store.context().save());

    item->setTextContent(QStringLiteral("changed"));
    store.context().rollback();
    // The rollback must bring back the text and its digest as a pair. If only the text returned,
    // the item would be found under "changed".
    EXPECT_EQ(item->textDigest(), Item::textDigest(QStringLiteral("kept")));

    store.reopen();
    // The search compares digests and not texts, so " kept " finds the item saved as "kept".
    auto found = store.context().fetch(FetchDescriptor<Item>(
        Predicate::equal(Item::TextDigest, Item::textDigest(QStringLiteral(" kept ")))));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first()->textContent(), QStringLiteral("kept"));
}

TEST(CategoryDefinitionTest, CreatesWithAFreshIdAndStoresTextsUnchanged) {
    // Neither the blanks around the name nor a colour that is no hex value is corrected or refused
    // by create().
    CategoryDefinitionPtr a =
        CategoryDefinition::create(QStringLiteral("  Work "), QStringLiteral("nothex"), false);
    CategoryDefinitionPtr b =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#FF0000"), true);
    EXPECT_NE(a->id(), b->id());
    EXPECT_FALSE(a->id().isNull());
    EXPECT_EQ(a->name(), QStringLiteral("  Work "));
    EXPECT_EQ(a->colorHex(), QStringLiteral("nothex"));
    EXPECT_TRUE(b->isDefault());
    EXPECT_TRUE(a->items().isEmpty());
}

} // namespace

// A large text is digested a piece at a time: the digest must still be that of the whole trimmed
// text's UTF-8, also where a character outside the Basic Multilingual Plane or a lone surrogate
// falls on the border between two pieces.
TEST(ItemTest, TheDigestOfALargeTextIsThatOfItsWholeUtf8) {
    // The yardstick: trim, convert and hash the whole text at once, with no borders that could go
    // wrong.
    const auto wholeDigest = [](const QString &text) {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    // Split between its two units, this character would be converted as two broken halves, not as
    // its four UTF-8 bytes, and the digest would differ.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QChar loneHigh(char16_t(0xD83D));
    const qsizetype piece = 64 * 1024;
    // With pieces of 65,536 units, the first text has the pair at 65,535 and 65,536, astride the
    // border. In the second, one pair ends exactly at the border and the next begins there. The
    // third and fourth put a lone high surrogate on the last unit of the piece, once with a letter
    // after it and once at the end of the text. The last runs over three borders in two-byte
    // characters, with blanks in front that shift where the trimmed text starts.
    const QList<QString> texts{
        QString(piece - 1, QLatin1Char('a')) + pair + QStringLiteral("b"),
        QString(piece - 2, QLatin1Char('a')) + pair + pair + QStringLiteral("b"),
        QString(piece - 1, QLatin1Char('a')) + loneHigh + QStringLiteral("b"),
        QString(piece - 1, QLatin1Char('a')) + loneHigh,
        QStringLiteral("  ") + QString(3 * piece + 5, QChar(char16_t(0x00E9))) + QStringLiteral(" \n"),
    };
    for (const QString &text : texts)
        EXPECT_EQ(Item::textDigest(text), wholeDigest(text)) << text.size();
}
