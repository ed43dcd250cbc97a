#include "CaptureFixture.h"

#include "capture/CaptureRecord.h"
#include "capture/ClipboardContentReader.h"
#include "capture/ImageDownsampler.h"
#include "capture/NeverKeptContent.h"
#include "capture/SocialPreviewService.h"
#include "capture/TiffImageData.h"
#include "platform/store/StoreWriter.h"

#include "support/FakeLinkMetadataProvider.h"
#include "support/LibpngWriter.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

// Holds every copy's heavy steps until the test lets them run, in the order it chooses.
class Gate {
public:
    std::function<void(std::function<void()>)> executor() {
        return [this](std::function<void()> work) { m_held.push_back(std::move(work)); };
    }
    int held() const { return int(m_held.size()); }
    // Runs one held copy on a thread of its own, as the pool would, and waits for it.
    void runOnWorker(int index) {
        std::function<void()> work = std::exchange(m_held.at(size_t(index)), nullptr);
        std::thread thread(std::move(work));
        thread.join();
    }
    void runHere(int index) {
        std::function<void()> work = std::exchange(m_held.at(size_t(index)), nullptr);
        work();
    }
    // Runs here every held job not run yet, those they hand on too.
    void runTheRest() {
        for (size_t k = 0; k < m_held.size(); ++k) {
            if (std::function<void()> work = std::exchange(m_held[k], nullptr))
                work();
        }
    }

private:
    std::vector<std::function<void()>> m_held;
};

class CapturePipelineTest : public CaptureFixture {
protected:
    void useExecutor(std::function<void(std::function<void()>)> executor) {
        ClipboardCaptureService::Dependencies d = dependencies();
        d.executor = std::move(executor);
        service = std::make_unique<ClipboardCaptureService>(d);
    }
    void useWorkerThreads() {
        ClipboardCaptureService::Dependencies d = dependencies();
        d.executor = nullptr;
        service = std::make_unique<ClipboardCaptureService>(d);
    }
    bool drain() {
        return QTest::qWaitFor([&] { return !service->hasPendingCopies(); }, 30000);
    }
    static QByteArray uri(const QString &path) { return QUrl::fromLocalFile(path).toEncoded() + "\r\n"; }
};

// A clipboard whose owner answers late: a change is read only when the test says so.
class LatePasteboard : public FakePasteboard {
public:
    ClipboardSnapshotPtr currentSnapshot() const override {
        if (!m_read)
            m_read =
                std::make_shared<const ClipboardSnapshot>(ClipboardSnapshot{0, true, {}, {}, std::nullopt});
        return m_read;
    }
    void finishReading() {
        m_read = FakePasteboard::currentSnapshot();
        Q_EMIT snapshotRead();
    }

private:
    mutable ClipboardSnapshotPtr m_read;
};

