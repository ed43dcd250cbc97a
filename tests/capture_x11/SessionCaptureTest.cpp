#include "SessionSupport.h"

#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/StorageBudgetManager.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/MonotonicClock.h"
#include "platform/workspace/X11Workspace.h"

#include "support/LogCapture.h"
#include "support/ProcessMemory.h"
#include "support/ProcessOutput.h"
#include "support/TestImages.h"
#include "support/TestStore.h"
#include "support/XclipPaste.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

#include <unistd.h>

namespace {

// The real layers of a desktop session: the X11 clipboard and active window, the session bus.
class SessionCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An installed application whose windows carry the class "NotesWin".
        const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        ASSERT_TRUE(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/kestrova-test-notes.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(
            "[Desktop Entry]\nType=Application\nName=Notes Deluxe\nStartupWMClass=NotesWin\nExec=true\n");
        entry.close();
        desktopEntries.reload();

        workspace = std::make_unique<X11Workspace>(desktopEntries);
        ASSERT_TRUE(workspace->isConnected()) << "needs an X11 display";
        center = std::make_unique<FreedesktopNotificationCenter>();
        toast = std::make_unique<ToastWindowManager>(*center, MonotonicClock::system());
        delegate = std::make_unique<NotificationDelegate>(*toast, *center);
        toast->setNotificationDelegate(delegate.get());
        delegate->configure();
        service = std::make_unique<ClipboardCaptureService>(ClipboardCaptureService::Dependencies{
            &pasteboard, workspace.get(), &defaults, toast.get(), center.get(), &budget});
        service->startCapture(&store.context());
    }

    QList<ItemPtr> items() {
        auto fetched = store.context().fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        return fetched ? *fetched : QList<ItemPtr>();
    }

    // Another application comes to the front and copies; answers once capture has dealt with
    // the copy. The application keeps owning the clipboard while the answer is alive.
    std::unique_ptr<ClipboardOwner> copyFrom(const QString &windowClass, const QString &applicationName,
                                             const QList<std::pair<QString, QByteArray>> &formats,
                                             const QStringList &ownerArguments = {}) {
        auto owner = ClipboardOwner::start(windowClass.toLower(), windowClass, formats, ownerArguments);
        EXPECT_TRUE(owner) << "the helper did not start";
        if (!owner)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return service->sourceAttribution().activeAppName == applicationName; }, 30000))
            << "active: " << service->sourceAttribution().activeAppName.toStdString();
        const qint64 before = pasteboard.changeCount();
        EXPECT_TRUE(owner->copy());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return pasteboard.changeCount() > before &&
                       service->pasteboardChangeCount() == pasteboard.changeCount() &&
                       !service->hasPendingCopies();
            },
            30000));
        return owner;
    }

    static QByteArray pngBytes() { return encodedTestImage(64, 48, QColor(200, 120, 40), "png"); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.path() + QStringLiteral("/settings.json")};
    // Another application's answer may take seconds on a busy machine: these tests are not about
    // giving up on one that is slow.
    XcbPasteboard pasteboard{std::chrono::seconds(10)};
    StorageBudgetManager budget{defaults, MonotonicClock::system()};
    DesktopEntryIndex desktopEntries{DesktopEntryIndex::standardApplicationFolders()};
    TestStore store{TestStore::Kind::File};
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<FreedesktopNotificationCenter> center;
    std::unique_ptr<ToastWindowManager> toast;
    std::unique_ptr<NotificationDelegate> delegate;
    std::unique_ptr<ClipboardCaptureService> service;
};

