/*
 * Feeds small JSON exports from memory to ExportFileReader and checks which records come out, what
 * is dropped from them and which error ends the reading. A reader is used in a fixed order: open
 * the buffer, set the options, call next until it gives nothing, then ask error or atEnd why it
 * stopped. Several tests are tables of cases run through one loop, and where there are two ways of
 * reading, by skipping values or decoding later, the same file goes through both and the results
 * must agree.
 */
#include "transfer/ExportFileReader.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Reads a file that should hold at most one record. An error is returned through the pointer as
// text, empty when there was none.
std::optional<ExportedClipboardItem> readOne(const QByteArray &json, QString *error = nullptr) {
    // QBuffer works on an array it does not own and takes a non-const pointer, so the parameter is
    // copied into a local that outlives the buffer.
    QByteArray bytes = json;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ExportFileReader reader(buffer);
    std::optional<ExportedClipboardItem> record = reader.next();
    // After a record, the second call is also what takes the reader past the closing bracket. For
    // an empty list the first call has already got there.
    if (record && reader.next())
        ADD_FAILURE() << "more than one record";
    if (error)
        *error = reader.error().value_or(QString());
    // Reading stops either at the end of the file or with an error, so exactly one of the two must
    // hold.
    EXPECT_EQ(reader.atEnd(), !reader.error().has_value());
    return record;
}

TEST(ExportFileReaderTest, ReadsWhatOtherWritersMayWriteTheSameWay) {
    // The expected time in every case, 09:05 UTC. The case with an offset writes it as 11:35 at
    // +02:30, which is the same moment.
    const QDateTime nine = QDateTime(QDate(2025, 1, 31), QTime(9, 5), Qt::UTC);
    // Where text or image is nullopt the record must still be read, just without that value, so a
    // malformed image does not make the file unreadable. In the good image value the JSON escape
    // \/ stands for a slash, and AP8/ decodes to the bytes 00 ff 3f.
    const struct {
        const char *name;
        QByteArray json;
        QDateTime timestamp;
        std::optional<QString> text;
        std::optional<QByteArray> image;
    } cases[] = {
        {"compact, with a byte-order mark",
         "\xef\xbb\xbf[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"text\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"textContent\":\"x\"}]",
         nine, QStringLiteral("x"), std::nullopt},
        {"an offset instead of Z",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"text\","
         "\"timestamp\":\"2025-01-31T11:35:00+02:30\"}]",
         nine, std::nullopt, std::nullopt},
        {"nulls for absent values, escapes and a surrogate pair",
         "[ { \"id\" : \"A0000000-0000-4000-8000-0000000000AA\" , \"contentType\" : \"text\" ,\n"
         "\"timestamp\" : \"2025-01-31T09:05:00Z\", \"note\": null, \"isPinned\": null,\n"
         "\"textContent\": \"a\\/b \\u00e9 \\ud83d\\ude00\", \"previewImageDataBase64\": \"AP8\\/\" } ]",
         nine, QStringLiteral("a/b é 😀"), QByteArray::fromHex("00ff3f")},
        {"an id in lower case",
         "[{\"id\":\"a0000000-0000-4000-8000-0000000000aa\",\"contentType\":\"Text\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\"}]",
         nine, std::nullopt, std::nullopt},
        {"keys differing in case are other keys",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"text\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"TextContent\":\"ignored\"}]",
         nine, std::nullopt, std::nullopt},
        {"a filler inside the value is no image",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"previewImageDataBase64\":\"AA==AP8\\/\"}]",
         nine, std::nullopt, std::nullopt},
        {"Base64 without its padding is no image",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"previewImageDataBase64\":\"AP8\"}]",
         nine, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto record = readOne(c.json, &error);
        // The record is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(record) << error.toStdString();
        EXPECT_EQ(record->timestamp, c.timestamp);
        EXPECT_EQ(record->textContent, c.text);
        EXPECT_EQ(record->previewImageData, c.image);
        // A null and an absent key must come out alike: not pinned, and no note.
        EXPECT_FALSE(record->isPinned);
        EXPECT_FALSE(record->note);
    }
}

// Reads every record of the file; the ids starting "A" count as known.
QList<ExportedClipboardItem> readAll(QByteArray bytes, bool withKnownIds, QString *error) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ExportFileReader reader(buffer);
    // QUuid::toString writes lower-case digits in braces, so an id that begins with A in the file
    // is matched by "{a".
    if (withKnownIds)
        reader.setKnownIdTest([](const QUuid &id) { return id.toString().startsWith(QLatin1String("{a")); });
    // Records read before an error are returned along with it.
    QList<ExportedClipboardItem> records;
    while (auto record = reader.next())
        records << *record;
    *error = reader.error().value_or(QString());
    return records;
}

