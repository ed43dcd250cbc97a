/*
 * Feeds JSON files to the import and checks its counts, its messages and what the store holds
 * afterwards. The tests make their files by exporting another store, by joining hand-written
 * records, or by running the export writer over many generated ones. An import saves in batches
 * inside one transaction, so the failure tests inject errors at a chosen save or at the commit and
 * expect the store as it was. Where timing matters, a gate holds the import's thread inside its
 * first save while the test's own thread writes and cancels.
 */
#include "transfer/HistoryImport.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContainer.h"
#include "transfer/ExportFileReader.h"
#include "transfer/ExportFileWriter.h"

#include "support/FailureScript.h"
#include "support/HistoryFixture.h"
#include "support/TestStore.h"
#include "support/WorkerGate.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

using namespace HistoryFixture;

namespace {

// The extra text is joined on as raw JSON, so a caller can repeat a key or give a value the wrong
// type. With the extra "note": 5 the record ends in , "note": 5} after the timestamp. It is added
// after the placeholders are filled, so percent signs in it stay as they are.
QByteArray recordJson(const QString &id, const QString &extra = QString(),
                      const QString &timestamp = QStringLiteral("2025-01-31T09:05:00Z")) {
    QString json =
        QStringLiteral(R"({"id": "%1", "contentType": "text", "timestamp": "%2")").arg(id, timestamp);
    if (!extra.isEmpty())
        json += QStringLiteral(", ") + extra;
    return (json + QLatin1Char('}')).toUtf8();
}

// Upper case without braces is also the form in which the tests turn a stored item's id back into
// text, so the result can serve as a lookup key.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A file of that many plain text records, written as an export writes them.
void writeManyRecords(const QString &path, int count, const QString &prefix) {
    QFile file(path);
    // A failed assertion in this helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ExportFileWriter writer(file);
    writer.begin();
    for (int i = 0; i < count; ++i) {
        ExportedClipboardItem record;
        record.id = QUuid::createUuid();
        record.contentType = QStringLiteral("text");
        record.textContent = prefix + QString::number(i);
        record.timestamp = testTime(i);
        // The records share one collection name, so a failed import that kept anything of its
        // collections would leave "Batch" behind.
        record.categories = {QStringLiteral("Batch")};
        writer.write(record);
    }
    ASSERT_TRUE(writer.finish());
}

// Holds the import's thread at its first batch save until the test lets it go on.
class SaveGate {
public:
    // The returned function holds a pointer to this gate, so the gate has to outlive the import
    // that uses it. It never reports an error: it delays the first save and lets the later ones
    // through.
    ModelContext::FailureInjector injector() {
        return [this](StoreOperation operation) -> std::optional<StoreError> {
            // The exchange gives back the former value, so only the first save finds false and
            // waits. Other operations stop at the first condition and leave the flag alone.
            if (operation == StoreOperation::Save && !m_held.exchange(true))
                m_gate.reached();
            return std::nullopt;
        };
    }
    void waitUntilReached() { m_gate.waitUntilReached(); }
    void open() { m_gate.open(); }

private:
    WorkerGate m_gate;
    // Atomic because the flag is changed on whichever thread runs the save, not on the one that
    // made the gate.
    std::atomic<bool> m_held{false};
};

class HistoryImportTest : public ::testing::Test {
protected:
    ModelContext &context() { return store.context(); }
    QString file(const QString &name = QStringLiteral("import.json")) const { return folder.filePath(name); }
    // Joins the records without checking them, so broken ones reach the import unchanged. Two
    // records a and b become "[", a, a comma, b and "]" on lines of their own; an empty list gives
    // a bare pair of brackets.
    void writeRecords(const QList<QByteArray> &records) {
        QByteArray json = "[";
        for (qsizetype i = 0; i < records.size(); ++i)
            json += (i ? ",\n" : "\n") + records[i];
        writeFile(file(), json + "\n]");
    }