TEST_F(CapturePipelineTest, EachCopyTransfersEveryTypeItReadsOnce) {
    QTemporaryDir files;
    const QString report = files.path() + QStringLiteral("/report.txt");
    QFile(report).open(QIODevice::WriteOnly);
    const QByteArray pngBytes = png(30, 20);
    const QByteArray tiffBytes = encodedTestImage(30, 20, Qt::red, "tiff");
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    const QString targets = QStringLiteral("TARGETS");

    struct Case {
        const char *name;
        Pasteboard::Contents contents;
        QHash<QString, int> transfers;
        std::optional<QString> storedType; // nothing: not stored
    };
    const Case cases[] = {
        {"text", {{Pasteboard::textType, "plain words"}}, {{targets, 1}, {Pasteboard::textType, 1}}, "text"},
        {"file with its path as text",
         {{Pasteboard::uriListType, uri(report)}, {Pasteboard::textType, report.toUtf8()}},
         {{targets, 1}, {Pasteboard::uriListType, 1}, {Pasteboard::textType, 1}},
         "file"},
        {"png image", {{Pasteboard::pngType, pngBytes}}, {{targets, 1}, {Pasteboard::pngType, 1}}, "image"},
        {"tiff image offered as png too",
         {{Pasteboard::tiffType, tiffBytes}, {Pasteboard::pngType, pngBytes}},
         {{targets, 1}, {Pasteboard::tiffType, 1}},
         "image"},
        {"image with a caption",
         {{Pasteboard::textType, "caption"}, {Pasteboard::pngType, png(31, 20)}},
         {{targets, 1}, {Pasteboard::textType, 1}, {Pasteboard::pngType, 1}},
         "image"},
        {"password manager secret",
         {{Pasteboard::textType, "hunter2 secret"}, {hint, "secret"}},
         {{targets, 1}, {hint, 1}},
         std::nullopt},
        {"concealed",
         {{Pasteboard::textType, "concealed words"}, {QStringLiteral("org.nspasteboard.ConcealedType"), ""}},
         {{targets, 1}},
         std::nullopt},
        {"the application's own marker",
         {{Pasteboard::textType, "marked words"}, {NeverKeptContent::ownWriteMarkerType, "ignore"}},
         {{targets, 1}},
         std::nullopt},
    };
    for (const Case &c : cases) {
        const QHash<QString, int> before = pasteboard.transfers();
        const qsizetype stored = items().size();
        pasteboard.copy(c.contents);
        tick();
        tick(); // nothing new: nothing transferred
        QHash<QString, int> made;
        for (auto it = pasteboard.transfers().cbegin(); it != pasteboard.transfers().cend(); ++it) {
            if (const int count = it.value() - before.value(it.key()))
                made.insert(it.key(), count);
        }
        EXPECT_EQ(made, c.transfers) << c.name;
        if (c.storedType) {
            ASSERT_EQ(items().size(), stored + 1) << c.name;
            EXPECT_EQ(items().last()->contentType(), *c.storedType) << c.name;
        } else {
            EXPECT_EQ(items().size(), stored) << c.name;
        }
    }
    // The application's own write is spent before anything is read.
    const QHash<QString, int> before = pasteboard.transfers();
    writer.writeText(QStringLiteral("from a card"));
    tick();
    EXPECT_EQ(pasteboard.transfers(), before);
    EXPECT_EQ(pasteboard.contentReads(), 0); // capture never used the per-call readers
}

TEST_F(CapturePipelineTest, AnUnreadableImageFallsBackToTheNextOfferedType) {
    QByteArray broken = encodedTestImage(30, 20, Qt::red, "tiff");
    broken.truncate(8); // a header that names no image
    pasteboard.copy({{Pasteboard::tiffType, broken}, {Pasteboard::pngType, png(30, 20)}});
    tick();
    EXPECT_EQ(pasteboard.transfers(Pasteboard::tiffType), 1);
    EXPECT_EQ(pasteboard.transfers(Pasteboard::pngType), 1);
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(QImage::fromData(*items().first()->imageData(), "tiff").size(), QSize(30, 20));
}

TEST_F(CapturePipelineTest, ACopyReadLateIsDecidedWhenItsSnapshotArrives) {
    LatePasteboard late;
    ClipboardCaptureService::Dependencies d = dependencies();
    d.pasteboard = &late;
    service = std::make_unique<ClipboardCaptureService>(d);

    late.copyText(QStringLiteral("read late"));
    tick();
    EXPECT_TRUE(service->hasPendingCopies());
    EXPECT_TRUE(items().isEmpty());
    late.finishReading();
    EXPECT_FALSE(service->hasPendingCopies());
    EXPECT_EQ(texts(), QStringList{QStringLiteral("read late")});

    // A change replaced before it was read is left to the tick of the change that replaced it.
    late.copyText(QStringLiteral("replaced"));
    tick();
    late.copyText(QStringLiteral("replacement"));
    tick();
    late.finishReading();
    EXPECT_FALSE(service->hasPendingCopies());
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("read late"), QStringLiteral("replacement")}));
    EXPECT_EQ(late.transfers(QStringLiteral("TARGETS")), 2);
}