TEST_F(SessionCaptureTest, StoresWhatOtherApplicationsCopyWithTheirSource) {
    const QString report = folder.path() + QStringLiteral("/report.pdf");
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1200, 'r'));
    }
    struct Case {
        QString windowClass;
        QString applicationName;
        QList<std::pair<QString, QByteArray>> formats;
        QString contentType;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"Texteditor",
         "Texteditor",
         {{"text/plain", "Meeting notes for Tuesday"}},
         "text",
         QStringLiteral("Meeting notes for Tuesday")},
        {"Codeeditor",
         "Codeeditor",
         {{"text/plain", "int main() {\n    return 0;\n}"}},
         "code",
         QStringLiteral("int main() {\n    return 0;\n}")},
        {"Webbrowser",
         "Webbrowser",
         {{"text/plain", "https://example.org/page"}},
         "link",
         QStringLiteral("https://example.org/page")},
        {"Colourpicker", "Colourpicker", {{"text/plain", "#1e90ff"}}, "color", QStringLiteral("#1e90ff")},
        {"Imageviewer", "Imageviewer", {{"image/png", pngBytes()}}, "image", std::nullopt},
        {"Filemanager",
         "Filemanager",
         {{"text/uri-list", QUrl::fromLocalFile(report).toEncoded() + "\r\n"},
          {"x-special/gnome-copied-files", "copy\n" + QUrl::fromLocalFile(report).toEncoded()}},
         "file",
         report},
        {"NotesWin",
         "Notes Deluxe",
         {{"text/plain", "Named by its desktop entry"}},
         "text",
         QStringLiteral("Named by its desktop entry")},
    };
    int expectedCount = 0;
    for (const Case &c : cases) {
        auto owner = copyFrom(c.windowClass, c.applicationName, c.formats);
        ASSERT_TRUE(owner);
        ++expectedCount;
        const QList<ItemPtr> stored = items();
        ASSERT_EQ(stored.size(), expectedCount) << c.windowClass.toStdString();
        const ItemPtr item = stored.last();
        EXPECT_EQ(item->contentType(), c.contentType) << c.windowClass.toStdString();
        EXPECT_EQ(item->textContent(), c.text) << c.windowClass.toStdString();
        EXPECT_EQ(item->sourceApp(), c.applicationName);
        if (c.contentType == QLatin1String("image")) {
            const std::optional<QByteArray> data = item->imageData();
            ASSERT_TRUE(data.has_value());
            EXPECT_EQ(QImage::fromData(*data, "tiff").size(), QSize(64, 48));
        }
    }
}

// An owner replaced a moment after it was asked for its copy, or a moment after it answered, has
// received every request the copy's read needs by then: both copies are stored, in the order made.
TEST_F(SessionCaptureTest, StoresACopyReplacedRightAfterItsOwnerWasAskedForIt) {
    for (const QString &moment : {QStringLiteral("before"), QStringLiteral("after")}) {
        SCOPED_TRACE(moment.toStdString());
        const QString first = QStringLiteral("replaced %1 answering").arg(moment);
        const QString second = QStringLiteral("replacing it %1 answering").arg(moment);
        auto owner =
            ClipboardOwner::startWithoutWindow({QStringLiteral("--yield-when-asked"), moment, first, second});
        ASSERT_TRUE(owner) << "the helper did not start";
        ASSERT_FALSE(owner->waitForLine("yielded").isEmpty()) << "the owner was never asked for its text";
        const auto storedTexts = [&] {
            QStringList texts;
            for (const ItemPtr &item : items()) {
                const QString text = item->textContent().value_or(QString());
                if (text == first || text == second)
                    texts << text;
            }
            return texts;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return storedTexts().contains(second) &&
                       service->pasteboardChangeCount() == pasteboard.changeCount() &&
                       !service->hasPendingCopies();
            },
            30000));
        EXPECT_EQ(storedTexts(), (QStringList{first, second}));
    }
}

TEST_F(SessionCaptureTest, SkipsWhatMustNotBeKept) {
    defaults.setValue(SettingsKeys::ignoredApps, QStringList{QStringLiteral("secretive")});
    struct Case {
        QString windowClass;
        QList<std::pair<QString, QByteArray>> formats;
    };
    const Case cases[] = {
        {"Vault", {{"text/plain", "concealed text"}, {"org.nspasteboard.ConcealedType", "1"}}},
        {"Keyring", {{"text/plain", "hinted secret"}, {"x-kde-passwordManagerHint", "secret"}}},
        {"Terminal", {{"text/plain", "password=correct-horse-battery"}}},
        {"Shop", {{"text/plain", "4111 1111 1111 1111"}}},
        {"Secretive", {{"text/plain", "from an ignored application"}}},
        {"Writer", {{"text/plain", "kept once"}}},
        {"Reader", {{"text/plain", "kept once"}}}, // a duplicate
    };
    for (const Case &c : cases)
        ASSERT_TRUE(copyFrom(c.windowClass, c.windowClass, c.formats)) << c.windowClass.toStdString();
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->textContent(), QStringLiteral("kept once"));

    // The application's own write.
    PasteboardWriter writer(pasteboard, *toast, MonotonicClock::system());
    const qint64 before = pasteboard.changeCount();
    ASSERT_TRUE(writer.writeText(QStringLiteral("written by the application")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pasteboard.changeCount() > before && !toast->isProcessingSave() &&
                   service->pasteboardChangeCount() == pasteboard.changeCount() &&
                   !service->hasPendingCopies();
        },
        30000));
    EXPECT_EQ(items().size(), 1);

    // Capture goes on afterwards.
    ASSERT_TRUE(
        copyFrom(QStringLiteral("Writer"), QStringLiteral("Writer"), {{"text/plain", "after all that"}}));
    EXPECT_EQ(items().size(), 2);
}