    // Kept in a file, as the import works beside the main context that the tests look through. A
    // new store and folder are made for each test.
    TestStore store{TestStore::Kind::File};
    QTemporaryDir folder;
};

TEST_F(HistoryImportTest, AnExportedHistoryComesBackWholeIntoAnEmptyStore) {
    TestStore source(TestStore::Kind::File);
    const QList<ItemPtr> originals = fill(source.context());
    ASSERT_EQ(exportTo(source.container(), file()).outcome, HistoryExport::Result::Outcome::exported);

    // Watches the main context of the store that receives the items. However the import divides
    // its saves, this context may announce the whole of it once.
    QSignalSpy announced(&context(), &ModelContext::didSave);
    const HistoryImport::Result result = importFrom(store.container(), file());
    ASSERT_EQ(result.outcome, HistoryImport::Result::Outcome::imported)
        << result.errorDescription.toStdString();
    EXPECT_EQ(result.imported, 4);
    EXPECT_EQ(result.skipped, 0);
    EXPECT_EQ(announced.size(), 1);

    const QList<ItemPtr> imported = storedItems(context());
    ASSERT_EQ(imported.size(), originals.size());
    // The two lists are compared by position, so they must be in the same order; the id check
    // comes first and shows when they are not.
    for (qsizetype i = 0; i < originals.size(); ++i) {
        const Item &original = *originals[i];
        const Item &copy = *imported[i];
        SCOPED_TRACE(original.id().toString().toStdString());
        EXPECT_EQ(copy.id(), original.id());
        EXPECT_EQ(copy.contentType(), original.contentType());
        EXPECT_EQ(copy.textContent(), original.textContent());
        EXPECT_EQ(copy.imageData(), original.imageData());
        // Whole seconds times 1000 is what the file can carry: a time of 1,250 ms comes back as
        // 1,000 ms.
        EXPECT_EQ(copy.sourceApp(), original.sourceApp());
        // The fraction of a second stays behind.
        EXPECT_EQ(copy.timestamp().toMSecsSinceEpoch(), original.timestamp().toSecsSinceEpoch() * 1000);
        EXPECT_EQ(copy.fileSize(), original.fileSize());
        EXPECT_EQ(copy.note(), original.note());
        EXPECT_EQ(copy.extractedText(), original.extractedText());
        EXPECT_EQ(copy.socialPreviewImageData(), original.socialPreviewImageData());
        EXPECT_EQ(copy.previewImageData(), original.previewImageData());
        EXPECT_EQ(copy.storedDataByteCount(), original.storedDataByteCount());
        EXPECT_EQ(copy.isPinned(), original.isPinned());
        EXPECT_FALSE(copy.deletedAt());
        QStringList names;
        for (const CategoryDefinitionPtr &collection : copy.categories())
            names << collection->name();
        QStringList expected;
        for (const CategoryDefinitionPtr &collection : original.categories())
            expected << collection->name();
        // The order of an item's collections carries no meaning here, so both lists of names are
        // sorted before they are compared.
        names.sort();
        expected.sort();
        EXPECT_EQ(names, expected);
    }
    // Collections come back by name alone, in the colour of new ones; one without items does not.
    EXPECT_EQ(collectionDescriptions(context()),
              (QStringList{"Notes/2025 #0088FF", "Work #0088FF", "work #0088FF", "Ärger #0088FF"}));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(HistoryImportTest, ImportingIntoTheSameStoreAddsNothing) {
    fill(context());
    ASSERT_EQ(exportTo(store.container(), file()).outcome, HistoryExport::Result::Outcome::exported);
    const QStringList before = savedTexts(context(), QStringLiteral("-"));
    const HistoryImport::Result result = importFrom(store.container(), file());
    // Finding nothing new still counts as a completed import: the four ids are already stored, so
    // the four items are skipped and nothing fails.
    ASSERT_EQ(result.outcome, HistoryImport::Result::Outcome::imported);
    EXPECT_EQ(result.imported, 0);
    EXPECT_EQ(result.skipped, 4);
    EXPECT_EQ(savedTexts(context(), QStringLiteral("-")), before);
}

TEST_F(HistoryImportTest, DuplicatesAreSkippedByIdAndCollectionsResolvedByExactName) {
    fill(context()); // holds a deleted item (E…) and a set-aside one (F…)
    // A second stored collection named like the first: the first stored one is used.
    const CategoryDefinitionPtr secondWork =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#123456"), false);
    context().insert(secondWork);
    ASSERT_FALSE(context().save());
    const QString repeated = newId();
    const QString invalidImage = newId();
    const QString notAPicture = newId();
    const QString lowerCase = newId();
    writeRecords({
        recordJson(QStringLiteral("E0000000-0000-4000-8000-00000000000E")),
        recordJson(QStringLiteral("F0000000-0000-4000-8000-00000000000F")),
        recordJson(repeated,
                   R"("textContent": "first", "categories": ["Work", "work", "Fresh"], "isPinned": true)"),
        recordJson(repeated, R"("textContent": "second")"),
        recordJson(newId(),
                   R"("textContent": "joins fresh", "categories": ["Fresh", "Fresh"], "isPinned": null)"),
        recordJson(invalidImage,
                   R"("imageDataBase64": "not base64!", "categories": null,
                                   "unknownKey": {"nested": [1, 2.5e3, true, null]})"),
        // Base64 of bytes that are no picture.
        recordJson(notAPicture, R"("textContent": "no picture", "imageDataBase64": "AP8/")"),
        // A kind in another letter case, and an id in lower case: both taken as they are.
        recordJson(lowerCase.toLower(), R"("textContent": "lower-case id")")
            .replace(R"("contentType": "text")", R"("contentType": "Image")"),
    });
    const HistoryImport::Result result = importFrom(store.container(), file());
    ASSERT_EQ(result.outcome, HistoryImport::Result::Outcome::imported)
        << result.errorDescription.toStdString();
    // Of the eight records, the two whose ids belong to the deleted and the set-aside item are
    // skipped, and so is the second use of the repeated id. The other five are stored, including
    // the two whose image data is unusable, which is why none counts as left out.
    EXPECT_EQ(result.imported, 5);
    EXPECT_EQ(result.skipped, 3);
    EXPECT_EQ(result.leftOut, 0);

    // Items are found by their text, or by their id in upper case where they have none, as with
    // the record whose image is not base64.
    QHash<QString, ItemPtr> byText;
    for (const ItemPtr &item : storedItems(context()))
        byText.insert(item->textContent().value_or(item->id().toString(QUuid::WithoutBraces).toUpper()),
                      item);
    const ItemPtr first = byText.value(QStringLiteral("first"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isPinned());
    EXPECT_FALSE(byText.contains(QStringLiteral("second")));
    QStringList firstCollections;
    for (const CategoryDefinitionPtr &c : first->categories())
        firstCollections << c->name() + QLatin1Char(' ') + c->colorHex();
    firstCollections.sort();
    // "Work" has the colour of the collection stored first, not #123456. "work" is a different
    // collection because letter case counts, and "Fresh", which was not stored before, gets the
    // default colour.
    EXPECT_EQ(firstCollections, (QStringList{"Fresh #0088FF", "Work #FF3B30", "work #FF3B30"}));
    const ItemPtr joined = byText.value(QStringLiteral("joins fresh"));
    ASSERT_TRUE(joined);
    EXPECT_FALSE(joined->isPinned());
    // The record names "Fresh" twice but joins it once.
    ASSERT_EQ(joined->categories().size(), 1);
    // Stays null if the first item has no "Fresh", and the comparison below then fails, since a
    // stored collection has an id of its own.
    QUuid freshOfFirst;
    for (const CategoryDefinitionPtr &c : first->categories()) {
        if (c->name() == u"Fresh")
            freshOfFirst = c->id();
    }
    EXPECT_EQ(joined->categories().first()->id(), freshOfFirst);
    const ItemPtr odd = byText.value(invalidImage);
    ASSERT_TRUE(odd);
    // Unusable image data costs the item its image only; the rest of the record is stored.
    EXPECT_FALSE(odd->imageData());
    EXPECT_TRUE(odd->categories().isEmpty());
    ASSERT_TRUE(byText.value(QStringLiteral("no picture")));
    EXPECT_FALSE(byText.value(QStringLiteral("no picture"))->imageData());
    const ItemPtr lower = byText.value(QStringLiteral("lower-case id"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->id(), QUuid(lowerCase));
    EXPECT_EQ(lower->contentType(), QStringLiteral("Image"));
    // One "Fresh", made once and joined by the later record.
    EXPECT_EQ(collectionDescriptions(context()).count(QStringLiteral("Fresh #0088FF")), 1);
    EXPECT_TRUE(secondWork->items().isEmpty());
}

TEST_F(HistoryImportTest, AnUnreadableFileChangesNothing) {
    fill(context());
    const QStringList texts = savedTexts(context(), QStringLiteral("-"));
    const QStringList collections = collectionDescriptions(context());
    // A valid record placed before the broken one in several cases. Its item must not be stored
    // either, which shows that an error further on undoes what was read before it.
    const QByteArray good = recordJson(newId(), R"("textContent": "good one")");
    // One bracket here and forty from the loop make 41. The case that uses them drops the first,
    // so 40 lists open inside an object inside the outer list. They are never closed, so the
    // expected message also shows that the depth is noticed before the missing ends.
    QByteArray deep = "[";
    for (int i = 0; i < 40; ++i)
        deep += "[";
    // Items are counted from 1 in the messages, so a fault after one good record is in item 2.
    // Where raw bytes are needed, as for invalid UTF-8, the record's closing brace is cut off and
    // the rest joined as bytes, because the helper turns its text into valid UTF-8.
    const struct {
        const char *name;
        QByteArray json;
        const char *message; // the start of what the import says, where it matters
    } cases[] = {
        {"not JSON", "this is not json", "The file is not valid JSON"},
        {"empty", "", "The file is empty."},
        {"an object at the top", R"({"id": "x"})", "The file is not a Kestrova export"},
        {"an item that is not an object", "[" + good + ", 42]", "Item 2 of the file is not an object."},
        {"a missing id", "[" + good + R"(, {"contentType": "text", "timestamp": "2025-01-31T09:05:00Z"}])",
         "Item 2 of the file has no \"id\"."},
        {"a null id", "[" + recordJson(QStringLiteral("x")).replace("\"x\"", "null") + "]",
         "Item 1 of the file has no \"id\"."},
        {"a missing timestamp", R"([{"id": "A0000000-0000-4000-8000-0000000000AA", "contentType": "text"}])",
         "Item 1 of the file has no \"timestamp\"."},
        {"a missing content type",
         R"([{"id": "A0000000-0000-4000-8000-0000000000AA", "timestamp": "2025-01-31T09:05:00Z"}])",
         "Item 1 of the file has no \"contentType\"."},
        {"an id given twice", "[" + recordJson(newId(), "\"id\": \"" + newId() + "\"") + "]",
         "Item 1 of the file names \"id\" more than once."},
        {"a text given twice", "[" + recordJson(newId(), R"("note": "a", "note": "b")") + "]",
         "Item 1 of the file names \"note\" more than once."},
        {"a content type of no kind",
         "[" + good + "," +
             recordJson(newId()).replace(R"("contentType": "text")", R"("contentType": "Odd Type")") + "]",
         "Item 2 of the file has a \"contentType\" that is none of text, link, code, image, file and color."},
        {"an id longer than any", "[" + recordJson(QString(100'000, QLatin1Char('A'))) + "]",
         "Item 1 of the file has an \"id\" that is not a UUID."},
        {"a braced UUID", "[" + recordJson(QStringLiteral("{A0000000-0000-4000-8000-0000000000AA}")) + "]",
         "Item 1 of the file has an \"id\""},
        {"not a UUID", "[" + recordJson(QStringLiteral("A0000000")) + "]",
         "Item 1 of the file has an \"id\""},
        {"a date with a fraction",
         "[" + recordJson(newId(), {}, QStringLiteral("2025-01-31T09:05:00.5Z")) + "]",
         "Item 1 of the file has a \"timestamp\""},
        {"a date without a zone", "[" + recordJson(newId(), {}, QStringLiteral("2025-01-31T09:05:00")) + "]",
         "Item 1 of the file has a \"timestamp\""},
        {"an impossible date", "[" + recordJson(newId(), {}, QStringLiteral("2025-02-30T09:05:00Z")) + "]",
         "Item 1 of the file has a \"timestamp\""},
        {"a wrong type for isPinned", "[" + good + "," + recordJson(newId(), R"("isPinned": "yes")") + "]",
         "Item 2 of the file has a value of the wrong type for \"isPinned\"."},
        {"a wrong type for a text", "[" + recordJson(newId(), R"("note": 5)") + "]",
         "Item 1 of the file has a value of the wrong type for \"note\"."},
        {"a collection that is not a name",
         "[" + recordJson(newId(), R"("categories": ["Work", null])") + "]",
         "Item 1 of the file has a value of the wrong type for \"categories\"."},
        {"truncated mid-record", "[" + good + ",\n" + good.left(40),
         "The file ends in the middle of item 2."},
        {"a list never closed", "[" + good, "The file ends before its list of items does."},
        {"more after the list", "[" + good + "] []", "The file holds more after its list of items."},
        {"nesting too deep", "[" + recordJson(newId(), R"("extra": )" + deep.mid(1)) + "]",
         "The file nests its values more than"},
        {"a raw line break in a text", "[" + recordJson(newId(), "\"note\": \"a\nb\"") + "]",
         "The file is not valid JSON"},
        {"text that is not UTF-8", "[" + recordJson(newId()).chopped(1) + ", \"note\": \"\xff\xfe\"}]",
         "The file is not valid UTF-8 text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.json);
        // Made anew for each case, so that an announcement counts against the case that caused it.
        QSignalSpy announced(&context(), &ModelContext::didSave);
        const HistoryImport::Result result = importFrom(store.container(), file());
        EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::failed);
        // Only the start is compared, which lets a case leave out details that follow, such as the
        // position of a syntax error.
        EXPECT_TRUE(result.errorDescription.startsWith(QString::fromUtf8(c.message)))
            << result.errorDescription.toStdString();
        EXPECT_EQ(savedTexts(context(), QStringLiteral("-")), texts);
        EXPECT_EQ(collectionDescriptions(context()), collections);
        // Besides the stored items, the main context must hold no pending change that a later save
        // would write.
        EXPECT_FALSE(context().hasChanges());
        EXPECT_TRUE(announced.isEmpty());
    }
}

TEST_F(HistoryImportTest, AnUnreadableFileNamesTheFileSystemsReason) {
    const HistoryImport::Result result = importFrom(store.container(), file(QStringLiteral("missing.json")));
    EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::failed);
    EXPECT_TRUE(result.errorDescription.startsWith(QStringLiteral("The file could not be read: ")))
        << result.errorDescription.toStdString();
}

TEST_F(HistoryImportTest, OnlyARegularFileIsReadAndAnythingElseRefusedWithoutWaiting) {
    // Opening a named pipe for reading would wait for a writer, for ever; reading a device may
    // never end.
    const QString pipe = file(QStringLiteral("pipe.json"));
    // Nothing ever opens this pipe for writing, so an import that opened it in the ordinary way
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        const char *name;
        QString path;
        QString message;
    } cases[] = {
        {"a named pipe", pipe, QStringLiteral("pipe.json is a named pipe, not a file.")},
        {"a folder", folder.path(),
         QFileInfo(folder.path()).fileName() + QStringLiteral(" is a folder, not a file.")},
        {"a device", QStringLiteral("/dev/zero"), QStringLiteral("zero is a device, not a file.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryImport::Result result = importFrom(store.container(), c.path);
        EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::failed);
        EXPECT_TRUE(result.errorDescription.startsWith(c.message)) << result.errorDescription.toStdString();
        // A refused path must not leave the store closed to other writers.
        EXPECT_FALSE(store.container().otherWritersHeld());
    }
}

TEST_F(HistoryImportTest, AnItemLargerThanTheLimitIsLeftOutAndCounted) {
    const QString small = newId();
    const QString large = newId();
    {
        // Lives in a block of its own, so that the file is flushed and closed before the import
        // reads it.
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[" + recordJson(small, R"("textContent": "small")") + ",\n");
        // Cuts off the closing brace and opens a text that the loop fills. The text and the record
        // are closed by the write after the loop.
        out.write(recordJson(large).chopped(1) + R"(, "textContent": ")");
        const QByteArray piece(1024 * 1024, 'x');
        // Writes the text a mebibyte at a time, so the test never holds the whole item in memory.
        // The pieces come to the limit in whole mebibytes, and the record's other fields and the
        // last "x" are added to that.
        for (qint64 i = 0; i < ExportFileReader::maximumItemBytes / piece.size(); ++i)
            out.write(piece);
        out.write("x\"},\n" + recordJson(large, R"("textContent": "same id, small")") + ",\n" +
                  recordJson(newId(), R"("textContent": "after")") + "]");
    }
    const HistoryImport::Result result = importFrom(store.container(), file());
    ASSERT_EQ(result.outcome, HistoryImport::Result::Outcome::imported)
        << result.errorDescription.toStdString();
    EXPECT_EQ(result.imported, 2);
    // The skipped record is the small one that reuses the large item's id: an item that is left
    // out still uses up its id. The small item and the one after it make up the two imported.
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.leftOut, 1);
    QStringList texts = savedTexts(context());
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"after", "small"}));
}

// A large text is stored as the file holds it, escapes decoded, whatever characters it holds; a
// leading byte order mark is dropped as decoding drops it.
TEST_F(HistoryImportTest, ALargeTextIsStoredByteForByte) {
    const auto large = [](const QString &line) {
        QString text;
        // Counts UTF-16 units, and each of them takes at least one byte in UTF-8, so the text is
        // past the threshold in bytes as well.
        while (text.size() < ExportFileReader::undecodedTextBytes + 100)
            text += line;
        return text;
    };
    // The two forms differ where JSON escapes are involved: a line break is a backslash and an "n"
    // in the written form and one character in the stored form. They also differ by the leading
    // mark in the last case.
    struct Case {
        const char *name;
        QString written; // as the JSON string holds it
        QString stored;
    };
    const QString ascii = large(QStringLiteral("words of a log line 12345 "));
    const QString wide = large(QString::fromUtf8(" caf\u00e9 \U0001F600 \u3000 "));
    const QList<Case> cases{
        {"ascii", ascii, ascii},
        {"beyond ascii", wide, wide},
        {"escaped line breaks", ascii + QStringLiteral("\\n\\t\\\"end\\\""),
         ascii + QStringLiteral("\n\t\"end\"")},
        {"byte order mark", QChar(0xFEFF) + ascii, ascii},
    };
    QList<QByteArray> records;
    QHash<QString, QString> expected;
    for (const Case &c : cases) {
        const QString id = newId();
        records << recordJson(id, QStringLiteral(R"("textContent": ")") + c.written + QLatin1Char('"'));
        // Keyed by id because the fetch below asks for no order.
        expected.insert(id, c.stored);
    }
    writeRecords(records);
    const HistoryImport::Result result = importFrom(store.container(), file());
    ASSERT_EQ(result.outcome, HistoryImport::Result::Outcome::imported)
        << result.errorDescription.toStdString();
    ASSERT_EQ(result.imported, cases.size());
    // The items are fetched after the store has been opened again, so the comparison does not rest
    // on objects left from the import. The context is asked for anew as well.
    store.reopen();
    auto items = context().fetch(FetchDescriptor<Item>());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), cases.size());
    for (const ItemPtr &item : *items) {
        const QString id = item->id().toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(item->textContentUtf8(), expected.value(id).toUtf8()) << id.toStdString();
        EXPECT_EQ(item->textDigest(), Item::textDigest(expected.value(id))) << id.toStdString();
        // The size is counted in UTF-8 bytes and not in characters; an "é" adds two.
        EXPECT_EQ(item->storedDataByteCount(), expected.value(id).toUtf8().size()) << id.toStdString();
    }
}

// Items of largeItemBytes and more are saved one at a time, apart from the batches around them:
// each comes back byte for byte with the digest a copy of the same text gets, and a failure while
// one is saved leaves nothing of the file.
TEST_F(HistoryImportTest, LargeItemsAmongSmallOnesAreStoredWhole) {
    // The file's JSON and the text it stands for.
    const auto large = [](const QByteArray &written, const QByteArray &stored) {
        QByteArray json, text;
        // Both forms grow by one line at a time and stay in step. The decoded text decides when to
        // stop: the first line takes 20 bytes in the file but 18 once its two escapes are decoded.
        while (text.size() < HistoryImport::largeItemBytes + 100) {
            json += written;
            text += stored;
        }
        return std::pair{json, text};
    };
    // Small and large items alternate, so a large one always has a small one waiting before it and
    // another following it.
    const QList<std::pair<QByteArray, QByteArray>> texts{
        {"small before", "small before"},
        large("a log line 12345\\n\\t", "a log line 12345\n\t"),
        {"small between", "small between"},
        large(" caf\u00e9 \xf0\x9f\x98\x80 \\u3000 \\\"", " caf\u00e9 \xf0\x9f\x98\x80 \u3000 \""),
        {"small after", "small after"},
    };
    QList<QByteArray> records;
    QHash<QString, QByteArray> expected;
    for (const auto &[written, stored] : texts) {
        const QString id = newId();
        // Joined as bytes, because the texts are UTF-8 already; the closing brace is cut off and
        // put back at the end.
        records << recordJson(id).chopped(1) + R"(, "textContent": ")" + written +
                       R"(", "categories": ["Big"]})";
        expected.insert(id, stored);
    }
    writeRecords(records);

    {
        SCOPED_TRACE("the second large item's save fails");
        // Shared, so that copies of the injector count together.
        auto saves = std::make_shared<std::atomic<int>>(0);
        HistoryImport failing(store.container());
        // Saves: the item before the first large one, that one, the item between, the second.
        failing.setSaveFailureInjector([saves](StoreOperation operation) -> std::optional<StoreError> {
            // Only saves are counted, since other operations end the condition early. Counts 1 to
            // 3 pass and 4 fails, by which time the first large item has been saved inside the
            // transaction.
            if (operation == StoreOperation::Save && ++*saves == 4)
                return FailureScript::injectedError();
            return std::nullopt;
        });
        const HistoryImport::Result result = importFrom(failing, file());
        EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::failed);
        // The three items saved before the failure are gone, and so is the collection they had
        // joined.
        EXPECT_TRUE(savedTexts(context()).isEmpty());
        EXPECT_TRUE(collectionDescriptions(context()).isEmpty());
    }

    // The same file now imports in full, so the failed attempt left no ids that would make items
    // count as duplicates.
    const HistoryImport::Result result = importFrom(store.container(), file());
    ASSERT_EQ(result.outcome, HistoryImport::Result::Outcome::imported)
        << result.errorDescription.toStdString();
    ASSERT_EQ(result.imported, texts.size());
    store.reopen();
    auto items = context().fetch(FetchDescriptor<Item>());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), texts.size());
    for (const ItemPtr &item : *items) {
        const QString id = item->id().toString(QUuid::WithoutBraces).toUpper();
        const QByteArray text = expected.value(id);
        EXPECT_EQ(item->textContentUtf8(), text) << id.toStdString();
        EXPECT_EQ(item->textDigest(), Item::textDigest(QString::fromUtf8(text))) << id.toStdString();
        EXPECT_EQ(item->storedDataByteCount(), text.size()) << id.toStdString();
        ASSERT_EQ(item->categories().size(), 1);
        EXPECT_EQ(item->categories().first()->name(), QStringLiteral("Big"));
    }
    // The items were saved in separate steps, yet they share one "Big": a collection made in an
    // early save is found again by the later ones.
    EXPECT_EQ(collectionDescriptions(context()).size(), 1);
}