TEST_F(CapturePipelineTest, CopiesAreSavedInTheOrderTheyWereMadeWhicheverFinishesFirst) {
    Gate gate;
    useExecutor(gate.executor());
    copy(QStringLiteral("first"));
    pasteboard.copy({{Pasteboard::pngType, png(40, 30)}});
    tick();
    copy(QStringLiteral("third"));
    ASSERT_EQ(gate.held(), 3);

    gate.runOnWorker(2);
    gate.runOnWorker(1);
    runQueued();
    EXPECT_TRUE(items().isEmpty()); // waiting for the first
    EXPECT_TRUE(service->hasPendingCopies());
    gate.runOnWorker(0);
    runQueued();
    EXPECT_FALSE(service->hasPendingCopies());
    QStringList kinds;
    for (const ItemPtr &item : items())
        kinds << item->contentType() + QLatin1Char(':') + item->textContent().value_or(QString());
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("text:first"), QStringLiteral("image:"),
                                  QStringLiteral("text:third")}));
}

TEST_F(CapturePipelineTest, AnOwnWriteMadeWhileACopyIsPreparedComesAfterThatCopy) {
    Gate gate;
    useExecutor(gate.executor());
    copy(QStringLiteral("copied elsewhere"));
    // The application writes while that copy is still being prepared, and another application
    // then offers the written text again.
    writer.writeText(QStringLiteral("written here"));
    runQueued();
    clock.advance(std::chrono::milliseconds(500));
    tick(); // the write's own change
    copy(QStringLiteral("written here"));
    ASSERT_EQ(gate.held(), 2);
    gate.runHere(1);
    gate.runHere(0);
    // Saving the first copy clears the own text it saw, not the one written after it.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("copied elsewhere")});
    EXPECT_EQ(toast.explicitlyCopiedText(), QStringLiteral("written here"));
}

TEST_F(CapturePipelineTest, ADestroyedServiceDropsWhatItsWorkersStillFinish) {
    Gate gate;
    useExecutor(gate.executor());
    copy(QStringLiteral("never saved"));
    service.reset();
    gate.runOnWorker(0);
    runQueued();
    EXPECT_TRUE(items().isEmpty());

    // With the service's own threads: destruction does not wait for a large image.
    useWorkerThreads();
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(QColor(1, 2, 3));
    pasteboard.copy({{Pasteboard::tiffType, *TiffImageData::encode(large)}});
    tick();
    service.reset();
    QTest::qWait(50);
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(CapturePipelineTest, ThePipelineOnWorkerThreadsStoresWhatWasCopied) {
    useWorkerThreads();
    copy(QStringLiteral("on a worker"));
    pasteboard.copy({{Pasteboard::pngType, png(50, 40)}});
    tick();
    ASSERT_TRUE(drain());
    ASSERT_EQ(items().size(), 2);
    EXPECT_EQ(items()[0]->textContent(), QStringLiteral("on a worker"));
    EXPECT_EQ(items()[1]->contentType(), QStringLiteral("image"));
}

TEST_F(CapturePipelineTest, OnlyRegularFilesAreOpenedAsImages) {
    QTemporaryDir files;
    const QString fifo = files.path() + QStringLiteral("/waiting.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linked = files.path() + QStringLiteral("/linked.png");
    ASSERT_TRUE(QFile::link(fifo, linked));
    const QString real = files.path() + QStringLiteral("/real.png");
    {
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(12, 10));
    }
    const QString other = files.path() + QStringLiteral("/other.png");
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(14, 10));
    }
    const QString linkedReal = files.path() + QStringLiteral("/shortcut.jpg");
    ASSERT_TRUE(QFile::link(other, linkedReal));

    // On worker threads, so that a reader stuck on the pipe fails the test instead of hanging it.
    useWorkerThreads();
    const std::pair<QString, QString> cases[] = {
        {fifo, QStringLiteral("file")},
        {linked, QStringLiteral("file")},
        {real, QStringLiteral("image")},
        {linkedReal, QStringLiteral("image")},
    };
    for (const auto &[path, kind] : cases) {
        const qsizetype before = items().size();
        pasteboard.copy({{Pasteboard::uriListType, uri(path)}});
        tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() == before + 1; }, 10000))
            << path.toStdString();
        const ItemPtr item = items().last();
        EXPECT_EQ(item->contentType(), kind) << path.toStdString();
        if (kind == QLatin1String("file")) {
            EXPECT_EQ(item->textContent(), path);
        }
    }
}

