/*
 * Drives clipboard capture from a copy on the pasteboard to an entry in the store, and checks
 * which copies are kept and what is saved with them. A test copies something and lets the service
 * handle a tick; the after-save step installed in SetUp appends the item to a list, and growth of
 * that list is how a copy is seen to be kept. The same store context is used to plant entries or
 * inject failures beforehand, so the order of steps within a test matters. Sizes, previews,
 * storage cleanup and reviewed items are covered too.
 */
#include "CaptureFixture.h"

#include "capture/CaptureRecord.h"
#include "capture/TiffImageData.h"
#include "model/ByteCount.h"
#include "model/KestrovaSchema.h"

#include "support/LogCapture.h"
#include "support/TestImages.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>

namespace {

class CaptureSavingTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        // This replaces the service's own after-save step, so the cleanup it would schedule does
        // not run in tests that keep this service.
        service->didSave = [this](const ItemPtr &item, ModelContext &) { handed.append(item); };
    }
    // Another application copies, and capture decides the copy into `context`: whether it was
    // kept as a new entry (handed on as saved).
    bool keeps(const Pasteboard::Contents &contents, ModelContext &context) {
        // The list is not emptied between calls, so the answer comes from its growth rather than
        // from its length.
        const qsizetype before = handed.size();
        pasteboard.copy(contents);
        service->handleTick(context);
        return handed.size() > before;
    }
    bool keeps(const Pasteboard::Contents &contents) { return keeps(contents, store.context()); }
    static Pasteboard::Contents text(const QString &text) { return {{Pasteboard::textType, text.toUtf8()}}; }
    static Pasteboard::Contents file(const QString &path) {
        // A URI list ends its lines with CR LF, and toEncoded percent-encodes characters a URL
        // cannot hold, so a path with spaces still makes a valid entry.
        return {{Pasteboard::uriListType, QUrl::fromLocalFile(path).toEncoded() + "\r\n"}};
    }
    static Pasteboard::Contents image(const QByteArray &encoded, const QString &type = Pasteboard::pngType) {
        return {{type, encoded}};
    }

    // Items in the order the service handed them on, gathered over the whole test. An item arrives
    // here even when its save failed.
    QList<ItemPtr> handed;
};

TEST_F(CaptureSavingTest, DuplicatesAreTheSameKindAndTheSameTrimmedTextOrImage) {
    copy(QStringLiteral("hello"));
    copy(QStringLiteral("hello"));
    copy(QStringLiteral("hello \n"));
    // The third copy differs just in trailing whitespace, so the first entry stands for it and
    // keeps its own text.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("hello")});

    // Another kind with the same text is not a duplicate.
    const QString path = QStringLiteral("/tmp/report.txt");
    EXPECT_TRUE(keeps(file(path)));
    EXPECT_TRUE(keeps(text(path)));
    // The file entry is no longer the latest one, as the text entry came after it, yet it is still
    // found: the look-up reaches past the newest entry.
    EXPECT_FALSE(keeps(file(path)));
    EXPECT_FALSE(keeps(text(QStringLiteral(" /tmp/report.txt\n"))));

    // An entry that carries a deletion date never counts.
    for (const ItemPtr &item : items()) {
        if (item->textContent() == QStringLiteral("hello"))
            item->setDeletedAt(testTime(5));
    }
    // Save returns an error or nothing, so a false result means that it succeeded.
    ASSERT_FALSE(store.context().save());
    EXPECT_TRUE(keeps(text(QStringLiteral("hello"))));

    // Unsaved entries count as if saved.
    store.context().insert(makeTextItem(QStringLiteral("pending")));
    EXPECT_FALSE(keeps(text(QStringLiteral("pending"))));
}

TEST_F(CaptureSavingTest, ImagesAreDuplicatesOnlyWithTheSameBytes) {
    const QByteArray red = png(30, 20, Qt::red);
    const QByteArray blue = png(30, 20, Qt::blue);
    EXPECT_TRUE(keeps(image(red)));
    EXPECT_TRUE(keeps(image(blue))); // same size, different pictures
    // Blue was captured in between, so red has to be matched against an older entry.
    EXPECT_FALSE(keeps(image(red)));
    EXPECT_EQ(items().size(), 2);
}