TEST_F(SessionCaptureTest, AsksBeforeSavingThroughTheNotificationServer) {
    FakeNotificationServer server(QStringLiteral("fake-notification-server"));
    ASSERT_TRUE(server.registerService());
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->serverOwner() == server.uniqueName(); }, 10000));
    defaults.setValue(SettingsKeys::autoSaveClipboard, false);

    auto first = copyFrom(QStringLiteral("Texteditor"), QStringLiteral("Texteditor"),
                          {{"text/plain", "worth <keeping> & more"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().size() == 1; }, 30000));
    auto second = copyFrom(QStringLiteral("Webbrowser"), QStringLiteral("Webbrowser"),
                           {{"text/plain", "not worth keeping"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().size() == 2; }, 30000));
    EXPECT_TRUE(items().isEmpty());

    const FakeNotificationServer::Notification question = server.notifications().first();
    EXPECT_EQ(question.summary, QStringLiteral("Kestrova"));
    EXPECT_EQ(question.body, QStringLiteral("Copied from Texteditor\nworth &lt;keeping&gt; &amp; more"));
    EXPECT_EQ(question.actions,
              (QStringList{QStringLiteral("SAVE_COPY_ACTION"), QStringLiteral("Save to Kestrova")}));

    // Someone else on the bus cannot save it.
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    emitFrom(impostor, QStringLiteral("ActionInvoked"), {question.id, QStringLiteral("SAVE_COPY_ACTION")});
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(items().isEmpty());

    // The user dismisses the second and saves the first.
    server.closeNotification(server.notifications()[1].id, 2);
    server.invokeAction(question.id, QStringLiteral("SAVE_COPY_ACTION"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() == 1; }, 30000));
    EXPECT_EQ(items().first()->textContent(), QStringLiteral("worth <keeping> & more"));
    EXPECT_EQ(items().first()->sourceApp(), QStringLiteral("Texteditor"));
    EXPECT_TRUE(toast->pendingSaves().isEmpty());
}