TEST_F(CapturePipelineTest, AnImageOfSixtyFourMegapixelsDecodes) {
    // Opaque and of one colour, written with little compression: large to decode, quick to make.
    QImage huge(8000, 8000, QImage::Format_RGB32); // 256 MB decoded, twice Qt's default limit
    huge.fill(QColor(20, 120, 220));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(90);
        ASSERT_TRUE(writer.write(huge));
    }
    huge = QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Qt's readers keep the one limit the program set at its start.
    const QImage decoded = QImageReader(&buffer).read();
    EXPECT_EQ(decoded.size(), QSize(8000, 8000));
    EXPECT_EQ(decoded.pixel(7999, 7999), QColor(20, 120, 220).rgb());
}

namespace {

// A PNG of one grey or colour written by libpng: small, however many pixels it names.
QByteArray flatPng(int side, int colorType, int bitDepth, bool interlaced) {
    LibpngPicture picture{side, side, colorType, bitDepth, interlaced, {}, {}};
    picture.beforePixels = [](png_structp png, png_infop) { png_set_compression_level(png, 1); };
    picture.fillRow = [](int, std::vector<png_byte> &row) { std::fill(row.begin(), row.end(), 0x5a); };
    return writtenByLibpng(picture);
}

std::optional<QSize> storedImageSize(const ItemPtr &item) {
    const std::optional<QByteArray> data = item->imageData();
    if (!data)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(*data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

const QString captureLogCategory = QStringLiteral("app.kestrova.Kestrova.Capture");

} // namespace

// A link's preview picture is held to a smaller size than a copied image; fetching one leaves the
// size a copied image may take as it was.
TEST_F(CapturePipelineTest, ALargeImageCopiedAfterALinkPreviewIsKept) {
    FakeLinkMetadataProvider provider;
    SocialPreviewService previews({&provider, &budget});
    ClipboardCaptureService::Dependencies d = dependencies();
    d.linkPreviews = &previews;
    service = std::make_unique<ClipboardCaptureService>(d);

    const QUrl page(QStringLiteral("https://example.com/article"));
    copy(page.toString());
    ASSERT_EQ(provider.openPages(), QList<QUrl>{page});
    QSignalSpy loaded(&previews, &SocialPreviewService::loadFinished);
    provider.complete(page, png(40, 30));
    ASSERT_EQ(loaded.size(), 1);
    ASSERT_TRUE(loaded.first().at(1).toBool()) << "the preview was stored";

    // 144 MB decoded, by Qt's own reader (a TIFF is decoded whole): more than a preview's picture
    // may take, well within a copy's.
    QImage large(6000, 6000, QImage::Format_RGB32);
    large.fill(QColor(20, 120, 220));
    const std::optional<QByteArray> tiff = TiffImageData::encode(large);
    large = QImage();
    ASSERT_TRUE(tiff.has_value());
    pasteboard.copy({{Pasteboard::tiffType, *tiff}});
    LogCapture log;
    tick();
    ASSERT_EQ(items().size(), 2);
    EXPECT_EQ(items().last()->contentType(), QStringLiteral("image"));
    EXPECT_EQ(storedImageSize(items().last()), QSize(6000, 6000));
    EXPECT_TRUE(log.messages(captureLogCategory).isEmpty());
}

namespace {

// An opaque PNG of 16-bit RGBA samples: every alpha 65535, colours in steps 8 bits cannot hold.
QByteArray opaque16BitPng(QSize size) {
    LibpngPicture picture{size.width(), size.height(), PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}, {}};
    picture.beforePixels = [](png_structp png, png_infop) { png_set_compression_level(png, 1); };
    picture.fillRow = [](int y, std::vector<png_byte> &row) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i % 8 >= 6)
                row[i] = 0xff; // alpha
            else if (i % 2 == 0)
                row[i] = png_byte(i * 7 + size_t(y) * 13 + (i >> 4)); // a sample's high byte
            else
                row[i] = png_byte(i * 89 + size_t(y) * 37); // and its low byte, unlike it
        }
    };
    return writtenByLibpng(picture);
}

