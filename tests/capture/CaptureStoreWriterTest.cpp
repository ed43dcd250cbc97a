#include "capture/CaptureFixture.h"

#include "capture/CaptureReadPlan.h"
#include "capture/ClipboardTextClassifier.h"
#include "capture/TiffImageData.h"
#include "model/ByteCount.h"
#include "platform/store/ModelSaveWriter.h"
#include "platform/store/StoreWriter.h"

#include <QDir>
#include <QSignalSpy>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Capture over a store file, whose decided copies the store writer writes.
class CaptureStoreWriterTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        service->setStoreWriter(fileStore.container().storeWriter());
        service->didSave = [this](const ItemPtr &item, ModelContext &) { handedOn << item; };
    }

    StoreWriter &writer() { return *fileStore.container().storeWriter(); }
    // The writer cannot write until savesFail is cleared, and does not retry by itself, so that a
    // copy stays queued however long the test takes.
    void failSavesUntilCleared() {
        savesFail = true;
        writer().setFailureInjector([this](StoreOperation operation) -> std::optional<StoreError> {
            if (operation == StoreOperation::Save && savesFail)
                return StoreError::make(StoreError::Kind::Io, QStringLiteral("busy disk"));
            return std::nullopt;
        });
        writer().setRetryInterval(1h);
    }
    void copyToFile(const QString &text) {
        pasteboard.copyText(text);
        service->handleTick(fileStore.context());
    }
    QList<ItemPtr> storedItems() {
        auto fetched =
            fileStore.context().fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        return fetched ? *fetched : QList<ItemPtr>();
    }

    // Declared before the store: its writer's failure injector reads it until the store is gone.
    std::atomic<bool> savesFail{false};
    TestStore fileStore{TestStore::Kind::File};
    QList<ItemPtr> handedOn;
};

TEST_F(CaptureStoreWriterTest, CopiesAreWrittenInOrderAndJoinTheContextAsTheSameObjects) {
    copyToFile(QStringLiteral("one"));
    copyToFile(QStringLiteral("two"));
    copyToFile(QStringLiteral("three"));
    // Nothing is saved on the main thread: the context has nothing pending.
    EXPECT_FALSE(fileStore.context().hasChanges());
    EXPECT_EQ(service->unsavedCopyCount(), 3);
    EXPECT_TRUE(handedOn.isEmpty()) << "handed on before the row was committed";

    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(service->unsavedCopyCount(), 0);
    ASSERT_EQ(handedOn.size(), 3);
    const QList<ItemPtr> stored = storedItems();
    EXPECT_EQ(stored, handedOn);
    QStringList texts;
    for (const ItemPtr &item : stored) {
        texts << item->textContent().value_or(QString());
        EXPECT_EQ(item->modelContext(), &fileStore.context());
        EXPECT_FALSE(item->hasChanges());
        EXPECT_TRUE(item->timestamp().isValid());
    }
    EXPECT_EQ(texts, (QStringList{"one", "two", "three"}));
}

TEST_F(CaptureStoreWriterTest, ACopyEqualToOneNotWrittenYetIsADuplicate) {
    // The writer cannot write, so the first copy stays queued however long the test takes.
    failSavesUntilCleared();
    copyToFile(QStringLiteral("same text"));
    copyToFile(QStringLiteral("  same text\n"));
    for (int i = 0; i < 2; ++i) {
        pasteboard.copy({{Pasteboard::pngType, png(40, 30)}});
        service->handleTick(fileStore.context());
    }
    copyToFile(QStringLiteral("other text"));
    EXPECT_EQ(service->unsavedCopyCount(), 3);

    // The failure is told where the main context tells its own, and the copies stay queued.
    QSignalSpy failed(&fileStore.context(), &ModelContext::saveFailed);
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(writer().pendingCount(), 3);
    EXPECT_TRUE(storedItems().isEmpty());

    savesFail = false;
    writer().retryNow();
    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(storedItems().size(), 3);
    EXPECT_EQ(handedOn.size(), 3);
    // Written now, the same text is found in the store.
    copyToFile(QStringLiteral("other text"));
    EXPECT_EQ(service->unsavedCopyCount(), 0);
}

