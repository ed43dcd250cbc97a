#include "CaptureFixture.h"

#include "capture/ClipboardPollingMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

class ClipboardCaptureServiceTest : public CaptureFixture {};

TEST_F(ClipboardCaptureServiceTest, WhatIsOnTheClipboardAtStartIsNeverCaptured) {
    pasteboard.copyText(QStringLiteral("before start"));
    service = std::make_unique<ClipboardCaptureService>(dependencies());
    tick();
    tick();
    EXPECT_TRUE(items().isEmpty());

    copy(QStringLiteral("before start")); // the same text copied again is a new change
    EXPECT_EQ(texts(), QStringList{QStringLiteral("before start")});
}

TEST_F(ClipboardCaptureServiceTest, ATickWithoutChangeReadsNeitherClipboardNorStore) {
    copy(QStringLiteral("first"));
    int storeOperations = 0;
    store.context().setFailureInjector([&](StoreOperation) {
        ++storeOperations;
        return std::optional<StoreError>();
    });
    const int reads = pasteboard.contentReads();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(pasteboard.contentReads(), reads);
    EXPECT_EQ(storeOperations, 0);
}

// A large copy must not stay in memory twice: in the saved item and in the clipboard's snapshot.
TEST_F(ClipboardCaptureServiceTest, TheClipboardIsToldOnceACopysContentWasTaken) {
    copy(QStringLiteral("taken once"));
    const qint64 first = pasteboard.changeCount();
    pasteboard.copy(
        {{Pasteboard::textType, "a secret"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}});
    tick();
    runQueued();
    EXPECT_EQ(pasteboard.releasedChanges(), (QList<qint64>{first, pasteboard.changeCount()}));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("taken once")});
}

TEST_F(ClipboardCaptureServiceTest, CopiesWhilePausedAreNeverCaptured) {
    defaults.setValue(SettingsKeys::isTrackingPaused, true);
    copy(QStringLiteral("while paused"));
    defaults.setValue(SettingsKeys::isTrackingPaused, false);
    tick();
    EXPECT_TRUE(items().isEmpty());
    copy(QStringLiteral("after resuming"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("after resuming")});
}

TEST_F(ClipboardCaptureServiceTest, ChangesAreDecidedOnTheNextTurnOfTheEventLoop) {
    service->startCapture(&store.context());
    EXPECT_TRUE(service->pollingMonitor().hasSubscription());
    pasteboard.copyText(QStringLiteral("one"));
    EXPECT_TRUE(items().isEmpty()); // not inside the clipboard's own notice
    runQueued();
    pasteboard.copyText(QStringLiteral("two"));
    runQueued();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    service->stopCapture();
    EXPECT_FALSE(service->pollingMonitor().hasSubscription());
    pasteboard.copyText(QStringLiteral("three"));
    runQueued();
    EXPECT_EQ(items().size(), 2);
}

// Capture follows the clipboard's notices: nothing ticks while nothing is copied, the tick looks
// again only while a copy is on its way, and a change made between the service's making and the
// start of capture is still kept.
TEST_F(ClipboardCaptureServiceTest, TheTickRunsOnlyWhileACopyIsOnItsWay) {
    pasteboard.copyText(QStringLiteral("made before capture started"));
    service->startCapture(&store.context());
    runQueued();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("made before capture started")});
    EXPECT_FALSE(service->pollingMonitor().isTicking());

    // A copy whose preparation is held on the capture's threads keeps the tick going until it is
    // decided.
    std::vector<std::function<void()>> held;
    ClipboardCaptureService::Dependencies holding = dependencies();
    holding.executor = [&](std::function<void()> work) { held.push_back(std::move(work)); };
    service = std::make_unique<ClipboardCaptureService>(holding);
    service->startCapture(&store.context());
    runQueued();
    EXPECT_FALSE(service->pollingMonitor().isTicking());
    pasteboard.copyText(QStringLiteral("on its way"));
    runQueued();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(service->pollingMonitor().isTicking());
    held.front()();
    EXPECT_FALSE(service->hasPendingCopies());
    EXPECT_FALSE(service->pollingMonitor().isTicking());
    EXPECT_EQ(texts().last(), QStringLiteral("on its way"));

    service->stopCapture();
    EXPECT_FALSE(service->pollingMonitor().isTicking());
}