// A history from before the digests were kept as bytes: its rows change form in the background
// after it opens (or stay half-changed, opened read-only after a rewrite was cut short), and every
// copy of what it holds is still a duplicate, text or image, whichever form its row has.
TEST_F(CaptureSavingTest, DuplicatesAreFoundInAHistoryWhoseDigestsAreStillText) {
    const QByteArray red = png(30, 20, Qt::red);
    const QByteArray blue = png(30, 20, Qt::blue);
    for (const TextDigestRows rows : {TextDigestRows::all, TextDigestRows::everyOther}) {
        SCOPED_TRACE(int(rows));
        // Locals are destroyed in reverse order, so the container declared further down goes
        // before the directory that holds its file.
        QTemporaryDir history;
        const QString path = history.filePath(QStringLiteral("default.store"));
        // Rows 1 and 3 keep text in both cases; rows 2 and 4 in the first only.
        writeStoreWithTextDigests(path, rows, [&](ModelContext &context) {
            for (const Pasteboard::Contents &contents :
                 {text(QStringLiteral("first")), text(QStringLiteral("second")), image(red), image(blue)})
                ASSERT_TRUE(keeps(contents, context));
        });
        ModelContainer::Configuration configuration;
        configuration.path = path;
        configuration.readOnly = rows == TextDigestRows::everyOther;
        StoreError error;
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        ASSERT_TRUE(container) << error.description().toStdString();
        ModelContext &context = container->mainContext();
        for (const QString &copied : {QStringLiteral("first"), QStringLiteral(" second\n")})
            EXPECT_FALSE(keeps(text(copied), context)) << copied.toStdString();
        EXPECT_FALSE(keeps(image(red), context));
        EXPECT_FALSE(keeps(image(blue), context));
        LogCapture log; // the read-only history cannot save the new copies
        // Two copies the history does not hold must still be kept. Without them, the refusals
        // above would also pass if capture had stopped keeping anything.
        EXPECT_TRUE(keeps(text(QStringLiteral("third")), context));
        EXPECT_TRUE(keeps(image(png(30, 20, Qt::green)), context));
    }
}

TEST_F(CaptureSavingTest, TheDuplicateSwitchAndAFailedLookUp) {
    defaults.setValue(SettingsKeys::avoidDuplicateItems, false);
    copy(QStringLiteral("again"));
    copy(QStringLiteral("again"));
    EXPECT_EQ(items().size(), 2);

    // The look-up has to be back on before fetches fail: with the switch off, two equal copies
    // were just stored, and the failure below would have nothing to act on.
    defaults.remove(SettingsKeys::avoidDuplicateItems);
    LogCapture log;
    store.context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Fetch)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk gone"));
        return std::nullopt;
    });
    // A look-up that fails counts as finding no duplicate, so the copy is kept although equal
    // entries exist. Losing a copy would be worse than storing it twice.
    EXPECT_TRUE(keeps(text(QStringLiteral("again"))));
    const auto messages = log.messages(QStringLiteral("app.kestrova.Kestrova.Persistence"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().text.contains(QStringLiteral("fetch failed at")))
        << messages.first().text.toStdString();
}