QImage at16Bits(const QByteArray &encoded) {
    return QImage::fromData(encoded).convertToFormat(QImage::Format_RGBA64);
}

// The largest difference of a sample between two pictures of the same size, at 16 bits.
int largestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const quint16 *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const quint16 *>(b.constScanLine(y));
        for (int i = 0; i < a.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(lineA[i]) - int(lineB[i])));
    }
    return largest;
}

} // namespace

// A picture copied with 16 bits a sample is pasted back with them, whether it is decoded whole or
// read a band at a time.
TEST_F(CapturePipelineTest, AnOpaque16BitPictureIsPastedBackAsItWasCopied) {
    const QList<QSize> sizes{QSize(69, 65), QSize(2000, 2000)};
    ASSERT_GE(qint64(sizes.last().width()) * sizes.last().height(), ClipboardContentReader::bandedPixelCount);
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        const QByteArray copied = opaque16BitPng(size);
        pasteboard.copy({{Pasteboard::pngType, copied}});
        tick();
        const QList<ItemPtr> stored = items();
        const auto item = std::find_if(stored.cbegin(), stored.cend(),
                                       [&](const ItemPtr &item) { return storedImageSize(item) == size; });
        ASSERT_NE(item, stored.cend());
        const std::optional<QByteArray> tiff = (*item)->imageData();
        ASSERT_TRUE(tiff.has_value());
        ASSERT_TRUE(writer.writeImage(*tiff));
        const std::optional<QByteArray> pasted = pasteboard.data(Pasteboard::pngType);
        ASSERT_TRUE(pasted.has_value());
        const QImage original = at16Bits(copied);
        const QImage pastedBack = at16Bits(*pasted);
        ASSERT_EQ(original.size(), size);
        ASSERT_EQ(pastedBack.size(), size);
        EXPECT_EQ(largestDifference(pastedBack, original), 0);
        clock.advance(std::chrono::milliseconds(500)); // the paste's own write is over
    }
}

// An image file copied by reference is read as copied image data is, with the same refusals: a
// small PNG naming a picture too large to decode whole is refused before a pixel is read, with the
// log line, and the file is kept as a copied file.
TEST_F(CapturePipelineTest, AnImageFileTooLargeToDecodeIsRefusedAsImageDataIs) {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("interlaced.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(flatPng(16000, PNG_COLOR_TYPE_GRAY, 1, true));
    }
    pasteboard.copy({{Pasteboard::uriListType, uri(path)}});
    LogCapture log;
    tick();
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->contentType(), QStringLiteral("file"));
    EXPECT_EQ(items().first()->textContent(), path);
    const QList<LogCapture::Message> lines = log.messages(captureLogCategory);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().text,
              QStringLiteral("The copied image was not kept: its image file is a PNG of 16000 x 16000 pixels "
                             "that is interlaced; such a PNG is decoded whole, and kept only up to 16777216 "
                             "pixels"));
}