// A large text or image copied in another application is kept once, in the history: after the
// application quits, a paste reads it from there (an image as TIFF, as stored, or converted to the
// type asked for), and once it is deleted from the history the clipboard offers nothing. An ASCII
// text is the same bytes under its older names (STRING, TEXT), which a hand-over does not keep
// again.
TEST_F(SessionCaptureTest, ALargeCopyOutlivesItsApplicationThroughTheHistory) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    QByteArray text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
        text +=
            QStringLiteral("Paragraph %1 of a long r\u00e9sum\u00e9 \u2013 kept once\n").arg(line).toUtf8();
    QByteArray ascii;
    for (int line = 0; ascii.size() < 2 * 1024 * 1024; ++line)
        ascii += QStringLiteral("Line %1 of an exported log, plain ASCII\n").arg(line).toUtf8();
    ClipboardDeletionUndo undo(MonotonicClock::system());
    const QByteArray png = noisyTestImage(1200, 1000, "png");
    const QImage pixels = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    struct Case {
        const char *name;
        QString windowClass;
        QString type;
        QByteArray bytes;
        QByteArray pasteTarget;
        bool keptOnlyInTheHistory;   // also after a hand-over
        QByteArray handedOverTarget; // offered only when the application handed its content over
    };
    const Case cases[] = {{"text", "Texteditor", "text/plain", text, "UTF8_STRING", false, {}},
                          {"ASCII text", "Logviewer", "text/plain", ascii, "UTF8_STRING", true, "STRING"},
                          {"image", "Imageviewer", "image/png", png, "image/png", true, {}}};
    for (const Case &copy : cases) {
        for (const bool handsOver : {false, true}) {
            SCOPED_TRACE(std::string(copy.name) +
                         (handsOver ? ", hands over" : ", ends without handing over"));
            auto owner = copyFrom(copy.windowClass, copy.windowClass, {{copy.type, copy.bytes}},
                                  handsOver ? QStringList() : QStringList{QStringLiteral("--no-handover")});
            ASSERT_TRUE(owner);
            const QList<ItemPtr> stored = items();
            ASSERT_FALSE(stored.isEmpty());
            const ItemPtr item = stored.last();
            const std::optional<QByteArray> tiff = item->imageData();
            if (tiff)
                ASSERT_EQ(QImage::fromData(*tiff, "tiff").convertToFormat(QImage::Format_RGB32), pixels);
            else
                ASSERT_EQ(item->textContentUtf8(), copy.bytes);
            EXPECT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 30000))
                << manager->keptBytes() << " bytes kept besides the history";

            QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
            ASSERT_TRUE(owner->end());
            ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
            const std::optional<QByteArray> pasted = pasteFromClipboard(copy.pasteTarget);
            if (tiff) {
                ASSERT_TRUE(pasted);
                EXPECT_EQ(QImage::fromData(*pasted, "png").convertToFormat(QImage::Format_RGB32), pixels);
                EXPECT_EQ(pasteFromClipboard("image/tiff"), tiff);
            } else {
                EXPECT_EQ(pasted, copy.bytes);
            }
            if (handsOver && !copy.handedOverTarget.isEmpty()) {
                EXPECT_EQ(pasteFromClipboard(copy.handedOverTarget), copy.bytes)
                    << copy.handedOverTarget.constData();
            }
            // A paste reads or converts the history's copy: no content is kept besides it.
            if (copy.keptOnlyInTheHistory) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 30000))
                    << manager->keptBytes() << " bytes kept after a paste";
            }

            // Deleted from the history, the copy leaves the clipboard for good: no list of types
            // whose every paste fails, not even once the deletion is undone.
            ASSERT_TRUE(undo.deleteItems({item}, store.context()));
            EXPECT_TRUE(QTest::qWaitFor([] { return !pasteFromClipboard("TARGETS"); }, 30000))
                << "the clipboard still offers a copy deleted from the history";
            EXPECT_EQ(pasteFromClipboard(copy.pasteTarget), std::nullopt)
                << "a copy deleted from the history was pasted";
            ASSERT_TRUE(undo.undo(store.context()));
            ASSERT_EQ(items().size(), stored.size());
            EXPECT_EQ(pasteFromClipboard("TARGETS"), std::nullopt) << "an undone deletion is offered again";
            // Deleted for good, so that the next copy of the same bytes is no duplicate.
            ASSERT_TRUE(undo.deleteItems({item}, store.context()));
            undo.clear();
        }
    }
}

// A large copy deleted from the history while its application still runs is not kept on the
// clipboard once the application quits, whether it hands its clipboard over or not.
TEST_F(SessionCaptureTest, ALargeCopyDeletedBeforeItsApplicationQuitsIsNotKeptAfterIt) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    ClipboardDeletionUndo undo(MonotonicClock::system());
    for (const bool handsOver : {false, true}) {
        SCOPED_TRACE(handsOver ? "hands over" : "ends without handing over");
        const QByteArray text = QByteArray(1536 * 1024, handsOver ? 'h' : 'n');
        auto owner =
            copyFrom(QStringLiteral("Texteditor"), QStringLiteral("Texteditor"), {{"text/plain", text}},
                     handsOver ? QStringList() : QStringList{QStringLiteral("--no-handover")});
        ASSERT_TRUE(owner);
        ASSERT_EQ(items().last()->textContentUtf8(), text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 30000));
        ASSERT_TRUE(undo.deleteItems({items().last()}, store.context()));

        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        const qint64 before = pasteboard.changeCount();
        ASSERT_TRUE(owner->end());
        // The clipboard emptied (a change), or was taken over (none).
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return pasteboard.changeCount() > before || !tookOver.isEmpty(); }, 30000));
        EXPECT_TRUE(tookOver.isEmpty()) << "a deleted copy was kept on the clipboard";
        EXPECT_EQ(pasteFromClipboard("TARGETS"), std::nullopt);
    }
}