TEST_F(CaptureSavingTest, SavedItemsCarryEveryField) {
    // The accented letter takes two bytes in UTF-8, so these 15 characters make 16 bytes. That
    // tells a byte count from a character count, and the outer whitespace shows that the text is
    // stored untrimmed.
    const QString copied = QStringLiteral(" caf\u00e9 au lait \n");
    ASSERT_TRUE(keeps(text(copied)));
    ASSERT_EQ(items().size(), 1);
    const ItemPtr saved = items().first();
    EXPECT_EQ(saved->contentType(), QStringLiteral("text"));
    EXPECT_EQ(saved->textContent(), copied);
    EXPECT_EQ(saved->sourceApp(), QStringLiteral("Terminal"));
    EXPECT_EQ(saved->fileSize(), formattedByteCount(copied.toUtf8().size()));
    EXPECT_EQ(saved->storedDataByteCount(), copied.toUtf8().size());
    EXPECT_FALSE(saved->previewImageDataByteCount().has_value());
    EXPECT_FALSE(saved->isPinned());
    EXPECT_TRUE(saved->categories().isEmpty());
    EXPECT_FALSE(saved->deletedAt().has_value());
    // The timestamp comes from the moment of capture, so a few seconds are allowed for a slow run.
    EXPECT_LE(qAbs(saved->timestamp().secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST_F(CaptureSavingTest, LargeImagesGetAPreviewAndSmallOnesNone) {
    QImage large(2000, 1000, QImage::Format_RGB32);
    large.fill(QColor(90, 140, 200));
    ASSERT_TRUE(keeps(image(*TiffImageData::encode(large), Pasteboard::tiffType)));
    QImage small(800, 600, QImage::Format_RGB32);
    small.fill(Qt::green);
    const QByteArray smallTiff = *TiffImageData::encode(small);
    // A precondition for the case without a preview. At three bytes a pixel, 800 by 600 would take
    // 1,440,000 bytes, so this holds because the single colour compresses well.
    ASSERT_LT(smallTiff.size(), 750'000);
    ASSERT_TRUE(keeps(image(smallTiff, Pasteboard::tiffType)));

    ASSERT_EQ(handed.size(), 2);
    const std::optional<QByteArray> preview = handed[0]->previewImageData();
    ASSERT_TRUE(preview.has_value());
    // The width goes from 2000 to 960, a factor of 0.48, and the height follows from 1000 to 480,
    // so the proportions are kept.
    EXPECT_EQ(QImage::fromData(*preview).size(), QSize(960, 480));
    ASSERT_TRUE(handed[0]->imageDataByteCount().has_value());
    // The stored size counts the preview along with the image; without a preview it equals the
    // image's size alone.
    EXPECT_EQ(handed[0]->storedDataByteCount(), *handed[0]->imageDataByteCount() + preview->size());
    EXPECT_FALSE(handed[1]->previewImageData().has_value());
    EXPECT_EQ(handed[1]->storedDataByteCount(), handed[1]->imageDataByteCount());
}

TEST_F(CaptureSavingTest, SizeTextTakesTheFirstRuleThatApplies) {
    QTemporaryDir files;
    const QString path = files.path() + QStringLiteral("/notes.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2500, 'n'));
    // Closing flushes the buffered bytes, so the file has its 2500 bytes on disk before sizeText
    // looks at it.
    file.close();
    const QString missing = files.path() + QStringLiteral("/gone.txt");

    using C = CapturedClipboardItem;
    // The order of precedence shows in the first three rows. A size given with the item, 1234,
    // wins over the 2500 bytes on disk; without it the file's size is used; and when the file is
    // gone, the byte length of the path text is left. Image data of 1700 bytes rounds to 2 KB, and
    // an item with none of these has no size text.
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
    store.context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk full"));
        return std::nullopt;
    });
    LogCapture log;
    // The result is ignored because the list is checked right after.
    keeps(text(QStringLiteral("https://example.com")));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.first()->contentType(), QStringLiteral("link"));
    // Still marked as inserted, the item waits in the context, so nothing is lost and a later save
    // can write it.
    EXPECT_TRUE(handed.first()->isInserted());
    EXPECT_EQ(log.messages(QStringLiteral("app.kestrova.Kestrova.Persistence")).size(), 1);

    store.context().setFailureInjector({});
    EXPECT_FALSE(store.context().save()); // the next save writes it
    EXPECT_FALSE(handed.first()->isInserted());
}

TEST_F(CaptureSavingTest, TheDefaultAfterSaveSchedulesTheStorageCleanup) {
    // The list of handed items no longer grows with this service, so keeps would report false
    // here; the test uses copy and reads the store instead.
    service = std::make_unique<ClipboardCaptureService>(dependencies()); // its own after-save step
    defaults.setValue(SettingsKeys::storageBudgetMB, 512.0);
    ItemPtr large = makeTextItem(QStringLiteral("an old copy"), testTime(1));
    // Just the recorded count is set, with no such data behind it. It fills the budget exactly, so
    // the 10 bytes of the new copy are enough to go over.
    large->setStoredDataByteCount(512 * 1024 * 1024); // the whole budget
    store.context().insert(large);
    ASSERT_FALSE(store.context().save());
    copy(QStringLiteral("a new copy"));
    // Saving merely schedules the cleanup; it runs once the test clock has moved on, which is why
    // the entries are counted after the advance.
    EXPECT_TRUE(budget.cleanupScheduled());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(budget.cleanupScheduled());
    // The new copy took the history over the budget: the oldest item made room.
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->textContent(), QStringLiteral("a new copy"));
}

TEST_F(CaptureSavingTest, ReviewedItemsAreSavedInOrderOneSecondApart) {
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
    // The second item is stamped a full second later, so sorting by time keeps the reviewed order.
    // The upper bound rules out a gap of two steps.
    EXPECT_GE(apart, 1000);
    EXPECT_LT(apart, 2000);
    // No changes are left pending, so saveReviewedItems has saved the context itself and the
    // caller need not.
    EXPECT_FALSE(store.context().hasChanges());
}

} // namespace
