#include "CaptureFixture.h"

#include "capture/CaptureRecord.h"
#include "capture/TiffImageData.h"
#include "model/ByteCount.h"
#include "model/KestrovaSchema.h"

#include "support/LogCapture.h"
#include "support/TestImages.h"

#include <QFile>
#include <QImageReader>

namespace {

class CaptureSavingTest : public CaptureFixture {
protected:
    CapturedClipboardItem textItem(const QString &text, const QString &type = QStringLiteral("Text")) {
        return CapturedClipboardItem{type, text.trimmed(), QStringLiteral("App"),
                                     text, std::nullopt,   qint64(text.toUtf8().size())};
    }
    CapturedClipboardItem imageItem(const QByteArray &tiff) {
        return CapturedClipboardItem{QStringLiteral("Image"),
                                     QStringLiteral("Image copied"),
                                     QStringLiteral("App"),
                                     std::nullopt,
                                     tiff,
                                     tiff.size()};
    }
    static QByteArray tiff(int width, int height, QColor colour) {
        return encodedTestImage(width, height, colour, "tiff");
    }
};

TEST_F(CaptureSavingTest, DuplicatesAreTheSameKindAndTheSameTrimmedTextOrImage) {
    copy(QStringLiteral("hello"));
    copy(QStringLiteral("hello"));
    copy(QStringLiteral("hello \n"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("hello")});

    // Another kind with the same text is not a duplicate.
    service->save(textItem(QStringLiteral("/tmp/report.txt"), QStringLiteral("File")), store.context());
    EXPECT_FALSE(service->isExistingDuplicate(textItem(QStringLiteral("/tmp/report.txt")), store.context()));
    EXPECT_TRUE(service->isExistingDuplicate(
        textItem(QStringLiteral(" /tmp/report.txt"), QStringLiteral("File")), store.context()));

    // An entry that carries a deletion date never counts.
    items().first()->setDeletedAt(testTime(5));
    ASSERT_FALSE(store.context().save());
    EXPECT_FALSE(service->isExistingDuplicate(textItem(QStringLiteral("hello")), store.context()));

    // Unsaved entries count as if saved.
    store.context().insert(makeTextItem(QStringLiteral("pending")));
    EXPECT_TRUE(service->isExistingDuplicate(textItem(QStringLiteral("pending")), store.context()));
}

TEST_F(CaptureSavingTest, ImagesAreDuplicatesOnlyWithTheSameBytes) {
    const QByteArray red = tiff(30, 20, Qt::red);
    const QByteArray blue = tiff(30, 20, Qt::blue);
    ASSERT_EQ(red.size(), blue.size()); // same size, different pictures
    ASSERT_NE(red, blue);
    service->save(imageItem(red), store.context());
    EXPECT_FALSE(service->isExistingDuplicate(imageItem(blue), store.context()));
    EXPECT_TRUE(service->isExistingDuplicate(imageItem(red), store.context()));

    const CapturedClipboardItem empty{QStringLiteral("Image"),
                                      QStringLiteral("Image copied"),
                                      QStringLiteral("App"),
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt};
    service->save(empty, store.context());
    EXPECT_FALSE(service->isExistingDuplicate(empty, store.context()));
}

// A history from before the digests were kept as bytes: its rows change form in the background
// after it opens (or stay half-changed, opened read-only after a rewrite was cut short), and every
// copy of what it holds is still a duplicate, text or image, whichever form its row has.
TEST_F(CaptureSavingTest, DuplicatesAreFoundInAHistoryWhoseDigestsAreStillText) {
    const QByteArray red = tiff(30, 20, Qt::red);
    const QByteArray blue = tiff(30, 20, Qt::blue);
    for (const TextDigestRows rows : {TextDigestRows::all, TextDigestRows::everyOther}) {
        SCOPED_TRACE(int(rows));
        QTemporaryDir history;
        const QString path = history.filePath(QStringLiteral("default.store"));
        // Rows 1 and 3 keep text in both cases; rows 2 and 4 in the first only.
        writeStoreWithTextDigests(path, rows, [&](ModelContext &context) {
            service->save(textItem(QStringLiteral("first")), context);
            service->save(textItem(QStringLiteral("second")), context);
            service->save(imageItem(red), context);
            service->save(imageItem(blue), context);
        });
        ModelContainer::Configuration configuration;
        configuration.path = path;
        configuration.readOnly = rows == TextDigestRows::everyOther;
        StoreError error;
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        ASSERT_TRUE(container) << error.description().toStdString();
        ModelContext &context = container->mainContext();
        for (const QString &text : {QStringLiteral("first"), QStringLiteral(" second\n")})
            EXPECT_TRUE(service->isExistingDuplicate(textItem(text), context)) << text.toStdString();
        EXPECT_FALSE(service->isExistingDuplicate(textItem(QStringLiteral("third")), context));
        EXPECT_TRUE(service->isExistingDuplicate(imageItem(red), context));
        EXPECT_TRUE(service->isExistingDuplicate(imageItem(blue), context));
        EXPECT_FALSE(service->isExistingDuplicate(imageItem(tiff(30, 20, Qt::green)), context));
    }
}

TEST_F(CaptureSavingTest, TheDuplicateSwitchAndAFailedLookUp) {
    defaults.setValue(SettingsKeys::avoidDuplicateItems, false);
    copy(QStringLiteral("again"));
    copy(QStringLiteral("again"));
    EXPECT_EQ(items().size(), 2);

    defaults.remove(SettingsKeys::avoidDuplicateItems);
    LogCapture log;
    store.context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Fetch)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk gone"));
        return std::nullopt;
    });
    EXPECT_FALSE(service->isExistingDuplicate(textItem(QStringLiteral("again")), store.context()));
    const auto messages = log.messages(QStringLiteral("app.kestrova.Kestrova.Persistence"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().text.contains(QStringLiteral("fetch failed at")))
        << messages.first().text.toStdString();
}