TEST_F(CapturePipelineTest, AWaitingImageIsKeptInAPrivateFileUntilTheAnswer) {
    defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    QDir store(storeFolder());
    auto pendingFiles = [&] {
        return store.entryList({QStringLiteral("spooled-value-*")}, QDir::Files | QDir::Hidden);
    };
    enum class Answer { Save, Dismiss, Expire };
    int n = 0;
    for (const Answer answer : {Answer::Save, Answer::Dismiss, Answer::Expire}) {
        const QByteArray image = png(20 + n, 10);
        pasteboard.copy({{Pasteboard::pngType, image}});
        tick();
        runQueued();
        clock.advance(std::chrono::seconds(2)); // past the repeat filter for the next round
        ++n;
        const QStringList files = pendingFiles();
        ASSERT_EQ(files.size(), 1);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(store.filePath(files.first())).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const NotificationRequest question = center.added().last().request;
        const qsizetype saved = items().size();
        switch (answer) {
        case Answer::Save:
            center.respond(question, QStringLiteral("SAVE_COPY_ACTION"));
            runQueued();
            ASSERT_EQ(items().size(), saved + 1);
            EXPECT_EQ(QImage::fromData(*items().last()->imageData(), "tiff").size(), QSize(20, 10));
            EXPECT_EQ(items().last()->imageDigest(), Item::imageDigest(*items().last()->imageData()));
            EXPECT_EQ(items().last()->previewImageData(),
                      ImageDownsampler::downsampledImageData(*items().last()->imageData(),
                                                             CaptureRecord::previewPixelLimit));
            break;
        case Answer::Dismiss:
            center.respond(question, NotificationResponse::dismissActionIdentifier);
            runQueued();
            break;
        case Answer::Expire:
            clock.advance(ToastWindowManager::pendingSaveLifetime);
            break;
        }
        EXPECT_TRUE(pendingFiles().isEmpty()) << int(answer);
    }
    EXPECT_EQ(items().size(), 1);
}

// A large image's TIFF, written to a private file as it was coded, waits in that file for the
// answer instead of being written out again, and goes with the pending save whatever the answer.
TEST_F(CapturePipelineTest, AWaitingLargeImageWaitsInTheFileItWasCodedInto) {
    defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    QDir store(storeFolder());
    auto filesOf = [&](const char *pattern) {
        return store.entryList({QString::fromLatin1(pattern)}, QDir::Files | QDir::Hidden);
    };
    const int side = 2000;
    ASSERT_GE(qint64(side) * side, ClipboardContentReader::bandedPixelCount);
    int n = 0;
    for (const bool save : {true, false}) {
        const QByteArray image = png(side, side, QColor(10 + n, 20, 30));
        ++n;
        pasteboard.copy({{Pasteboard::pngType, image}});
        tick();
        runQueued();
        clock.advance(std::chrono::seconds(2)); // past the repeat filter for the next round
        EXPECT_EQ(filesOf("*").size(), 1);      // not written out a second time
        const NotificationRequest question = center.added().last().request;
        center.respond(question, save ? QStringLiteral("SAVE_COPY_ACTION")
                                      : NotificationResponse::dismissActionIdentifier);
        runQueued();
        EXPECT_TRUE(filesOf("spooled-value-*").isEmpty()) << save;
        if (save) {
            ASSERT_EQ(items().size(), 1);
            const std::optional<QByteArray> expected = TiffImageData::encode(QImage::fromData(image, "png"));
            ASSERT_TRUE(expected.has_value());
            EXPECT_TRUE(items().last()->imageData() == *expected);
            EXPECT_EQ(items().last()->imageDigest(), Item::imageDigest(*expected));
            const std::optional<QByteArray> preview = items().last()->previewImageData();
            ASSERT_TRUE(preview.has_value());
            EXPECT_TRUE(preview ==
                        ImageDownsampler::downsampledImageData(*expected, CaptureRecord::previewPixelLimit));
        }
    }
    EXPECT_EQ(items().size(), 1);
}