// Right after login, or while a large history loads, the main thread may be busy while several
// copies arrive one after another, each read by then and replaced by the next.
TEST_F(ClipboardCaptureServiceTest, CopiesMadeWhileTheEventLoopIsBusyAreEachKept) {
    pasteboard.setReadsAhead(true);
    service->startCapture(&store.context());
    for (const char *text : {"first", "second", "third"})
        pasteboard.copyText(QString::fromLatin1(text));
    runQueued();
    EXPECT_EQ(texts(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));

    // Paused meanwhile: the copies made then stay out, the one after it is kept.
    defaults.setValue(SettingsKeys::isTrackingPaused, true);
    pasteboard.copyText(QStringLiteral("while paused"));
    defaults.setValue(SettingsKeys::isTrackingPaused, false);
    pasteboard.copyText(QStringLiteral("resumed"));
    runQueued();
    EXPECT_EQ(texts().last(), QStringLiteral("resumed"));
    EXPECT_FALSE(texts().contains(QStringLiteral("while paused")));
}

TEST_F(ClipboardCaptureServiceTest, MarkedConcealedTransientAndGeneratedCopiesAreSkipped) {
    const std::pair<QString, QByteArray> markers[] = {
        {QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()},
        {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()},
        {QStringLiteral("org.nspasteboard.AutoGeneratedType"), QByteArray()},
        {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")},
        {QStringLiteral("Kestrova.ignore.copy"), QByteArrayLiteral("ignore")},
    };
    int n = 0;
    for (const auto &[type, value] : markers) {
        pasteboard.copy(
            {{Pasteboard::textType, QStringLiteral("marked %1").arg(n++).toUtf8()}, {type, value}});
        tick();
    }
    EXPECT_TRUE(items().isEmpty());
    // The hint only conceals when it says so.
    pasteboard.copy(
        {{Pasteboard::textType, "hinted"}, {QStringLiteral("x-kde-passwordManagerHint"), "plain"}});
    tick();
    copy(QStringLiteral("next copy"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("hinted"), QStringLiteral("next copy")}));
}

TEST_F(ClipboardCaptureServiceTest, CopiesAreAttributedToTheApplicationInFrontWhenTheyHappened) {
    copy(QStringLiteral("in terminal"));
    // Copy in the editor, then switch to the browser before the tick.
    workspace.activate(QStringLiteral("Editor"));
    pasteboard.copyText(QStringLiteral("in editor"));
    workspace.activate(QStringLiteral("Browser"));
    tick();
    // An activation without an application changes nothing.
    Q_EMIT workspace.didActivateApplication(std::nullopt);
    EXPECT_EQ(service->sourceAttribution().activeAppName, QStringLiteral("Browser"));
    copy(QStringLiteral("in browser"));

    QStringList sources;
    for (const ItemPtr &item : items())
        sources << item->sourceApp().value_or(QString());
    EXPECT_EQ(sources,
              (QStringList{QStringLiteral("Terminal"), QStringLiteral("Editor"), QStringLiteral("Browser")}));
}

TEST_F(ClipboardCaptureServiceTest, UnnamedOrMissingFrontApplicationIsUnknownApp) {
    FakeWorkspace nobody;
    ClipboardCaptureService unnamed(dependencies(&nobody));
    EXPECT_EQ(unnamed.sourceAttribution().sourceAppName, QStringLiteral("Unknown App"));
    nobody.activate(QString());
    EXPECT_EQ(unnamed.sourceAttribution().activeAppName, QStringLiteral("Unknown App"));
}