TEST_F(HistoryImportTest, AFailureInsideTheTransactionOrAtItsCommitLeavesNothingOfTheFile) {
    context().insert(makeTextItem(QStringLiteral("already here"), testTime(1)));
    ASSERT_FALSE(context().save());
    // Two full batches and a rest: the failures come after earlier batches were saved inside the
    // transaction.
    writeManyRecords(file(), HistoryImport::batchItems * 2 + 10, QStringLiteral("imported "));
    // Builds an injector that fails at the given save, counted from 1. Each call makes its own
    // counter, so one case does not carry its count into the next.
    auto failingSave = [](int call) -> ModelContext::FailureInjector {
        auto saves = std::make_shared<std::atomic<int>>(0);
        return [saves, call](StoreOperation operation) -> std::optional<StoreError> {
            if (operation == StoreOperation::Save && ++*saves == call)
                return FailureScript::injectedError();
            return std::nullopt;
        };
    };
    const struct {
        const char *name;
        // With two full batches and ten more records, save 2 is the second batch and save 3 the
        // remaining ten. The commit case lets the three saves pass and fails after them.
        int failingSave; // 0: none
        bool failingCommit;
    } cases[] = {{"second batch", 2, false}, {"final save", 3, false}, {"commit", 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HistoryImport import(store.container());
        if (c.failingSave)
            import.setSaveFailureInjector(failingSave(c.failingSave));
        if (c.failingCommit)
            import.setCommitFailureInjector([] { return std::optional<StoreError>(FailureScript::injectedError());
    });
    const HistoryImport::Result result = importFrom(import, file());
    EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::failed);
    EXPECT_TRUE(result.errorDescription.startsWith(QStringLiteral("The history could not be saved")))
        << result.errorDescription.toStdString();
    EXPECT_EQ(savedTexts(context()), QStringList{QStringLiteral("already here")});
    EXPECT_TRUE(collectionDescriptions(context()).isEmpty());
    EXPECT_FALSE(context().hasChanges());
    // A failed import has to give up its hold on the store, or the save below would be refused.
    EXPECT_FALSE(store.container().otherWritersHeld());
    // The next save of the main context stores nothing of the file either.
    const ItemPtr later = makeTextItem(QStringLiteral("later"), testTime(2));
    context().insert(later);
    ASSERT_FALSE(context().save());
    EXPECT_EQ(savedTexts(context()), (QStringList{"already here", "later"}));
    // Takes the item out again, so that the next case also starts with "already here" as the only
    // item.
    context().remove(later);
    ASSERT_FALSE(context().save());
}
// Without a failure the same file imports whole.
const HistoryImport::Result result = importFrom(store.container(), file());
EXPECT_EQ(result.imported, HistoryImport::batchItems * 2 + 10);
// The imported records and the one item that was there before.
EXPECT_EQ(savedTexts(context()).size(), HistoryImport::batchItems * 2 + 11);
} // namespace

