#include "PasteTarget.h"

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "fastpaste/PasteBack.h"
#include "fastpaste/PasteTask.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/paste/X11PastePlatform.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/MonotonicClock.h"
#include "platform/system/WorkerPools.h"
#include "support/FakeNotificationCenter.h"
#include "support/TestImages.h"
#include "support/TestStore.h"
#include "support/WorkerGate.h"
#include "support/XclipPaste.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <future>
#include <thread>

#include <unistd.h>

namespace {

constexpr xcb_keysym_t shiftLKeysym = 0xffe1;

QString noLongerAvailable() {
    return QStringLiteral(
        "The destination app is no longer available. The item is on your clipboard; you can "
        "paste it with Ctrl+V.");
}

bool isFront(X11PastePlatform &platform, qint64 pid) {
    const std::optional<RunningApplication> front = platform.frontmostApplication();
    return front && front->processIdentifier == pid;
}

// Holds a key down on the display's keyboard through a connection of its own.
class HeldKey {
public:
    explicit HeldKey(xcb_keysym_t keysym) {
        m_connection = xcb_connect(nullptr, nullptr);
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            m_code = codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        fake(XCB_KEY_PRESS);
    }
    ~HeldKey() { xcb_disconnect(m_connection); }
    uint8_t code() const { return m_code; }

private:
    void fake(uint8_t type) {
        xcb_test_fake_input(m_connection, type, m_code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    xcb_connection_t *m_connection = nullptr;
    uint8_t m_code = 0;
};

class PasteBackSessionTest : public ::testing::Test {
protected:
    PasteBackSessionTest() {
        PasteBack::Panel panel;
        panel.closeHUD = [this] { hud.hide(); };
        panel.pasteDestination = [this] { return destination; };
        panel.showPanelAgain = [this] {
            ++showsAgain;
            showPanel();
        };
        pasteBack = std::make_unique<PasteBack>(
            state, writer, platform, MonotonicClock::system(), defaults, store.context(),
            [](const QString &) {}, panel);
        hud.setWindowTitle(QStringLiteral("Fast Paste"));
        hud.resize(200, 100);
    }

    // Our panel in front, as it is when the user picks an item.
    bool showPanel() {
        hud.show();
        hud.raise();
        hud.activateWindow();
        return QTest::qWaitFor([this] { return isFront(platform, ::getpid()); }, 10000);
    }

    ItemPtr addText(const QString &text) {
        ItemPtr item = makeTextItem(text);
        store.context().insert(item);
        EXPECT_FALSE(store.context().save());
        return item;
    }

    // An image item, stored as TIFF as capture stores one.
    ItemPtr addImage(const QByteArray &tiff) {
        Item::Values values;
        values.id = QUuid::createUuid();
        values.contentType = QStringLiteral("image");
        values.imageData = tiff;
        values.timestamp = QDateTime::currentDateTimeUtc();
        ItemPtr item = Item::create(values);
        store.context().insert(item);
        EXPECT_FALSE(store.context().save());
        return item;
    }

    QTemporaryDir folder;
    X11PastePlatform platform;
    XcbPasteboard pasteboard;
    FakeNotificationCenter notifications;
    ToastWindowManager manager{notifications, MonotonicClock::system()};
    PasteboardWriter writer{pasteboard, manager, MonotonicClock::system()};
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store{TestStore::Kind::File};
    QuickPasteHUDState state;
    QWidget hud;
    std::unique_ptr<PasteBack> pasteBack;
    std::optional<RunningApplication> destination;
    int showsAgain = 0;
};

TEST_F(PasteBackSessionTest, PastesThePickedTextIntoTheWindowThatWasInFront) {
    ASSERT_TRUE(platform.isConnected());
    ASSERT_TRUE(platform.canInject());
    const std::unique_ptr<PasteTarget> target = PasteTarget::start();
    ASSERT_TRUE(target);
    destination = target->application();
    ASSERT_TRUE(showPanel());

    pasteBack->pasteItem(addText(QStringLiteral("hello from Kestrova")), std::nullopt, false);

    EXPECT_EQ(target->waitForReceived(), QByteArrayLiteral("hello from Kestrova"));
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(showsAgain, 0);
    EXPECT_FALSE(hud.isVisible());
}

TEST_F(PasteBackSessionTest, AWindowThatDoesNotNameItsProcessReceivesThePasteUntilItIsGone) {
    const std::unique_ptr<PasteTarget> target =
        PasteTarget::start(QStringLiteral("No process"), PasteTarget::Process::unnamed);
    ASSERT_TRUE(target);
    // The destination as the desktop tells it once the window is in front: a window, no process.
    std::optional<RunningApplication> front;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            front = platform.frontmostApplication();
            return front && front->window == target->application().window;
        },
        10000));
    ASSERT_EQ(front->processIdentifier, 0);
    destination = front;
    ASSERT_TRUE(showPanel());