TEST_F(ClipboardCaptureServiceTest, IgnoredApplicationsCompareWholeNamesWithoutLetterCase) {
    const std::tuple<QStringList, QString, bool> cases[] = {
        {{QStringLiteral("safari")}, QStringLiteral("Safari"), true},
        {{QStringLiteral("Safar")}, QStringLiteral("Safari"), false},
        {{QStringLiteral(" Safari")}, QStringLiteral("Safari"), false},
        {{}, QStringLiteral("Safari"), false},
        {{QStringLiteral("A"), QStringLiteral("TERMINAL")}, QStringLiteral("Terminal"), true},
    };
    for (const auto &[ignored, name, expected] : cases) {
        defaults.setValue(SettingsKeys::ignoredApps, ignored);
        EXPECT_EQ(service->isIgnoredApp(name), expected) << name.toStdString();
    }
    defaults.setValue(SettingsKeys::ignoredApps, QStringLiteral("Terminal")); // not a list
    EXPECT_FALSE(service->isIgnoredApp(QStringLiteral("Terminal")));

    defaults.setValue(SettingsKeys::ignoredApps, QStringList{QStringLiteral("terminal")});
    copy(QStringLiteral("from an ignored application"));
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(ClipboardCaptureServiceTest, CaptureSwitchesCountAsOnUntilSetOff) {
    defaults.setValue(SettingsKeys::captureCodeItems, false);
    copy(QStringLiteral("let answer = 42"));
    copy(QStringLiteral("plain words"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("plain words")});
    defaults.remove(SettingsKeys::captureCodeItems);
    copy(QStringLiteral("let answer = 42"));
    EXPECT_EQ(items().size(), 2);

    for (const char *kind : {"Text", "Link", "Code", "Image", "File", "Color", "Other"})
        EXPECT_TRUE(service->isCaptureEnabled(QString::fromLatin1(kind))) << kind;
    defaults.setValue(SettingsKeys::captureImageItems, false);
    EXPECT_FALSE(service->isCaptureEnabled(QStringLiteral("Image")));
    EXPECT_FALSE(service->isCaptureEnabled(QStringLiteral("image")));
}

TEST_F(ClipboardCaptureServiceTest, SensitiveTextIsSkippedAndOptionallyAnnounced) {
    copy(QStringLiteral("IBAN: GB82 WEST 1234 5698 7654 32"));
    EXPECT_TRUE(items().isEmpty());
    EXPECT_TRUE(center.added().isEmpty());

    defaults.setValue(SettingsKeys::notifyWhenSensitiveContentSkipped, true);
    copy(QStringLiteral("4111 1111 1111 1111"));
    ASSERT_EQ(center.added().size(), 1);
    const NotificationRequest notice = center.added().first().request;
    EXPECT_TRUE(notice.identifier.startsWith(QStringLiteral("KestrovaSensitiveContentSkipped-")));
    EXPECT_EQ(QUuid(notice.identifier.mid(32)).isNull(), false);
    EXPECT_EQ(notice.content.title, QStringLiteral("Sensitive Content Skipped"));
    EXPECT_EQ(notice.content.body, QStringLiteral("Kestrova did not save copied credit card number."));
    EXPECT_TRUE(notice.content.categoryIdentifier.isEmpty());
    EXPECT_EQ(notice.delay, std::chrono::milliseconds(100));

    defaults.setValue(SettingsKeys::skipSensitiveContent, false);
    copy(QStringLiteral("password=hunter22"));
    EXPECT_EQ(items().size(), 1);
}

TEST_F(ClipboardCaptureServiceTest, ImagesAndFilesNeverReachTheDetector) {
    QTemporaryDir files;
    const QString path = files.path() + QStringLiteral("/password=abcdef1234");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    pasteboard.copy({{Pasteboard::uriListType, QUrl::fromLocalFile(path).toEncoded()}});
    tick();
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->contentType(), QStringLiteral("file"));
}

