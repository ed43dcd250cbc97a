/*
 * Feeds small JSON lists to the export reader from memory and checks the records that come out.
 * Most cases go through readOne, which expects at most one record and also checks how the reader
 * ended. The test of known ids uses the reader directly, because it needs two records and a test
 * function set before the first one is read.
 */
#include "settings/ExportFileReader.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// QBuffer works on an array it can change, so the JSON is copied first; the copy outlives the
// buffer and the reader that use it.
std::optional<ExportedClipboardItem> readOne(const QByteArray &json, QString *error = nullptr) {
    QByteArray bytes = json;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ExportFileReader reader(buffer);
    std::optional<ExportedClipboardItem> record = reader.next();
    // The second call has two uses: it catches an extra record, and it takes the reader past the
    // closing bracket, without which atEnd() could not be expected below.
    if (record && reader.next())
        ADD_FAILURE() << "more than one record";
    if (error)
        *error = reader.error().value_or(QString());
    // Exactly one of the two must hold: the reader has reached the end, or it has an error.
    EXPECT_EQ(reader.atEnd(), !reader.error().has_value());
    return record;
}

TEST(ExportFileReaderTest, ReadsWhatOtherWritersMayWriteTheSameWay) {
    // The moment expected in every case. The one with an offset gives the same: 11:35 at +02:30 is
    // 09:05 in UTC.
    const QDateTime nine = QDateTime(QDate(2025, 1, 31), QTime(9, 5), Qt::UTC);
    const struct {
        const char *name;
        QByteArray json;
        QDateTime timestamp;
        // nullopt means that the field is absent, which a JSON null and a missing key both give.
        // For the image it also stands for Base64 that is not accepted: the record is still
        // returned, just without a picture.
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
         "\"textContent\": \"a\\/b \\u00e9 \\ud83d\\ude00\", \"imageDataBase64\": \"AP8\\/\" } ]",
         nine, QStringLiteral("a/b é 😀"), QByteArray::fromHex("00ff3f")},
        {"a key given twice keeps the last value",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"text\",\"textContent\":\"old\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"textContent\":\"new\"}]",
         nine, QStringLiteral("new"), std::nullopt},
        {"keys differing in case are other keys",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"text\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"TextContent\":\"ignored\"}]",
         nine, std::nullopt, std::nullopt},
        {"a later null replaces an earlier image",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\",\"imageDataBase64\":"
         "\"AP8\\/\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"imageDataBase64\":null}]",
         nine, std::nullopt, std::nullopt},
        {"a filler inside the value is no image",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"imageDataBase64\":\"AA==AP8\\/\"}]",
         nine, std::nullopt, std::nullopt},
        {"Base64 without its padding is no image",
         "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\","
         "\"timestamp\":\"2025-01-31T09:05:00Z\",\"imageDataBase64\":\"AP8\"}]",
         nine, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto record = readOne(c.json, &error);
        // The assertion ends the whole test at the first case without a record, because the lines
        // below dereference it. The trace above names that case.
        ASSERT_TRUE(record) << error.toStdString();
        EXPECT_EQ(record->timestamp, c.timestamp);
        EXPECT_EQ(record->textContent, c.text);
        EXPECT_EQ(record->imageData, c.image);
        // No case sets a pin or a note to a real value. The one that gives null for both must read
        // like those that leave them out.
        EXPECT_FALSE(record->isPinned);
        EXPECT_FALSE(record->note);
    }
}

// Both records carry the same image data, so the difference in the results can come only from the
// id test.
TEST(ExportFileReaderTest, ImagesOfKnownRecordsAreNotDecoded) {
    QByteArray bytes = "[{\"id\":\"A0000000-0000-4000-8000-0000000000AA\",\"contentType\":\"image\","
                       "\"timestamp\":\"2025-01-31T09:05:00Z\",\"imageDataBase64\":\"AP8\\/\"},"
                       "{\"id\":\"B0000000-0000-4000-8000-0000000000BB\",\"contentType\":\"image\","
                       "\"timestamp\":\"2025-01-31T09:05:00Z\",\"imageDataBase64\":\"AP8\\/\"}]";
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ExportFileReader reader(buffer);
    // QUuid::toString() writes lower case letters, so the search text is lower case although the
    // JSON has the id in capitals.
    reader.setKnownIdTest([](const QUuid &id) { return id.toString().contains(QLatin1String("a0000000")); });
    const auto known = reader.next();
    const auto unknown = reader.next();
    ASSERT_TRUE(known && unknown);
    // The known record is still returned, only without its image; the unknown one has its bytes
    // decoded.
    EXPECT_FALSE(known->imageData);
    EXPECT_EQ(unknown->imageData, QByteArray::fromHex("00ff3f"));
}

TEST(ExportFileReaderTest, AnEmptyListHasNoRecords) {
    // The second list has spaces and line breaks inside and after the brackets, which must not
    // count as content or as an error.
    for (const QByteArray &json : {QByteArray("[]"), QByteArray(" [ \n ] \n")}) {
        QString error;
        // A missing record alone could also mean a failed read, so the error text is checked as
        // well.
        EXPECT_FALSE(readOne(json, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

} // namespace