    pasteBack->pasteItem(addText(QStringLiteral("to a window of no process")), std::nullopt, false);

    EXPECT_EQ(target->waitForReceived(), QByteArrayLiteral("to a window of no process"));
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(showsAgain, 0);

    ASSERT_TRUE(target->closeWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform.isTerminated(*destination); }, 5000));
    ASSERT_TRUE(showPanel());
    pasteBack->pasteItem(addText(QStringLiteral("nowhere to go")), std::nullopt, false);
    EXPECT_EQ(state.operationMessage(), noLongerAvailable());
}

TEST_F(PasteBackSessionTest, ModifierKeysTheUserStillHoldsAreLetGoFirst) {
    const std::unique_ptr<PasteTarget> target = PasteTarget::start();
    ASSERT_TRUE(target);
    destination = target->application();
    ASSERT_TRUE(showPanel());
    // Held Shift would make the keys Ctrl+Shift+V, which the text field does not take as a paste.
    HeldKey shift(shiftLKeysym);
    ASSERT_TRUE(platform.heldModifierKeys().contains(shift.code()));

    pasteBack->pasteItem(addText(QStringLiteral("typed while Shift was down")), std::nullopt, false);

    EXPECT_EQ(target->waitForReceived(), QByteArrayLiteral("typed while Shift was down"));
    EXPECT_TRUE(platform.heldModifierKeys().isEmpty()) << "Control is not left down either";
}

TEST_F(PasteBackSessionTest, AnEndedDestinationIsTerminated) {
    const std::unique_ptr<PasteTarget> target = PasteTarget::start();
    ASSERT_TRUE(target);
    const RunningApplication application = target->application();
    EXPECT_FALSE(platform.isTerminated(application));

    target->kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.isTerminated(application); }, 5000));
}

TEST_F(PasteBackSessionTest, AClosedWindowOfALiveProcessIsTerminated) {
    const std::unique_ptr<PasteTarget> target = PasteTarget::start();
    ASSERT_TRUE(target);
    const RunningApplication application = target->application();
    ASSERT_TRUE(target->closeWindow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.isTerminated(application); }, 5000));
}

TEST_F(PasteBackSessionTest, AnEndedDestinationIsReportedWithoutWaiting) {
    const std::unique_ptr<PasteTarget> target = PasteTarget::start();
    ASSERT_TRUE(target);
    destination = target->application();
    target->kill();
    ASSERT_TRUE(showPanel());

    pasteBack->pasteItem(addText(QStringLiteral("nowhere to go")), std::nullopt, false);

    EXPECT_EQ(state.operationMessage(), noLongerAvailable());
    EXPECT_EQ(showsAgain, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("nowhere to go"));
}

TEST_F(PasteBackSessionTest, ActivationBringsAnotherApplicationsWindowToTheFront) {
    const std::unique_ptr<PasteTarget> first = PasteTarget::start(QStringLiteral("First"));
    ASSERT_TRUE(first);
    const std::unique_ptr<PasteTarget> second = PasteTarget::start(QStringLiteral("Second"));
    ASSERT_TRUE(second);
    // A loaded window manager may settle the first window's focus after the second one's.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return isFront(platform, second->application().processIdentifier); }, 5000));
    EXPECT_NE(platform.serverTime(), 0u);

    ASSERT_TRUE(platform.activate(first->application()));

    EXPECT_TRUE(
        QTest::qWaitFor([&] { return isFront(platform, first->application().processIdentifier); }, 5000));
    EXPECT_EQ(platform.frontmostApplication()->window, first->application().window);
}