TEST_F(ClipboardCaptureServiceTest, ReadersTakeAFileThenAnImageThenText) {
    QTemporaryDir files;
    const QString photo = files.path() + QStringLiteral("/photo.PNG");
    const QString tif = files.path() + QStringLiteral("/scan.tif");
    const QString broken = files.path() + QStringLiteral("/broken.png");
    const QString folder = files.path() + QStringLiteral("/Folder");
    for (const QString &path : {photo, tif}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(40, 30));
    }
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    auto uri = [](const QString &path) { return QUrl::fromLocalFile(path).toEncoded() + "\r\n"; };
    // What capture reads from the clipboard's latest snapshot.
    auto read = [this] {
        return ClipboardContentReader::capture(*pasteboard.currentSnapshot(), QStringLiteral("App"));
    };

    struct Case {
        Pasteboard::Contents contents;
        QString type;
        QString preview;
        std::optional<QString> rawText;
        bool imageData;
        std::optional<qint64> byteCount;
    };
    const Case cases[] = {
        {{{Pasteboard::uriListType, uri(photo)}},
         "Image",
         "Image: photo.PNG",
         std::nullopt,
         true,
         QFileInfo(photo).size()},
        {{{Pasteboard::uriListType, uri(tif)}}, "File", "scan.tif", tif, false, QFileInfo(tif).size()},
        {{{Pasteboard::uriListType, uri(broken)}}, "File", "broken.png", broken, false, 12},
        {{{Pasteboard::uriListType, uri(folder + QLatin1Char('/'))}},
         "File",
         "Folder",
         folder + QLatin1Char('/'),
         false,
         std::nullopt},
        // A file wins over the text that comes with it.
        {{{Pasteboard::textType, "a path"}, {Pasteboard::uriListType, "# comment\r\n" + uri(tif)}},
         "File",
         "scan.tif",
         tif,
         false,
         QFileInfo(tif).size()},
        // An image wins over text.
        {{{Pasteboard::textType, "caption"}, {Pasteboard::pngType, png(20, 10)}},
         "Image",
         "Image copied",
         std::nullopt,
         true,
         std::nullopt},
        // A web address in the URI list is no file; without plain text it is read as text.
        {{{Pasteboard::uriListType, "https://example.com/a\r\n"}},
         "Link",
         "https://example.com/a",
         QStringLiteral("https://example.com/a"),
         false,
         21},
        {{{Pasteboard::textType, "   \n"}}, "Text", "", QStringLiteral("   \n"), false, 4},
        {{{Pasteboard::textType, "  #a18afc  "}},
         "Color",
         "#A18AFC",
         QStringLiteral("  #a18afc  "),
         false,
         11},
        {{{Pasteboard::textType, "if (x) { y(); }"}},
         "Code",
         "Code Snippet",
         QStringLiteral("if (x) { y(); }"),
         false,
         15},
        {{{Pasteboard::textType, "caf\xc3\xa9"}},
         "Text",
         "caf\xc3\xa9",
         QString::fromUtf8("caf\xc3\xa9"),
         false,
         5},
    };
    for (const Case &c : cases) {
        pasteboard.copy(c.contents);
        const std::optional<CapturedClipboardItem> item = read();
        ASSERT_TRUE(item.has_value()) << c.preview.toStdString();
        EXPECT_EQ(item->type, c.type) << c.preview.toStdString();
        EXPECT_EQ(item->preview, c.preview);
        EXPECT_EQ(item->appName, QStringLiteral("App"));
        EXPECT_EQ(item->rawText, c.rawText) << c.preview.toStdString();
        EXPECT_EQ(item->rawImageData.has_value(), c.imageData) << c.preview.toStdString();
        if (item->rawImageData) {
            EXPECT_FALSE(QImage::fromData(*item->rawImageData, "tiff").isNull());
            if (!c.byteCount) {
                EXPECT_EQ(item->byteCount, item->rawImageData->size());
            }
        }
        if (c.byteCount) {
            EXPECT_EQ(item->byteCount, c.byteCount) << c.preview.toStdString();
        }
    }

    pasteboard.copy({});
    EXPECT_FALSE(read());
    pasteboard.copy({{Pasteboard::uriListType, "not a url\r\n"}, {Pasteboard::textType, "words"}});
    const std::optional<CapturedClipboardItem> words = read();
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->type, QStringLiteral("Text"));
    EXPECT_EQ(words->rawText, QStringLiteral("words"));
}

} // namespace
