#include "sync/CloudSyncEntry.h"
#include "sync/CloudSyncError.h"
#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncPayload.h"
#include "sync/CloudSyncRecordKey.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QUuid itemId = QUuid::fromString(u"6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab");
const QUuid collectionA = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
const QUuid collectionB = QUuid::fromString(u"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
const QUuid revisionId = QUuid::fromString(u"0e1d2c3b-4a59-4867-9564-738291a0b1c2");
const char *cardNumber = "4111 1111 1111 1111";

CloudSyncPayload textPayload() {
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::item;
    p.id = itemId;
    p.contentType = QStringLiteral("text");
    p.textContent = QStringLiteral("hello \"world\"\n\ttab \u00e9\u2603 \U0001F600 \x01");
    p.sourceApp = QStringLiteral("Editor");
    p.timestamp = CloudSyncDate(760000000.123456789);
    p.isPinned = false;
    p.categoryIDs = QList<QUuid>{collectionA, collectionB};
    return p;
}

CloudSyncPayload collectionPayload(const QString &name = QStringLiteral("Work"),
                                   std::optional<QString> color = QStringLiteral("#FF0000")) {
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::collection;
    p.id = collectionA;
    p.name = name;
    p.colorHex = std::move(color);
    p.isDefault = false;
    return p;
}

CloudSyncEntry entryOf(const CloudSyncPayload &payload, double modifiedAt = 760000001.5) {
    return CloudSyncEntry{payload.recordKey(), payload, CloudSyncDate(modifiedAt), revisionId};
}

QJsonObject objectOf(const QByteArray &json) {
    return QJsonDocument::fromJson(json).object();
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(CloudSyncRecordKeyTest, KeysCarryUpperCaseUuidTextAndStrictParsing) {
    EXPECT_EQ(CloudSyncRecordKey::itemKey(itemId),
              QStringLiteral("item-6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB"));
    EXPECT_EQ(collectionPayload().recordKey(),
              QStringLiteral("collection-11111111-2222-4333-8444-555555555555"));
    struct Case {
        const char *text;
        bool readable;
    };
    const Case cases[] = {
        {"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB", true},    {"6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab", true},
        {"{6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB}", false}, {"6F1C2D3E4A5B4C6D8E7F0123456789AB", false},
        {"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AG", false},   {"6F1C2D3E-4A5B-4C6D-8E7F_0123456789AB", false},
        {" 6F1C2D3E-4A5B-4C6D-8E7F-0123456789A", false},   {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CloudSyncRecordKey::parseUuidText(QString::fromLatin1(c.text)).has_value(), c.readable)
            << c.text;
}

TEST(CloudSyncJsonTest, PayloadAndEntryRoundTripExactlyAndLeaveAbsentFieldsOut) {
    const CloudSyncPayload payload = textPayload();
    const QByteArray json = payload.toJson();
    EXPECT_FALSE(json.contains("null"));
    EXPECT_FALSE(json.contains("\"note\""));
    EXPECT_FALSE(json.contains("\"name\""));
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_TRUE(json.contains("\"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB\""));
    // Any standard reader reads the same text back.
    EXPECT_EQ(objectOf(json).value(QStringLiteral("textContent")).toString(), *payload.textContent);
    const auto read = CloudSyncPayload::fromJson(objectOf(json));
    ASSERT_TRUE(read) << read.error().description().toStdString();
    EXPECT_EQ(*read, payload);

    const CloudSyncEntry marker{CloudSyncRecordKey::itemKey(itemId), std::nullopt, CloudSyncDate(1.0),
                                revisionId};
    EXPECT_FALSE(marker.toJson().contains("payload"));
    for (const CloudSyncEntry &entry : {entryOf(payload), entryOf(collectionPayload()), marker}) {
        const auto back = CloudSyncEntry::fromJson(entry.toJson());
        ASSERT_TRUE(back) << back.error().description().toStdString();
        EXPECT_EQ(*back, entry);
    }
}

TEST(CloudSyncJsonTest, DatesReadBackToTheLastBit) {
    const double dates[] = {0.1,
                            1.0 / 3.0,
                            760000000.123456789,
                            std::nextafter(760000000.0, 1e12),
                            -63113904000.0, // 1 January of the year 1
                            252423993599.999,
                            5e-324};
    for (double date : dates) {
        CloudSyncEntry entry = entryOf(textPayload(), date);
        entry.payload->timestamp = CloudSyncDate(date);
        const auto back = CloudSyncEntry::fromJson(entry.toJson());
        ASSERT_TRUE(back) << date;
        EXPECT_TRUE(sameBits(back->modifiedAt.secondsSinceReferenceDate(), date)) << date;
        EXPECT_TRUE(sameBits(back->payload->timestamp->secondsSinceReferenceDate(), date)) << date;
    }
    // A stored time in milliseconds survives the trip through a record and back into the store.
    const QDateTime stored = QDateTime::fromMSecsSinceEpoch(1'717'171'717'171, Qt::UTC);
    EXPECT_EQ(CloudSyncDate::fromDateTime(stored).toDateTime(), stored);
}

TEST(CloudSyncJsonTest, ReadingRules) {
    const QByteArray good = entryOf(textPayload()).toJson();
    const QString goodText = QString::fromUtf8(good);
    struct Case {
        const char *name;
        QString json;
        bool readable;
    };
    const auto replaced = [&goodText](const char *from, const char *to) {
        QString text = goodText;
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
        return text;
    };
    const auto withTimestamp = [&goodText](const QString &number) {
        QString text = goodText;
        text.replace(QRegularExpression(QStringLiteral("\"timestamp\":[-0-9.e+]+")),
                     QStringLiteral("\"timestamp\":") + number);
        return text;
    };
    const QString revision = QStringLiteral("\"revision\":\"0E1D2C3B-4A59-4867-9564-738291A0B1C2\"");
    const QString key = QStringLiteral("\"key\":\"item-6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB\"");
    const Case cases[] = {
        {"as written", goodText, true},
        {"note null", replaced("\"isPinned\"", "\"note\":null,\"isPinned\""), true},
        {"payload null", QStringLiteral("{%1,\"payload\":null,\"modifiedAt\":1,%2}").arg(key, revision),
         true},
        {"unknown members", replaced("\"kind\"", "\"extra\":[1,{}],\"kind\""), true},
        {"lower-case id",
         replaced("6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB\",\"contentType",
                  "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab\",\"contentType"),
         true},
        {"members in another order", QStringLiteral("{%2,\"modifiedAt\":1,%1}").arg(key, revision), true},
        {"id null", replaced("\"id\":\"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB\"", "\"id\":null"), false},
        {"id missing", replaced("\"id\":\"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB\",", ""), false},
        {"id in braces",
         replaced("\"id\":\"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB\"",
                  "\"id\":\"{6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB}\""),
         false},
        {"revision in braces",
         replaced("\"0E1D2C3B-4A59-4867-9564-738291A0B1C2\"", "\"{0E1D2C3B-4A59-4867-9564-738291A0B1C2}\""),
         false},
        {"category id in braces",
         replaced("\"11111111-", "\"{11111111-")
             .replace(QStringLiteral("555555555555\""), QStringLiteral("555555555555}\"")),
         false},
        {"kind missing", replaced("\"kind\":\"item\",", ""), false},
        {"kind other text", replaced("\"kind\":\"item\"", "\"kind\":\"note\""), false},
        {"kind capitalised", replaced("\"kind\":\"item\"", "\"kind\":\"Item\""), false},
        {"modifiedAt missing", QStringLiteral("{%1,%2}").arg(key, revision), false},
        {"modifiedAt null", QStringLiteral("{%1,\"modifiedAt\":null,%2}").arg(key, revision), false},
        {"modifiedAt text", QStringLiteral("{%1,\"modifiedAt\":\"1\",%2}").arg(key, revision), false},
        {"key missing", QStringLiteral("{\"modifiedAt\":1,%1}").arg(revision), false},
        {"revision missing", QStringLiteral("{%1,\"modifiedAt\":1}").arg(key), false},
        {"isPinned text", replaced("\"isPinned\":false", "\"isPinned\":\"false\""), false},
        {"text a number", replaced("\"sourceApp\":\"Editor\"", "\"sourceApp\":7"), false},
        {"payload a list", QStringLiteral("{%1,\"payload\":[],\"modifiedAt\":1,%2}").arg(key, revision),
         false},
        {"date beyond the year 9999", QStringLiteral("{%1,\"modifiedAt\":1e300,%2}").arg(key, revision),
         false},
        {"date before the year 1", QStringLiteral("{%1,\"modifiedAt\":-1e11,%2}").arg(key, revision), false},
        {"date too large for a double", QStringLiteral("{%1,\"modifiedAt\":1e400,%2}").arg(key, revision),
         false},
        {"timestamp beyond the year 9999", withTimestamp(QStringLiteral("3e11")), false},
        {"not JSON", QStringLiteral("{\"key\":"), false},
        {"not an object", QStringLiteral("[]"), false},
    };
    for (const Case &c : cases) {
        const auto read = CloudSyncEntry::fromJson(c.json.toUtf8());
        EXPECT_EQ(read.ok(), c.readable) << c.name << ": " << c.json.toStdString();
        if (!read.ok()) {
            EXPECT_TRUE(
                read.error().description().startsWith(QStringLiteral("The sync data couldn't be read: ")))
                << c.name;
        }
    }
    // The error names the member at fault and never quotes the text.
    const auto huge = CloudSyncEntry::fromJson(withTimestamp(QStringLiteral("3e11")).toUtf8());
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().description().contains(QStringLiteral("\"timestamp\"")))
        << huge.error().description().toStdString();
    EXPECT_FALSE(huge.error().description().contains(QStringLiteral("hello")));
}

TEST(CloudSyncJsonTest, JournalReadsWhatItWritesAndRefusesWhatBreaksTheRules) {
    CloudSyncJournal journal;
    journal.accountID = QStringLiteral("account-1");
    const CloudSyncEntry item = entryOf(textPayload());
    const CloudSyncEntry collection = entryOf(collectionPayload());
    journal.entries.insert(item.key, item);
    journal.entries.insert(collection.key, collection);
    const QByteArray json = journal.toJson();
    // Collections come first: the entries are written in key order.
    EXPECT_LT(json.indexOf("collection-"), json.indexOf("item-"));
    const auto back = CloudSyncJournal::fromJson(json);
    ASSERT_TRUE(back) << back.error().description().toStdString();
    EXPECT_EQ(*back, journal);
    EXPECT_EQ(back->toJson(), json);

    CloudSyncJournal fresh;
    EXPECT_EQ(fresh.toJson(), QByteArray("{\"version\":1,\"entries\":{}}"));
    struct Case {
        const char *json;
        bool readable;
        qint64 version;
    };
    const Case cases[] = {
        {"{\"version\":1,\"entries\":{}}", true, 1},
        {"{\"version\":2,\"entries\":{},\"accountID\":null}", true, 2},
        {"{\"entries\":{}}", false, 0},
        {"{\"version\":null,\"entries\":{}}", false, 0},
        {"{\"version\":1.5,\"entries\":{}}", false, 0},
        {"{\"version\":1}", false, 0},
        {"{\"version\":1,\"entries\":[]}", false, 0},
        {"{\"version\":1,\"entries\":{\"item-X\":7}}", false, 0},
    };
    for (const Case &c : cases) {
        const auto read = CloudSyncJournal::fromJson(QByteArray(c.json));
        EXPECT_EQ(read.ok(), c.readable) << c.json;
        if (read) {
            EXPECT_EQ(read->version, c.version);
        }
    }
    // An entry filed under another key than its own.
    QByteArray misfiled = json;
    misfiled.replace("\"collection-11111111-2222-4333-8444-555555555555\":{",
                     "\"collection-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\":{");
    EXPECT_FALSE(CloudSyncJournal::fromJson(misfiled).ok());
}

TEST(CloudSyncPayloadTest, EqualityComparesEveryFieldExactly) {
    const CloudSyncPayload base = textPayload();
    EXPECT_EQ(base, textPayload());
    struct Case {
        const char *name;
        std::function<void(CloudSyncPayload &)> change;
    };
    const Case cases[] = {
        {"isPinned absent versus false", [](CloudSyncPayload &p) { p.isPinned.reset(); }},
        {"categoryIDs absent versus list", [](CloudSyncPayload &p) { p.categoryIDs.reset(); }},
        {"categoryIDs empty", [](CloudSyncPayload &p) { p.categoryIDs = QList<QUuid>(); }},
        {"categoryIDs other order",
         [](CloudSyncPayload &p) {
             p.categoryIDs = QList<QUuid>{collectionB, collectionA};
         }},
        {"note empty versus absent", [](CloudSyncPayload &p) { p.note = QString(); }},
        {"timestamp one ulp later",
         [](CloudSyncPayload &p) {
             p.timestamp = CloudSyncDate(std::nextafter(p.timestamp->secondsSinceReferenceDate(), 1e12));
         }},
        {"kind", [](CloudSyncPayload &p) { p.kind = CloudSyncPayload::Kind::collection; }},
        {"colorHex", [](CloudSyncPayload &p) { p.colorHex = QStringLiteral("#000000"); }},
    };
    for (const Case &c : cases) {
        CloudSyncPayload changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.name;
    }
    CloudSyncEntry a = entryOf(base);
    CloudSyncEntry b = a;
    EXPECT_EQ(a, b);
    b.revision = QUuid::createUuid();
    EXPECT_FALSE(a == b);
    b = a;
    b.payload.reset();
    EXPECT_FALSE(a == b);
}

TEST(CloudSyncPayloadTest, PrivacyFilter) {
    struct Case {
        const char *name;
        std::function<void(CloudSyncPayload &)> change;
        bool passes;
    };
    const QString card = QString::fromLatin1(cardNumber);
    const Case cases[] = {
        {"plain text", [](CloudSyncPayload &) {}, true},
        {"card number in the note", [&](CloudSyncPayload &p) { p.note = QStringLiteral("pay with ") + card; },
         false},
        {"card number in the text", [&](CloudSyncPayload &p) { p.textContent = card; }, false},
        {"IBAN in the recognised text",
         [](CloudSyncPayload &p) { p.extractedText = QStringLiteral("DE89 3704 0044 0532 0130 00"); }, false},
        {"token in the text",
         [](CloudSyncPayload &p) {
             p.textContent = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyzABCDEFGHIJ");
         },
         false},
        {"card number in the source application, not examined",
         [&](CloudSyncPayload &p) { p.sourceApp = card; }, true},
        {"card number in the size text, not examined", [&](CloudSyncPayload &p) { p.fileSize = card; }, true},
        {"only white space", [](CloudSyncPayload &p) { p.textContent = QStringLiteral("  \n\t \n"); }, true},
        {"no texts at all",
         [](CloudSyncPayload &p) {
             p.textContent.reset();
             p.note.reset();
         },
         true},
    };
    for (const Case &c : cases) {
        CloudSyncPayload payload = textPayload();
        c.change(payload);
        EXPECT_EQ(payload.passesPrivacyFilter(), c.passes) << c.name;
    }
    EXPECT_FALSE(collectionPayload(QStringLiteral("Card ") + card).passesPrivacyFilter());
    EXPECT_TRUE(collectionPayload().passesPrivacyFilter());
}

TEST(CloudSyncEntryTest, Validity) {
    struct Case {
        const char *name;
        CloudSyncEntry entry;
        bool valid;
    };
    const auto withPayload = [](std::function<void(CloudSyncPayload &)> change) {
        CloudSyncPayload p = textPayload();
        change(p);
        return entryOf(p);
    };
    const auto marker = [](const QString &key) {
        return CloudSyncEntry{key, std::nullopt, CloudSyncDate(1.0), revisionId};
    };
    const QString upper = CloudSyncRecordKey::uuidText(itemId);
    const QString lower = upper.toLower();
    CloudSyncEntry lowerKey = entryOf(textPayload());
    lowerKey.key = QStringLiteral("item-") + lower;
    CloudSyncEntry otherId = entryOf(textPayload());
    otherId.key = CloudSyncRecordKey::itemKey(collectionB);
    const Case cases[] = {
        {"text item", entryOf(textPayload()), true},
        {"content type in capitals",
         withPayload([](CloudSyncPayload &p) { p.contentType = QStringLiteral("TEXT"); }), true},
        {"colour item", withPayload([](CloudSyncPayload &p) { p.contentType = QStringLiteral("color"); }),
         true},
        {"image item", withPayload([](CloudSyncPayload &p) { p.contentType = QStringLiteral("image"); }),
         false},
        {"no content type", withPayload([](CloudSyncPayload &p) { p.contentType.reset(); }), false},
        {"no timestamp", withPayload([](CloudSyncPayload &p) { p.timestamp.reset(); }), false},
        {"sensitive note", withPayload([](CloudSyncPayload &p) { p.note = QString::fromLatin1(cardNumber); }),
         false},
        {"key with lower-case digits", lowerKey, false},
        {"key of another id", otherId, false},
        {"collection", entryOf(collectionPayload()), true},
        {"collection with empty colour", entryOf(collectionPayload(QStringLiteral("Work"), QString())), true},
        {"collection without colour", entryOf(collectionPayload(QStringLiteral("Work"), std::nullopt)),
         false},
        {"collection named three spaces", entryOf(collectionPayload(QStringLiteral("   "))), false},
        {"marker, upper case", marker(QStringLiteral("item-") + upper), true},
        {"marker, lower case", marker(QStringLiteral("item-") + lower), true},
        {"marker of a collection", marker(QStringLiteral("collection-") + upper), true},
        {"marker, not a UUID", marker(QStringLiteral("item-hello")), false},
        {"marker, UUID in braces", marker(QStringLiteral("item-{") + upper + QStringLiteral("}")), false},
        {"marker, other prefix", marker(QStringLiteral("note-") + upper), false},
        {"marker, no prefix", marker(upper), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.entry.isValid(), c.valid) << c.name;
}

TEST(CloudSyncPayloadTest, RecordSizeLimitCountsTheWholeEntry) {
    // The longest name whose entry still fits, with the longest key (a collection's) and the
    // longest date an entry can carry: the limit is exact, not a guess.
    const CloudSyncDate longestDate(-1.2345678901234567e-300);
    CloudSyncPayload collection = collectionPayload(QString());
    const auto encodedSize = [&](const CloudSyncPayload &p) {
        return CloudSyncEntry{p.recordKey(), p, longestDate, revisionId}.toJson().size();
    };
    const qsizetype overhead = encodedSize(collection);
    collection.name = QString(CloudSyncEntry::maximumEncodedSize - overhead, QLatin1Char('a'));
    EXPECT_TRUE(collection.fitsInRecord());
    EXPECT_EQ(encodedSize(collection), CloudSyncEntry::maximumEncodedSize);
    collection.name->append(QLatin1Char('a'));
    EXPECT_FALSE(collection.fitsInRecord());

    CloudSyncPayload payload = textPayload();
    payload.textContent = QString(CloudSyncEntry::maximumEncodedSize, QLatin1Char('a'));
    EXPECT_FALSE(payload.fitsInRecord());
    EXPECT_FALSE(payload.isSynchronisable());
    // Escapes count: a text of control characters takes six bytes each.
    payload.textContent = QString(CloudSyncEntry::maximumEncodedSize / 5, QChar(1));
    EXPECT_FALSE(payload.fitsInRecord());
    payload.textContent = QString(CloudSyncEntry::maximumEncodedSize / 7, QChar(1));
    EXPECT_TRUE(payload.fitsInRecord());
}

TEST(CloudSyncErrorTest, DescriptionsNameAnySyncAccount) {
    EXPECT_EQ(cloudSyncErrorDescription(CloudSyncError::accountUnavailable),
              QStringLiteral("Set up a sync account and check your connection to use sync."));
    EXPECT_EQ(cloudSyncErrorDescription(CloudSyncError::accountChanged),
              QStringLiteral("The sync account has changed. Sync is paused to keep accounts separate."));
    EXPECT_EQ(cloudSyncErrorDescription(CloudSyncError::invalidRecord),
              QStringLiteral("A sync record could not be read. No success was recorded."));
    EXPECT_EQ(cloudSyncErrorDescription(CloudSyncError::recordTooLarge),
              QStringLiteral("A text item exceeds the sync size limit. Shorten it and retry."));
    EXPECT_EQ(cloudSyncErrorDescription(CloudSyncError::unsupportedJournal),
              QStringLiteral("The local sync journal uses an unsupported version."));
}

} // namespace