TEST_F(HistoryImportTest, WhileItRunsOtherWritersWaitAndACancelLeavesTheStoreUnchanged) {
    context().insert(makeTextItem(QStringLiteral("before"), testTime(1)));
    ASSERT_FALSE(context().save());
    writeManyRecords(file(), HistoryImport::batchItems + 10, QStringLiteral("imported "));
    StoreWriter *writer = store.container().storeWriter();
    ASSERT_TRUE(writer);
    // The cancelled round comes first, so the second starts with just "before" and one captured
    // item.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "completed");
        // Declared before the import, which calls into it, and so destroyed after it.
        SaveGate gate;
        HistoryImport import(store.container());
        import.setSaveFailureInjector(gate.injector());
        QSignalSpy finished(&import, &HistoryImport::finished);
        QSignalSpy progress(&import, &HistoryImport::progressChanged);
        ASSERT_TRUE(import.start(file()));
        gate.waitUntilReached(); // the first batch is being saved inside the transaction

        // A capture waits in the writer's queue; a change of the main context stays pending.
        const QString captured =
            cancel ? QStringLiteral("captured meanwhile") : QStringLiteral("captured later");
        // Returns while the import still holds the store; the item is written once the import has
        // ended, whichever way it ends.
        writer->insert(makeTextItem(captured, testTime(3)));
        const auto edit = context().fetch(
            FetchDescriptor<Item>(Predicate::equal(Item::TextContent, QStringLiteral("before"))));
        ASSERT_TRUE(edit.ok() && edit->size() == 1);
        // Pins the item in the first round and unpins it in the second, so there is a real change
        // to save both times.
        edit->first()->setPinned(cancel);
        // The save is refused at once with a busy error instead of waiting for the import, and the
        // change stays in the context for a later save.
        const auto busy = context().save();
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->kind, StoreError::Kind::Busy);

        // The cancel is asked for while the first batch is still held, so the import cannot have
        // finished before it.
        if (cancel)
            import.cancel();
        gate.open();
        ASSERT_TRUE(finished.wait(120'000));
        const auto result = finished.first().first().value<HistoryImport::Result>();
        // The captured item has to be stored before the texts are read. The pending change is
        // saved after that, now that neither the import nor the writer is at work.
        ASSERT_TRUE(writer->waitUntilIdle(std::chrono::seconds(60)));
        ASSERT_FALSE(context().save());
        QStringList texts = savedTexts(context());
        if (cancel) {
            EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::cancelled);
            EXPECT_EQ(texts, (QStringList{"before", "captured meanwhile"}));
        } else {
            EXPECT_EQ(result.outcome, HistoryImport::Result::Outcome::imported);
            EXPECT_EQ(result.imported, HistoryImport::batchItems + 10);
            // The imported records are batchItems + 10. The other three are "before" and the items
            // captured in the two rounds.
            EXPECT_EQ(texts.size(), HistoryImport::batchItems + 13);
            EXPECT_TRUE(texts.contains(QStringLiteral("captured later")));
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_EQ(progress.last().at(0), progress.last().at(1));
        }
        // The change that was refused during the import has been kept and stored, whether the
        // import was cancelled or completed.
        EXPECT_EQ(edit->first()->isPinned(), cancel);
        EXPECT_FALSE(context().hasChanges());
    }
}

} // namespace