// A large copy kept after its application quit, pasted carelessly by other applications: some
// ask into many properties and never read their answers, some take the first piece of each and
// stop, one asks again and again into one property, one asks and quits at once, one quits halfway
// through a large answer. An ordinary paste made among them (with xclip) gets the content whole,
// the manager's bounds on what waits and what is sent hold (and are reached), and the memory of
// the clipboard manager (this process) stays within a few copies of the content at its peak.
TEST_F(SessionCaptureTest, CarelessPastesOfAKeptCopyHoldNeitherMemoryNorAnOrdinaryPaste) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    const X11ClipboardManager::Limits limits;
    QByteArray text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
        text += QStringLiteral("Line %1 of a long report \u2013 pasted carelessly\n").arg(line).toUtf8();
    const QByteArray png = noisyTestImage(1200, 1000, "png");
    const QImage pixels = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    struct Case {
        const char *name;
        QString windowClass;
        QString type;
        QByteArray bytes;
        QByteArray pasteTarget;
    };
    const Case cases[] = {{"text", "Texteditor", "text/plain", text, "UTF8_STRING"},
                          {"image", "Imageviewer", "image/png", png, "image/png"}};
    for (const Case &copy : cases) {
        SCOPED_TRACE(copy.name);
        auto owner = copyFrom(copy.windowClass, copy.windowClass, {{copy.type, copy.bytes}},
                              {QStringLiteral("--no-handover")});
        ASSERT_TRUE(owner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 30000))
            << "the copy was not kept in the history alone";
        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        ASSERT_TRUE(owner->end());
        ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";

        const qint64 before = ProcessMemory::residentBytes();
        ASSERT_TRUE(ProcessMemory::resetPeakResidentBytes());
        const QString target = QString::fromLatin1(copy.pasteTarget);
        const auto asking = [&](const QStringList &arguments, const QByteArray &ready) {
            auto requestor = ClipboardOwner::startWithoutWindow(arguments, ready);
            EXPECT_TRUE(requestor) << arguments.join(QLatin1Char(' ')).toStdString();
            return requestor;
        };
        std::vector<std::unique_ptr<ClipboardOwner>> careless;
        // Requestors that never read ask before an ordinary paste and after it.
        careless.push_back(asking(
            {QStringLiteral("--ask-many"), QStringLiteral("never-reads"), target, QStringLiteral("150")},
            "asked"));
        std::future<std::optional<QByteArray>> ordinary =
            std::async(std::launch::async, [&] { return pasteWithXclip(copy.pasteTarget); });
        careless.push_back(asking(
            {QStringLiteral("--ask-many"), QStringLiteral("never-reads"), target, QStringLiteral("100")},
            "asked"));
        for (const char *mode : {"never-reads", "quits", "mid-incr"}) {
            careless.push_back(asking({QStringLiteral("--ask-carelessly"), QString::fromLatin1(mode), target,
                                       QStringLiteral("150")},
                                      "asking"));
        }
        // More announcements than the manager keeps, and more sends begun than it keeps under way.
        careless.push_back(asking({QStringLiteral("--ask-many"), QStringLiteral("never-reads"), target,
                                   QString::number(limits.announced + 100)},
                                  "answered"));
        careless.push_back(asking({QStringLiteral("--ask-many"), QStringLiteral("reads-once"), target,
                                   QString::number(limits.started + 40)},
                                  "answered"));
        ASSERT_TRUE(pasteFromClipboard("TARGETS")) << "the manager stopped answering";
        const X11ClipboardManager::PasteCounts counts = manager->pasteCounts();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ordinary.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 180000));
        const std::optional<QByteArray> pasted = ordinary.get();
        for (const std::unique_ptr<ClipboardOwner> &requestor : careless)
            ASSERT_TRUE(requestor && requestor->end());
        const qint64 peak = ProcessMemory::peakResidentBytes();

        ASSERT_TRUE(pasted) << "an ordinary paste got nothing";
        if (copy.type == QLatin1String("image/png"))
            EXPECT_EQ(QImage::fromData(*pasted, "png").convertToFormat(QImage::Format_RGB32), pixels);
        else
            EXPECT_EQ(*pasted, copy.bytes);
        EXPECT_EQ(counts.peakAnnounced, limits.announced) << "announcements not taken";
        EXPECT_EQ(counts.peakStarted, limits.started) << "sends under way";
        EXPECT_LE(counts.peakWaiting, qsizetype(limits.waiting)) << "pastes waiting";