// Another program pasting, as xclip does, on a thread of its own: what it got, or nothing when it
// failed or did not end within a minute.
std::future<std::optional<QByteArray>> pasteWithXclipAside(const QByteArray &target) {
    return std::async(std::launch::async, [target] { return pasteWithXclip(target); });
}

bool isReady(const std::future<std::optional<QByteArray>> &future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A picture put back on the clipboard (Fast Paste's Copy) is read from the store and made a PNG
// off the main thread, and pastes that ask for it at once wait where the clipboard is served, not
// on the main thread: while its making is held back, the window's event loop goes on turning (the
// test's waits turn it), both pastes wait for their bytes, and once they are made both get the
// whole picture.
TEST_F(PasteBackSessionTest, APictureCopiedBackIsPastedWholeWhileTheWindowGoesOn) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->isRunning());
    const QByteArray tiff = noisyTestImage(1600, 1200, "tiff");
    const QImage pixels = QImage::fromData(tiff, "tiff").convertToFormat(QImage::Format_RGB32);
    const ItemPtr item = addImage(tiff);

    // Every thread of the pool that reads and converts pictures held, so that the picture cannot
    // be ready before the pastes ask for it. Should a paste stop the main thread, the gate opens
    // on its own after a while, and the test fails rather than hangs.
    auto gate = std::make_shared<WorkerGate>();
    for (int i = 0; i < WorkerPools::images().maxThreads(); ++i)
        WorkerPools::images().start([gate] { gate->reached(); });
    std::promise<void> done;
    std::thread safety([gate, ended = done.get_future()] {
        (void)ended.wait_for(std::chrono::seconds(45));
        gate->open();
    });

    pasteBack->pasteItem(item, std::nullopt, true);
    std::future<std::optional<QByteArray>> png = pasteWithXclipAside("image/png");
    std::future<std::optional<QByteArray>> asTiff = pasteWithXclipAside("image/tiff");
    const bool bothWaited = QTest::qWaitFor([&] { return manager->pasteCounts().waiting == 2; }, 30000);
    gate->open();
    done.set_value();
    safety.join();
    EXPECT_TRUE(bothWaited) << "the pastes were not waiting while the picture was being made";
    ASSERT_TRUE(QTest::qWaitFor([&] { return isReady(png) && isReady(asTiff); }, 120000));
    const std::optional<QByteArray> pastedPng = png.get();
    const std::optional<QByteArray> pastedTiff = asTiff.get();
    ASSERT_TRUE(pastedPng);
    ASSERT_TRUE(pastedTiff);
    EXPECT_EQ(QImage::fromData(*pastedPng, "png").convertToFormat(QImage::Format_RGB32), pixels);
    EXPECT_EQ(*pastedTiff, tiff);
    EXPECT_EQ(state.operationMessage(), std::nullopt);
}

// A picture pasted back into the window that was in front lands there whole: the paste it makes
// as the keys arrive waits for the PNG where the clipboard is served.
TEST_F(PasteBackSessionTest, PastesThePickedPictureIntoTheWindowThatWasInFront) {
    const std::unique_ptr<PasteTarget> target = PasteTarget::start();
    ASSERT_TRUE(target);
    destination = target->application();
    ASSERT_TRUE(showPanel());
    const QByteArray tiff = noisyTestImage(2000, 1500, "tiff");
    const QImage pixels = QImage::fromData(tiff, "tiff").convertToFormat(QImage::Format_RGB32);
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (int y = 0; y < pixels.height(); ++y)
        digest.addData(
            QByteArrayView(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.width() * 4));

    pasteBack->pasteItem(addImage(tiff), std::nullopt, false);

    EXPECT_EQ(target->waitForLine("image ", 60000), "image 2000 1500 " + digest.result().toHex());
    EXPECT_EQ(state.operationMessage(), std::nullopt);
    EXPECT_EQ(showsAgain, 0);
}

} // namespace