TEST(ExportFileReaderTest, KnownRecordsAreCheckedButNotDecoded) {
    // The id stands before the values each case adds, so the reader can already tell that the
    // record is known when it meets them. The closing brace is left off for those values to
    // follow.
    const QByteArray known = "{\"contentType\":\"image\",\"id\":\"A0000000-0000-4000-8000-0000000000AA\","
                             "\"timestamp\":\"2025-01-31T09:05:00Z\"";
    const QByteArray next = "{\"id\":\"B0000000-0000-4000-8000-0000000000BB\",\"contentType\":\"image\","
                            "\"timestamp\":\"2025-01-31T09:05:00Z\",\"previewImageDataBase64\":\"AP8\\/\"}";
    // Long enough to cross the reader's chunks, with escapes and characters of every length.
    const QByteArray longImage = QByteArray("AP8\\/").repeated(80'000);
    // One round is 36 bytes and has characters of one, two, three and four bytes as well as
    // escapes, so the whole text is 360,000 bytes.
    const QByteArray longText =
        QByteArray("x \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \\\" \\u00e9 \\ud83d\\ude00").repeated(10'000);
    const struct {
        const char *name;
        QByteArray values; // of the known record, after its id
        QString error;     // empty: read
    } cases[] = {
        {"long values",
         ",\"note\":\"" + longText + "\",\"previewImageDataBase64\":\"" + longImage +
             "\",\"textContent\":null",
         {}},
        {"text in an image value", ",\"imageDataBase64\":\"not \xc3\xa9 Base64\"", {}},
        {"an unknown escape", ",\"imageDataBase64\":\"AP8\\x\"", "The file is not valid JSON (line 1)."},
        {"a control character", ",\"textContent\":\"a\tb\"", "The file is not valid JSON (line 1)."},
        {"a lone low surrogate", ",\"note\":\"\\udc00\"", "The file is not valid JSON (line 1)."},
        {"a high surrogate alone", ",\"note\":\"\\ud83dx\"", "The file is not valid JSON (line 1)."},
        {"invalid UTF-8", ",\"textContent\":\"\xc3\x28\"", "The file is not valid UTF-8 text (line 1)."},
        {"invalid UTF-8 amid a long image value",
         ",\"imageDataBase64\":\"" + QByteArray("AAAA").repeated(20) + "\xc3\x28" +
             QByteArray("AAAA").repeated(20) + "\"",
         "The file is not valid UTF-8 text (line 1)."},
        {"a character broken by ASCII", ",\"sourceApp\":\"\xc3(\x80\"",
         "The file is not valid UTF-8 text (line 1)."},
        {"UTF-8 cut by the quote", ",\"sourceApp\":\"\xe2\x82\"",
         "The file is not valid UTF-8 text (line 1)."},
        {"an encoded surrogate", ",\"sourceApp\":\"\xed\xa0\x80\"",
         "The file is not valid UTF-8 text (line 1)."},
        {"a wrong type", ",\"note\":5", "Item 1 of the file has a value of the wrong type for \"note\"."},
        {"the end inside a value", ",\"imageDataBase64\":\"AP8", "The file ends in the middle of item 1."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case that ends inside a value is recognised by its last characters, AP8 without a
        // closing quote. Its file stops right there, with no brace, second record or bracket.
        const bool complete = !c.values.endsWith("AP8");
        const QByteArray file =
            complete ? "[" + known + c.values + "}," + next + "]" : "[" + known + c.values;
        // Checked as strictly as when the values are read.
        QString read;
        QString skipped;
        // The same bytes are read twice, once with every value wanted and once with the first
        // record known. Skipping a value must not let through anything that reading it would
        // refuse.
        const auto all = readAll(file, false, &read);
        const auto some = readAll(file, true, &skipped);
        EXPECT_EQ(skipped, read);
        EXPECT_EQ(skipped, c.error);
        // Only the cases without an error have two records to compare.
        if (!c.error.isEmpty())
            continue;
        ASSERT_EQ(some.size(), 2);
        ASSERT_EQ(all.size(), 2);
        // The known record is still returned, but without its values.
        EXPECT_FALSE(some[0].note || some[0].previewImageData || some[0].sourceApp || some[0].textContent);
        // The other readable case has no note, and its image value is not Base64, so there is
        // nothing in it to expect even when everything is read.
        if (c.values.contains("note")) {
            EXPECT_TRUE(all[0].note && all[0].previewImageData);
        }
        // The record after the skipped one comes out whole, which shows that skipping ended at the
        // right byte.
        EXPECT_EQ(some[1].previewImageData, QByteArray::fromHex("00ff3f"));
        EXPECT_EQ(all[1].previewImageData, QByteArray::fromHex("00ff3f"));
    }
}

TEST(ExportFileReaderTest, ARecordNamingAKeyTwiceIsRefusedWhetherItsValuesAreReadOrDropped) {
    // The first id is known and the second is not. With the test set, textContent is dropped
    // before the second id turns up, and the record must be refused all the same.
    const QByteArray file = "[{\"contentType\":\"text\",\"id\":\"A0000000-0000-4000-8000-0000000000AA\","
                            "\"textContent\":\"dropped\",\"id\":\"B0000000-0000-4000-8000-0000000000BB\","
                            "\"timestamp\":\"2025-01-31T09:05:00Z\"}]";
    for (const bool withKnownIds : {true, false}) {
        QString error;
        EXPECT_TRUE(readAll(file, withKnownIds, &error).isEmpty());
        EXPECT_EQ(error, QStringLiteral("Item 1 of the file names \"id\" more than once."));
    }
}

TEST(ExportFileReaderTest, ARecordHoldingMoreThanTheLimitIsLeftOutWholeAndTheNextReadAsUsual) {
    // The limit applies to what a record's values hold together after decoding, not to their
    // length in the file.
    constexpr qint64 limit = 100;
    // Left without its closing brace, so that each case can add its values.
    const QByteArray head = "{\"id\":\"C0000000-0000-4000-8000-0000000000CC\",\"contentType\":\"text\","
                            "\"timestamp\":\"2025-01-31T09:05:00Z\"";
    const QByteArray next = "{\"id\":\"B0000000-0000-4000-8000-0000000000BB\",\"contentType\":\"text\","
                            "\"timestamp\":\"2025-01-31T09:05:00Z\",\"note\":\"next\"}";
    auto text = [](qsizetype bytes) { return QByteArray(bytes, 'x'); };
    // The sizes passed in are those of the decoded bytes. 99 bytes become 132 Base64 characters,
    // which is over 100 as text but within the limit once decoded.
    auto base64Of = [](qsizetype bytes) { return QByteArray(bytes, '\x7f').toBase64(); };
    // Worked sizes: 51 characters of two bytes make 102 and are over, while 50 escapes take 300
    // bytes in the file but stand for 100 and fit. Texts of 60 and 41 make 101. In the last case
    // 99 letters and the first byte of the broken character fill the limit exactly, so the error
    // shows only in byte 101.
    const struct {
        const char *name;
        QByteArray values;
        bool leftOut;
        const char *error = ""; // not empty: the file is unreadable
    } cases[] = {
        {"a text of just the limit", ",\"textContent\":\"" + text(limit) + "\"", false},
        {"a text one byte over", ",\"textContent\":\"" + text(limit + 1) + "\"", true},
        {"characters of two bytes over the limit",
         ",\"note\":\"" + QByteArray("\xc3\xa9").repeated(51) + "\"", true},
        {"escapes counted as what they stand for", ",\"note\":\"" + QByteArray("\\u00e9").repeated(50) + "\"",
         false},
        {"two texts together over", ",\"note\":\"" + text(60) + "\",\"sourceApp\":\"" + text(41) + "\"",
         true},
        {"an image decoding to more", ",\"previewImageDataBase64\":\"" + base64Of(limit + 1) + "\"", true},
        {"an image decoding to the limit", ",\"previewImageDataBase64\":\"" + base64Of(limit - 1) + "\"",
         false},
        {"collection names together over",
         ",\"categories\":[\"" + text(40) + "\",\"" + text(40) + "\",\"" + text(40) + "\"]", true},
        {"a value of another key, skipped unread", ",\"other\":[\"" + text(limit * 100) + "\"]", false},
        {"a key too long to name a value", ",\"" + text(limit * 100) + "\":\"" + text(limit * 100) + "\"",
         false},
        {"invalid UTF-8 after the limit", ",\"note\":\"" + text(limit * 2) + "\xc3\x28\"", false,
         "The file is not valid UTF-8 text (line 1)."},
        {"invalid UTF-8 cut by the limit", ",\"note\":\"" + text(limit - 1) + "\xc3\x28" + text(limit) + "\"",
         false, "The file is not valid UTF-8 text (line 1)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = "[" + head + c.values + "}," + next + "]";
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ExportFileReader reader(buffer);
        reader.setMaximumItemBytes(limit);
        const std::optional<ExportedClipboardItem> record = reader.next();
        // Invalid text counts for more than size: the file is reported as unreadable and no record
        // is returned, even where the limit was passed before the bad bytes.
        if (*c.error) {
            EXPECT_FALSE(record);
            EXPECT_EQ(reader.error().value_or(QString()), QString::fromUtf8(c.error));
            continue;
        }
        ASSERT_TRUE(record) << reader.error().value_or(QString()).toStdString();
        EXPECT_EQ(reader.leftOutTooLarge(), c.leftOut);
        // A record that is left out is still returned with its id, so the caller can tell which
        // one it was.
        EXPECT_EQ(record->id, QUuid(QStringLiteral("C0000000-0000-4000-8000-0000000000CC")));
        if (c.leftOut) {
            // Nothing of it is held, not even what came before the limit was met.
            EXPECT_FALSE(record->textContent || record->note || record->sourceApp ||
                         record->previewImageData);
            EXPECT_TRUE(record->categories.isEmpty());
        }
        // Reading goes on after a record that was too large, and the flag describes only the
        // latest record.
        const std::optional<ExportedClipboardItem> after = reader.next();
        ASSERT_TRUE(after) << reader.error().value_or(QString()).toStdString();
        EXPECT_FALSE(reader.leftOutTooLarge());
        EXPECT_EQ(after->note, QStringLiteral("next"));
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(ExportFileReaderTest, AKnownRecordIsADuplicateWhateverItsSize) {
    // The text is 1000 bytes against a limit of 100, so the record would be left out if it were
    // not known.
    QByteArray file = "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"text\","
                      "\"timestamp\":\"2025-01-31T09:05:00Z\",\"textContent\":\"" +
                      QByteArray(1000, 'x') + "\"}]";
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    ExportFileReader reader(buffer);
    reader.setMaximumItemBytes(100);
    // Every id counts as known, so the text is dropped and does not count towards the limit.
    reader.setKnownIdTest([](const QUuid &) { return true; });
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.leftOutTooLarge());
}

TEST(ExportFileReaderTest, AnItemsImageIsKeptOnlyWhenItIsAPicture) {
    const QByteArray picture =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    // Valid Base64 is not enough, as the 300 equal bytes show, and neither is a proper beginning,
    // as the first 12 bytes of the picture show. In both cases the record stays and only its image
    // goes.
    const struct {
        const char *name;
        QByteArray base64;
        bool kept;
    } cases[] = {
        {"a PNG picture", picture, true},
        {"Base64 of bytes that are no picture", QByteArray(300, '\x7f').toBase64(), false},
        {"a picture's header alone, cut short", QByteArray::fromBase64(picture).left(12).toBase64(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With false the reader is told not to decode images, and the call to decodeImages below
        // has to do it. Both routes must judge the same image alike.
        for (const bool decodedByReader : {true, false}) {
            QByteArray file = "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\","
                              "\"timestamp\":\"2025-01-31T09:05:00Z\",\"imageDataBase64\":\"" +
                              c.base64 + "\"}]";
            QBuffer buffer(&file);
            buffer.open(QIODevice::ReadOnly);
            ExportFileReader reader(buffer);
            reader.setDecodesImages(decodedByReader);
            std::optional<ExportedClipboardItem> record = reader.next();
            ASSERT_TRUE(record);
            // Called in both rounds, so after an image already decoded by the reader it must leave
            // the result as it is.
            record->decodeImages();
            EXPECT_EQ(record->imageData.has_value(), c.kept);
        }
    }
}

TEST(ExportFileReaderTest, AnEmptyListHasNoRecords) {
    // Whitespace, including line breaks, is allowed inside the brackets and after them.
    for (const QByteArray &json : {QByteArray("[]"), QByteArray(" [ \n ] \n")}) {
        QString error;
        // No record alone could also mean a failure, so the error text has to be empty too.
        EXPECT_FALSE(readOne(json, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

} // namespace