#if !defined(__SANITIZE_ADDRESS__)
        // The address sanitizer keeps freed memory aside for a while: there the process's peak
        // tells nothing of what the manager holds.
        EXPECT_LT(peak - before, 20 * copy.bytes.size())
            << "the manager's memory grew by " << (peak - before) / (1024 * 1024) << " MiB for a copy of "
            << copy.bytes.size() / 1024 << " KiB";
#else
        (void)peak;
        (void)before;
#endif
    }
}

// A long log of numbered lines, as scripts copy one.
QByteArray logText(qsizetype size) {
    QByteArray text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("Line %1 of a long log \u2013 copied by a script\n").arg(line).toUtf8();
    return text;
}

// xclip, as screenshot and log scripts copy with it: it serves one request at a time, ignores
// requests while it sends an answer in parts, and answers any type with its data. Its copies are
// kept whole; other programs read the clipboard at once afterwards; and once it is killed (it
// hands nothing over) the clipboard keeps the copy.
TEST_F(SessionCaptureTest, KeepsWhatXclipCopiesWholeAndLeavesTheClipboardToOthers) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    // The number of items stored, without loading them; whether capture has dealt with every change.
    const auto storedCount = [&] {
        const StoreResult<qint64> counted = store.context().fetchCount(FetchDescriptor<Item>());
        return counted ? *counted : qint64(-1);
    };
    const auto captureIsIdle = [&] {
        return service->pasteboardChangeCount() == pasteboard.changeCount() && !service->hasPendingCopies();
    };
    struct Case {
        const char *name;
        QString type; // none: xclip's own, UTF8_STRING
        QByteArray bytes;
    };
    const Case cases[] = {{"1 MB picture", QStringLiteral("image/png"), noisyTestImage(600, 600, "png")},
                          {"3 MB picture", QStringLiteral("image/png"), noisyTestImage(1000, 1000, "png")},
                          {"1.5 MB text", QString(), logText(1536 * 1024)},
                          {"10 MB text", QString(), logText(10 * 1024 * 1024)}};
    for (const Case &copy : cases) {
        SCOPED_TRACE(copy.name);
        const bool picture = !copy.type.isEmpty();
        const QString file = folder.filePath(QString::fromLatin1(copy.name));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(copy.bytes);
        }
        QStringList arguments{QStringLiteral("-quiet"), QStringLiteral("-selection"),
                              QStringLiteral("clipboard")};
        if (picture)
            arguments << QStringLiteral("-t") << copy.type;
        arguments << QStringLiteral("-i") << file;
        const qint64 count = storedCount();
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), arguments);
        ASSERT_TRUE(xclip.waitForStarted(10000)) << "xclip is missing (see scripts/packages.txt)";
        // A change read before xclip's (the clipboard manager's take-over of the copy before) may
        // still be on its way: the wait is for the copy kept.
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount() > count && captureIsIdle(); }, 90000))
            << "the copy was not kept";
        ASSERT_EQ(items().size(), count + 1);
        const ItemPtr item = items().last();
        const QImage pixels =
            picture ? QImage::fromData(copy.bytes, "png").convertToFormat(QImage::Format_RGB32) : QImage();
        if (picture) {
            const std::optional<QByteArray> tiff = item->imageData();
            ASSERT_TRUE(tiff);
            EXPECT_EQ(QImage::fromData(*tiff, "tiff").convertToFormat(QImage::Format_RGB32), pixels);
        } else {
            const std::optional<QByteArray> text = item->textContentUtf8();
            ASSERT_TRUE(text);
            EXPECT_EQ(text->size(), copy.bytes.size());
            EXPECT_TRUE(*text == copy.bytes) << "the text kept differs from the one copied";
        }

        // Another program asks xclip what it offers, and is answered.
        QProcess other;
        other.start(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), QStringLiteral("TARGETS")});
        ASSERT_TRUE(other.waitForFinished(30000)) << "xclip no longer answers other programs";
        EXPECT_TRUE(other.readAllStandardOutput().split('\n').contains(picture ? copy.type.toLatin1()
                                                                               : QByteArray("UTF8_STRING")));

        // Killed, xclip hands nothing over: the clipboard keeps what was read from it.
        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        xclip.kill();
        ASSERT_TRUE(xclip.waitForFinished(10000));
        ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
        const std::optional<QByteArray> pasted =
            pasteFromClipboard(picture ? copy.type.toLatin1() : "UTF8_STRING");
        ASSERT_TRUE(pasted);
        if (picture)
            EXPECT_EQ(QImage::fromData(*pasted, "png").convertToFormat(QImage::Format_RGB32), pixels);
        else
            EXPECT_TRUE(*pasted == copy.bytes) << "the text pasted differs from the one copied";
    }
}