TEST_F(CaptureSavingTest, SavedItemsCarryEveryField) {
    const QString text = QStringLiteral(" caf\u00e9 au lait \n");
    service->save(textItem(text), store.context());
    ASSERT_EQ(items().size(), 1);
    const ItemPtr saved = items().first();
    EXPECT_EQ(saved->contentType(), QStringLiteral("text"));
    EXPECT_EQ(saved->textContent(), text);
    EXPECT_EQ(saved->sourceApp(), QStringLiteral("App"));
    EXPECT_EQ(saved->fileSize(), formattedByteCount(text.toUtf8().size()));
    EXPECT_EQ(saved->storedDataByteCount(), text.toUtf8().size());
    EXPECT_FALSE(saved->previewImageDataByteCount().has_value());
    EXPECT_FALSE(saved->isPinned());
    EXPECT_TRUE(saved->categories().isEmpty());
    EXPECT_FALSE(saved->deletedAt().has_value());
    EXPECT_LE(qAbs(saved->timestamp().secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST_F(CaptureSavingTest, LargeImagesGetAPreviewAndSmallOnesNone) {
    QImage large(2000, 1000, QImage::Format_RGB32);
    large.fill(QColor(90, 140, 200));
    const QByteArray largeTiff = *TiffImageData::encode(large);
    service->save(imageItem(largeTiff), store.context());
    QImage small(800, 600, QImage::Format_RGB32);
    small.fill(Qt::green);
    const QByteArray smallTiff = *TiffImageData::encode(small);
    ASSERT_LT(smallTiff.size(), 750'000);
    service->save(imageItem(smallTiff), store.context());

    const QList<ItemPtr> saved = items();
    ASSERT_EQ(saved.size(), 2);
    const std::optional<QByteArray> preview = saved[0]->previewImageData();
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(QImage::fromData(*preview).size(), QSize(960, 480));
    EXPECT_EQ(saved[0]->storedDataByteCount(), largeTiff.size() + preview->size());
    EXPECT_FALSE(saved[1]->previewImageData().has_value());
    EXPECT_EQ(saved[1]->storedDataByteCount(), smallTiff.size());
}

TEST_F(CaptureSavingTest, SizeTextTakesTheFirstRuleThatApplies) {
    QTemporaryDir files;
    const QString path = files.path() + QStringLiteral("/notes.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2500, 'n'));
    file.close();
    const QString missing = files.path() + QStringLiteral("/gone.txt");

    using C = CapturedClipboardItem;
    const std::pair<C, std::optional<QString>> cases[] = {
        {C{"File", "notes.txt", "App", path, std::nullopt, 1234}, formattedByteCount(1234)},
        {C{"File", "notes.txt", "App", path, std::nullopt, std::nullopt}, formattedByteCount(2500)},
        {C{"File", "gone.txt", "App", missing, std::nullopt, std::nullopt},
         formattedByteCount(missing.toUtf8().size())},
        {C{"Image", "Image copied", "App", std::nullopt, QByteArray(1700, 'i'), std::nullopt},
         QStringLiteral("2 KB")},
        {C{"Text", "hi", "App", QStringLiteral("hi"), std::nullopt, std::nullopt}, QStringLiteral("2 bytes")},
        {C{"Image", "Image copied", "App", std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto &[item, expected] : cases)
        EXPECT_EQ(CaptureRecord::sizeText(item), expected) << item.preview.toStdString();
}

TEST_F(CaptureSavingTest, AFailedSaveIsLoggedKeptPendingAndStillHandedOn) {
    QList<ItemPtr> handed;
    service->didSave = [&](const ItemPtr &item, ModelContext &) { handed.append(item); };
    store.context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk full"));
        return std::nullopt;
    });
    LogCapture log;
    service->save(textItem(QStringLiteral("https://example.com"), QStringLiteral("Link")), store.context());
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.first()->contentType(), QStringLiteral("link"));
    EXPECT_TRUE(handed.first()->isInserted());
    EXPECT_EQ(log.messages(QStringLiteral("app.kestrova.Kestrova.Persistence")).size(), 1);

    store.context().setFailureInjector({});
    EXPECT_FALSE(store.context().save()); // the next save writes it
    EXPECT_FALSE(handed.first()->isInserted());
}

TEST_F(CaptureSavingTest, TheDefaultAfterSaveSchedulesTheStorageCleanup) {
    defaults.setValue(SettingsKeys::storageBudgetMB, 512.0);
    ItemPtr large = makeTextItem(QStringLiteral("an old copy"), testTime(1));
    large->setStoredDataByteCount(512 * 1024 * 1024); // the whole budget
    store.context().insert(large);
    ASSERT_FALSE(store.context().save());
    service->save(textItem(QStringLiteral("a new copy")), store.context());
    EXPECT_TRUE(budget.cleanupScheduled());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(budget.cleanupScheduled());
    // The new copy took the history over the budget: the oldest item made room.
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->textContent(), QStringLiteral("a new copy"));
}

TEST_F(CaptureSavingTest, ReviewedItemsAreSavedInOrderOneSecondApart) {
    QList<ItemPtr> handed;
    service->didSave = [&](const ItemPtr &item, ModelContext &) { handed.append(item); };
    const QList<ToastItem> reviewed{
        ToastItem{QUuid::createUuid(), "Text", "A", "App", QStringLiteral("A"), std::nullopt, 1},
        ToastItem{QUuid::createUuid(), "Code", "Code Snippet", "App", QStringLiteral("x = 1;"), std::nullopt,
                  6},
    };
    service->saveReviewedItems(reviewed, store.context());
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[0]->textContent(), QStringLiteral("A"));
    EXPECT_EQ(handed[1]->contentType(), QStringLiteral("code"));
    EXPECT_NE(handed[0]->id(), reviewed[0].id); // a fresh id, not the question's
    const qint64 apart = handed[0]->timestamp().msecsTo(handed[1]->timestamp());
    EXPECT_GE(apart, 1000);
    EXPECT_LT(apart, 2000);
    EXPECT_FALSE(store.context().hasChanges());
}

} // namespace