// A large copy is carried as the UTF-8 it came in, from the clipboard to the store: what is stored
// is byte for byte the copied text, classified and checked as the decoded text would be, and the
// same text copied again is a duplicate of it.
TEST_F(CaptureStoreWriterTest, ALargeTextIsStoredByteForByte) {
    const auto large = [](const QString &line, const QString &before, const QString &after) {
        QString text = before;
        while (text.size() < CaptureReadPlan::undecodedTextBytes + 1000)
            text += line;
        return text + after;
    };
    struct Case {
        const char *name;
        QString text;
        QString type; // empty: never stored
    };
    const QList<Case> cases{
        {"ascii log",
         large(QStringLiteral("GET /index 200 12345 words that repeat\n"), QStringLiteral("  "),
               QStringLiteral("\n\n")),
         QStringLiteral("text")},
        {"letters beyond ascii",
         large(QString::fromUtf8("caf\u00e9 \U0001F600 \u3000 na\u00efve\n"), QString::fromUtf8("\u00a0"),
               QString::fromUtf8("\u2028")),
         QStringLiteral("text")},
        {"code", large(QStringLiteral("import os\nx = foo(bar) + 1\n"), QString(), QString()),
         QStringLiteral("code")},
        {"link", large(QStringLiteral("/path"), QStringLiteral("https://example.com"), QString()),
         QStringLiteral("link")},
        {"card number",
         large(QStringLiteral("plain words "), QString(), QStringLiteral(" 4111 1111 1111 1111")), QString()},
        {"card number beyond ascii",
         large(QString::fromUtf8("w\u00f6rds "), QString(), QStringLiteral(" 4111 1111 1111 1111")),
         QString()},
    };
    qsizetype rows = 0;
    for (const Case &c : cases) {
        // Copied twice while the writer holds the first: the second is a duplicate of one not
        // written yet.
        writer().setHeld(true);
        copyToFile(c.text);
        copyToFile(QStringLiteral(" ") + c.text.trimmed() + QStringLiteral("\n"));
        EXPECT_EQ(service->unsavedCopyCount(), c.type.isEmpty() ? 0 : 1) << c.name;
        writer().setHeld(false);
        ASSERT_TRUE(writer().waitUntilIdle(30s)) << c.name;
        const QList<ItemPtr> stored = storedItems();
        if (c.type.isEmpty()) {
            EXPECT_EQ(stored.size(), rows) << c.name;
            continue;
        }
        ASSERT_EQ(stored.size(), ++rows) << c.name;
        const ItemPtr &item = stored.last();
        EXPECT_EQ(item->textContentUtf8(), c.text.toUtf8()) << c.name;
        EXPECT_EQ(item->contentType(), c.type) << c.name;
        EXPECT_EQ(item->contentType(),
                  ClipboardTextClassifier::classifyClipboardText(QStringView(c.text).trimmed()).toLower())
            << c.name;
        EXPECT_EQ(item->textDigest(), Item::textDigest(c.text)) << c.name;
        EXPECT_EQ(item->storedDataByteCount(), c.text.toUtf8().size()) << c.name;
        EXPECT_EQ(item->fileSize(), formattedByteCount(c.text.toUtf8().size())) << c.name;

        // The same text once more, now from the store: a duplicate too.
        copyToFile(QStringLiteral("\n ") + c.text.trimmed() + QStringLiteral("\t"));
        ASSERT_TRUE(writer().waitUntilIdle(30s)) << c.name;
        EXPECT_EQ(storedItems().size(), rows) << c.name;
    }
}

// A large PNG's TIFF goes to a private file as it is coded, and from there into the store: what is
// stored is byte for byte what the in-memory coder makes of the decoded PNG, duplicates are found
// before and after it is stored, and no file stays once the copy is stored, refused or a duplicate.
TEST_F(CaptureStoreWriterTest, ALargeImageIsStoredFromItsPrivateFileByteForByte) {
    const int side = 2000;
    ASSERT_GE(qint64(side) * side, ClipboardContentReader::bandedPixelCount);
    const QByteArray png = noisyTestImage(side, side, "png");
    const std::optional<QByteArray> expected = TiffImageData::encode(QImage::fromData(png, "png"));
    ASSERT_TRUE(expected.has_value());
    ASSERT_GE(expected->size(), ModelSaveWriter::incrementalBinaryBytes);
    const auto spooledFiles = [this] {
        return QDir(storeFolder()).entryList({QStringLiteral("spooled-value-*")}, QDir::Files | QDir::Hidden);
    };
    const auto copyImage = [&] {
        pasteboard.copy({{Pasteboard::pngType, png}});
        service->handleTick(fileStore.context());
    };

    // Refused by the settings: nothing is stored and no file stays.
    defaults.setValue(StorageContentTypes::captureKey(StorageContentType::image), false);
    copyImage();
    EXPECT_EQ(service->unsavedCopyCount(), 0);
    EXPECT_TRUE(spooledFiles().isEmpty());
    defaults.setValue(StorageContentTypes::captureKey(StorageContentType::image), true);

    // The writer fails at first: the copy waits in its file, and the same image copied meanwhile is
    // a duplicate of it.
    failSavesUntilCleared();
    copyImage();
    EXPECT_EQ(service->unsavedCopyCount(), 1);
    EXPECT_EQ(spooledFiles().size(), 1);
    copyImage();
    EXPECT_EQ(service->unsavedCopyCount(), 1);
    EXPECT_EQ(spooledFiles().size(), 1);
    QSignalSpy failed(&fileStore.context(), &ModelContext::saveFailed);
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(storedItems().isEmpty());

    savesFail = false;
    writer().retryNow();
    ASSERT_TRUE(writer().waitUntilIdle(30s));
    const QList<ItemPtr> stored = storedItems();
    ASSERT_EQ(stored.size(), 1);
    const std::optional<QByteArray> bytes = stored.first()->imageData();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), expected->size());
    EXPECT_TRUE(*bytes == *expected);
    EXPECT_EQ(stored.first()->imageDigest(), Item::imageDigest(*expected));
    EXPECT_EQ(stored.first()->fileSize(), formattedByteCount(expected->size()));
    EXPECT_TRUE(stored.first()->previewImageData().has_value());
    EXPECT_TRUE(spooledFiles().isEmpty());

    // Stored now, the same image is found in the store.
    copyImage();
    EXPECT_EQ(service->unsavedCopyCount(), 0);
    EXPECT_EQ(storedItems().size(), 1);
    EXPECT_TRUE(spooledFiles().isEmpty());
}

TEST_F(CaptureStoreWriterTest, AnInMemoryStoreIsStillSavedAtOnce) {
    service->setStoreWriter(fileStore.container().storeWriter());
    copy(QStringLiteral("memory")); // the fixture's in-memory store: not the writer's context
    EXPECT_EQ(texts(), (QStringList{"memory"}));
    EXPECT_EQ(service->unsavedCopyCount(), 0);
    EXPECT_EQ(handedOn.size(), 1);
}

} // namespace