// Answering Save for an image leaves its record (the preview decoded from the waiting file) to the
// pool and its storing to the writer, as an automatic save; a copy answered after it waits for it.
TEST_F(CapturePipelineTest, AnImageSavedAfterAskingIsMadeOnThePoolAndStoredInAnswerOrder) {
    Gate gate;
    useExecutor(gate.executor());
    TestStore fileStore(TestStore::Kind::File);
    StoreWriter &storeWriter = *fileStore.container().storeWriter();
    service->setStoreWriter(&storeWriter);
    QList<ItemPtr> handedOn;
    service->didSave = [&handedOn](const ItemPtr &item, ModelContext &) { handedOn << item; };
    defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    const auto spooledFiles = [this] {
        return QDir(storeFolder()).entryList({QStringLiteral("spooled-value-*")}, QDir::Files | QDir::Hidden);
    };
    const auto stored = [&] {
        auto fetched =
            fileStore.context().fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        return fetched ? *fetched : QList<ItemPtr>();
    };

    const int side = 2000;
    ASSERT_GE(qint64(side) * side, ClipboardContentReader::bandedPixelCount);
    const QByteArray image = png(side, side, QColor(40, 50, 60));
    pasteboard.copy({{Pasteboard::pngType, image}});
    service->handleTick(fileStore.context());
    ASSERT_EQ(gate.held(), 1);
    gate.runOnWorker(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->hasPendingCopies(); }, 30000));
    runQueued();
    ASSERT_EQ(center.added().size(), 1);
    const NotificationRequest imageQuestion = center.added().last().request;
    ASSERT_EQ(spooledFiles().size(), 1);

    clock.advance(std::chrono::seconds(2));
    pasteboard.copyText(QStringLiteral("answered later"));
    service->handleTick(fileStore.context());
    gate.runHere(gate.held() - 1);
    runQueued();
    ASSERT_EQ(center.added().size(), 2);
    const NotificationRequest textQuestion = center.added().last().request;

    const int making = gate.held();
    center.respond(imageQuestion, QStringLiteral("SAVE_COPY_ACTION"));
    runQueued();
    center.respond(textQuestion, QStringLiteral("SAVE_COPY_ACTION"));
    runQueued();
    ASSERT_EQ(gate.held(), making + 1); // the image's record is left to the pool
    EXPECT_TRUE(handedOn.isEmpty());    // and the text waits for the image answered before it
    EXPECT_EQ(service->unsavedCopyCount(), 0);

    gate.runOnWorker(making);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOn.size() == 2; }, 30000));
    ASSERT_TRUE(storeWriter.waitUntilIdle(std::chrono::seconds(30)));
    ASSERT_EQ(stored().size(), 2);
    // Stored in the order of the answers, each stamped when it was answered.
    const ItemPtr &savedImage = handedOn[0];
    EXPECT_EQ(savedImage->contentType(), QStringLiteral("image"));
    EXPECT_EQ(handedOn[1]->textContent(), QStringLiteral("answered later"));
    EXPECT_LE(savedImage->timestamp(), handedOn[1]->timestamp());
    const std::optional<QByteArray> expected = TiffImageData::encode(QImage::fromData(image, "png"));
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(savedImage->imageData() == *expected);
    EXPECT_EQ(savedImage->imageDigest(), Item::imageDigest(*expected));
    const std::optional<QByteArray> preview = savedImage->previewImageData();
    ASSERT_TRUE(preview.has_value());
    EXPECT_TRUE(preview ==
                ImageDownsampler::downsampledImageData(*expected, CaptureRecord::previewPixelLimit));

    // What the pool was handed to let go of besides goes too, and no file stays.
    gate.runTheRest();
    runQueued();
    EXPECT_TRUE(spooledFiles().isEmpty());
}

// The store an answered image was meant for goes away while its record is made: nothing is stored,
// and its file is let go of on the pool.
TEST_F(CapturePipelineTest, AnAnsweredImageWhoseStoreWentAwayIsDroppedWithItsFile) {
    Gate gate;
    useExecutor(gate.executor());
    defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    const auto pendingFiles = [this] {
        return QDir(storeFolder()).entryList({QStringLiteral("spooled-value-*")}, QDir::Files | QDir::Hidden);
    };
    auto other = std::make_unique<TestStore>();
    pasteboard.copy({{Pasteboard::pngType, png(30, 20)}});
    service->handleTick(other->context());
    ASSERT_EQ(gate.held(), 1);
    gate.runHere(0);
    runQueued();
    ASSERT_EQ(pendingFiles().size(), 1);
    center.respond(center.added().last().request, QStringLiteral("SAVE_COPY_ACTION"));
    runQueued();
    ASSERT_EQ(gate.held(), 2);

    other.reset();
    gate.runOnWorker(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.held() == 3; }, 30000));
    EXPECT_EQ(pendingFiles().size(), 1); // not removed on this thread
    gate.runOnWorker(2);
    EXPECT_TRUE(pendingFiles().isEmpty());
    EXPECT_TRUE(items().isEmpty());
}

} // namespace