// A GTK application answers text/plain;charset=utf-8 with CRLF line ends and UTF8_STRING with the
// text as copied: the text kept is the one copied, short or long.
TEST_F(SessionCaptureTest, KeepsTheTextAGtkApplicationCopiedAsItWasCopied) {
    const QByteArray texts[] = {QByteArray("a small\nthree line\ntext\n"), logText(3 * 1024 * 1024)};
    // The number of items stored, without loading them; whether capture has dealt with every change.
    const auto storedCount = [&] {
        const StoreResult<qint64> counted = store.context().fetchCount(FetchDescriptor<Item>());
        return counted ? *counted : qint64(-1);
    };
    const auto captureIsIdle = [&] {
        return service->pasteboardChangeCount() == pasteboard.changeCount() && !service->hasPendingCopies();
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.size());
        const QString file = folder.filePath(QStringLiteral("copied-%1.txt").arg(text.size()));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        const qint64 count = storedCount();
        QProcess gtk;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1")); // no accessibility bus
        gtk.setProcessEnvironment(environment);
        gtk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gtk.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KESTROVA_GTK_COPIER), file});
        QByteArray output;
        ASSERT_FALSE(waitForOutputLine(gtk, output, "owned", 30000).isEmpty())
            << "the GTK copier did not start (python3-gi and gir1.2-gtk-3.0, see scripts/packages.txt)";
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedCount() > count && captureIsIdle(); }, 30000))
            << "the copy was not kept";
        ASSERT_EQ(items().size(), count + 1);
        const std::optional<QByteArray> kept = items().last()->textContentUtf8();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), text.size());
        EXPECT_EQ(kept->count('\r'), 0);
        EXPECT_TRUE(*kept == text) << "the text kept differs from the one copied";
        gtk.closeWriteChannel();
        ASSERT_TRUE(gtk.waitForFinished(30000));
    }
}

// A picture kept after its application quit is offered as image/png and image/tiff, which most
// programs paste, whatever types it was copied as and whatever capture read of it (image/tiff
// first): a small one kept in memory, a large one read back from the history.
TEST_F(SessionCaptureTest, AKeptPictureIsPastedAsPngAndTiffWhateverItWasCopiedAs) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    ClipboardDeletionUndo undo(MonotonicClock::system());
    const QByteArray small = noisyTestImage(120, 80, "png");
    const QByteArray large = noisyTestImage(1200, 1000, "tiff");
    struct Case {
        const char *name;
        QList<std::pair<QString, QByteArray>> formats;
        bool handsOver;
    };
    const Case cases[] = {
        {"small, as PNG and TIFF, ends without handing over",
         {{"image/png", small}, {"image/tiff", noisyTestImage(120, 80, "tiff")}},
         false},
        {"small, as PNG and TIFF, hands over",
         {{"image/png", small}, {"image/tiff", noisyTestImage(120, 80, "tiff")}},
         true},
        {"small, as BMP only", {{"image/bmp", noisyTestImage(120, 80, "bmp")}}, false},
        {"large and stored, as TIFF only", {{"image/tiff", large}}, false},
    };
    for (const Case &copy : cases) {
        SCOPED_TRACE(copy.name);
        const QImage pixels =
            QImage::fromData(copy.formats.first().second).convertToFormat(QImage::Format_RGB32);
        auto owner = copyFrom(QStringLiteral("Imageviewer"), QStringLiteral("Imageviewer"), copy.formats,
                              copy.handsOver ? QStringList() : QStringList{QStringLiteral("--no-handover")});
        ASSERT_TRUE(owner);
        ASSERT_FALSE(items().isEmpty());
        const ItemPtr item = items().last();
        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        ASSERT_TRUE(owner->end());
        ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";

        const std::optional<QByteArray> targets = pasteWithXclip("TARGETS");
        ASSERT_TRUE(targets);
        for (const char *type : {"image/png", "image/tiff"}) {
            EXPECT_TRUE(targets->contains(type)) << type << " not offered: " << targets->constData();
            const std::optional<QByteArray> pasted = pasteWithXclip(type);
            ASSERT_TRUE(pasted) << type;
            EXPECT_EQ(QImage::fromData(*pasted, QByteArray(type).mid(6).constData())
                          .convertToFormat(QImage::Format_RGB32),
                      pixels)
                << type;
        }
        // Deleted for good, so that the next copy of the same picture is no duplicate.
        ASSERT_TRUE(undo.deleteItems({item}, store.context()));
        undo.clear();
    }
}

// When another clipboard manager takes the role and goes, Kestrova takes the role back, and a copy
// of an application that quits stays on the clipboard again.
TEST_F(SessionCaptureTest, TheClipboardManagerRoleIsTakenBackWhenTheOtherManagerGoes) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    LogCapture log;
    auto other = ClipboardOwner::startWithoutWindow({QStringLiteral("--hold-manager")}, "managing");
    ASSERT_TRUE(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->managesClipboard(); }, 30000));
    ASSERT_TRUE(other->end());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->managesClipboard(); }, 30000))
        << "the role was not taken back";
    bool logged = false;
    for (const LogCapture::Message &message : log.messages(QStringLiteral("kestrova.clipboard")))
        logged = logged || message.text.contains(QStringLiteral("keeps the clipboard alive again"));
    EXPECT_TRUE(logged);

    auto owner =
        copyFrom(QStringLiteral("Texteditor"), QStringLiteral("Texteditor"),
                 {{"text/plain", "kept after the other manager went"}}, {QStringLiteral("--no-handover")});
    ASSERT_TRUE(owner);
    QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), QByteArray("kept after the other manager went"));
}

// Only the clipboard's owner hands its content over: another client asking the manager to save
// the clipboard is refused, whatever it names, and the text capture read stays on the clipboard
// once its application is gone (its image/png, answered with nothing, is no picture to keep).
TEST_F(SessionCaptureTest, AHandOverAskedByAClientThatDoesNotOwnTheClipboardIsRefused) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    const QByteArray text = "a text whose application answers image/png with nothing";
    auto owner =
        copyFrom(QStringLiteral("Texteditor"), QStringLiteral("Texteditor"),
                 {{"text/plain", text}, {"image/png", QByteArray()}}, {QStringLiteral("--no-handover")});
    ASSERT_TRUE(owner);
    for (const QString &target : {QStringLiteral("image/png"), QStringLiteral("UTF8_STRING")}) {
        auto careless =
            ClipboardOwner::startWithoutWindow({QStringLiteral("--save-targets"), target}, "refused");
        EXPECT_TRUE(careless) << "the manager saved " << target.toStdString()
                              << " for a client that does not own the clipboard";
    }
    QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), text);
}

// An owner that hands over only part of what it offers (one target named, or a hand-over cut short)
// keeps what capture read of it besides on the clipboard once it is gone.
TEST_F(SessionCaptureTest, APartialHandOverKeepsWhatCaptureReadBesides) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    const QByteArray text = "a text handed over only in part";
    const QByteArray extra = "the one target handed over";
    auto owner = copyFrom(QStringLiteral("Texteditor"), QStringLiteral("Texteditor"),
                          {{"text/plain", text}, {"application/x-kestrova-extra", extra}},
                          {QStringLiteral("--no-handover")});
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->save("application/x-kestrova-extra")) << "the owner's own hand-over was refused";
    QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), text);
    EXPECT_EQ(pasteWithXclip("application/x-kestrova-extra"), extra);
}

} // namespace
