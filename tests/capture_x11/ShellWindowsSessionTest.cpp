#include "FakeKeyboard.h"
#include "SessionSupport.h"
#include "app/HUDPanel.h"
#include "app/ShellWindows.h"
#include "app/WindowPresentation.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/desktop/X11WindowHints.h"
#include "platform/paste/X11PastePlatform.h"
#include "platform/workspace/X11Workspace.h"
#include "shell/GlobalHotkeyManager.h"
#include "support/ShellEnvironment.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

constexpr uint32_t keysymEscape = 0xff1b;
constexpr uint32_t keysymShiftL = 0xffe1;
constexpr uint32_t keysymSuperL = 0xffeb;

quint32 inputFocus() {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    auto *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const quint32 focus = reply ? reply->focus : 0;
    std::free(reply);
    xcb_disconnect(c);
    return focus;
}

class ShellWindowsSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(workspace.isConnected());
        other = ClipboardOwner::start(QStringLiteral("texteditor"), QStringLiteral("TextEditor"), {});
        ASSERT_TRUE(other);
        // The other application's window is the active one, and the workspace has seen it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return otherWindow() != 0; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frontmostWindow() == otherWindow(); }, 10000));
        // A window manager under load may still be settling the new window's focus; a focus
        // change landing after the panel opens would take the keyboard from it.
        QTest::qWait(500);
    }
    void TearDown() override {
        windows.reset();
        other.reset();
    }

    // The window in front as the workspace has followed it (it reads the desktop's notices).
    quint32 frontmostWindow() {
        const auto front = workspace.frontmostApplication();
        return front ? front->window : 0;
    }
    // The active window when it is not one of ours.
    quint32 otherWindow() {
        const quint32 active = workspace.activeWindow();
        return active != 0 && !ShellWindows::isOwnApplication(workspace.application(active)) ? active : 0;
    }
    bool panelIsActive() {
        HUDPanel *panel = windows->hudWindow();
        return panel && panel->isVisible() && panel->isActiveWindow() &&
               workspace.activeWindow() == quint32(panel->winId());
    }
    // The window manager of the session keeps windows on all workspaces through _NET_WM_DESKTOP;
    // managers that know _NET_WM_STATE_STICKY keep that state too.
    void expectOnAllWorkspacesAbove() {
        QWindow *panel = windows->hudWindow()->windowHandle();
        EXPECT_EQ(X11WindowHints::desktop(panel), 0xFFFFFFFFu);
        EXPECT_TRUE(X11WindowHints::hasState(panel, "_NET_WM_STATE_ABOVE"));
    }
    void openPanel() {
        // A window manager under heavy load may hand the keyboard back to the other window a moment
        // after the panel took it, which rightly hides the panel; a user would press again.
        for (int attempt = 0; attempt < 3 && !panelIsActive(); ++attempt) {
            windows->openHUDWindow();
            (void)QTest::qWaitFor([&] { return panelIsActive(); }, 5000);
            QTest::qWait(200);
        }
        ASSERT_TRUE(panelIsActive()) << "the panel takes the keyboard: visible "
                                     << windows->hudWindow()->isVisible() << " active "
                                     << windows->hudWindow()->isActiveWindow() << " desktop's active window "
                                     << workspace.activeWindow() << " panel " << windows->hudWindow()->winId()
                                     << " focus " << inputFocus() << " qt active "
                                     << (QGuiApplication::focusWindow()
                                             ? QGuiApplication::focusWindow()->winId()
                                             : 0);
    }

    DesktopEntryIndex applications{DesktopEntryIndex::standardApplicationFolders()};
    X11Workspace workspace{applications};
    // What a paste brings its destination forward with.
    X11PastePlatform pastePlatform;
    ShellEnvironment env;
    std::unique_ptr<ClipboardOwner> other;
    std::unique_ptr<ShellWindows> windows = env.makeWindows(workspace);
};

TEST_F(ShellWindowsSessionTest, TheDestinationIsRecordedAndActivatedAgain) {
    const quint32 destination = otherWindow();
    env.addText(QStringLiteral("hello"), 1);
    openPanel();
    ASSERT_TRUE(windows->hudPasteTarget().has_value());
    EXPECT_EQ(windows->hudPasteTarget()->window, destination);
    EXPECT_EQ(windows->hudPasteTarget()->localizedName, QStringLiteral("TextEditor"));
    EXPECT_EQ(windows->hudView()->rowTexts(), QStringList{QStringLiteral("hello")});
    expectOnAllWorkspacesAbove();

    // As a paste does: the panel closes and the destination is brought back to the front.
    windows->closeHUD();
    EXPECT_FALSE(windows->hudWindow()->isVisible());
    ASSERT_TRUE(windows->hudView()->pasteDestination().has_value());
    EXPECT_TRUE(pastePlatform.activate(*windows->hudView()->pasteDestination()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frontmostWindow() == destination; }, 10000));

    // Opened again from the other application: sticky again after being withdrawn.
    openPanel();
    ASSERT_TRUE(windows->hudPasteTarget().has_value());
    EXPECT_EQ(windows->hudPasteTarget()->window, destination);
    expectOnAllWorkspacesAbove();
}

TEST_F(ShellWindowsSessionTest, TheStickyStateIsAskedForBeforeTheWindowIsMapped) {
    QWindow window;
    window.create();
    ASSERT_TRUE(X11WindowHints::setOnAllWorkspaces(&window));
    EXPECT_TRUE(X11WindowHints::hasState(&window, "_NET_WM_STATE_STICKY"));
    EXPECT_EQ(X11WindowHints::desktop(&window), 0xFFFFFFFFu);
    // Asked twice, held once; Qt keeps it when it adds its own states at mapping.
    ASSERT_TRUE(X11WindowHints::setOnAllWorkspaces(&window));
    window.setFlags(Qt::WindowStaysOnTopHint);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

TEST_F(ShellWindowsSessionTest, TheDashboardComesToTheFrontAgainAfterClosing) {
    windows->openAppWindow();
    const quint32 dashboard = quint32(windows->mainWindow()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontmostWindow() == dashboard; }, 10000));
    windows->mainWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherWindow() != 0; }, 10000))
        << "another window has the keyboard";
    windows->openAppWindow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frontmostWindow() == dashboard && windows->mainWindow()->isActiveWindow(); }, 10000));
}

TEST_F(ShellWindowsSessionTest, WithoutACompositorThePanelIsOpaque) {
    // The session's window manager composites nothing: transparent pixels would show black.
    openPanel();
    EXPECT_FALSE(X11WindowHints::compositingManagerRunning());
    EXPECT_FALSE(windows->hudWindow()->isTranslucent());
    EXPECT_EQ(windows->hudWindow()->contentMargins(), QMargins());
}

TEST_F(ShellWindowsSessionTest, OpeningFromThisApplicationHasNoDestination) {
    windows->openAppWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontmostWindow() == quint32(windows->mainWindow()->winId()); }, 10000));
    openPanel();
    EXPECT_FALSE(windows->hudPasteTarget().has_value());
    EXPECT_FALSE(windows->hudView()->pasteDestination().has_value());
}

TEST_F(ShellWindowsSessionTest, ThePanelHidesOnEscapeAndWhenItLosesTheKeyboard) {
    X11KeyGrabber keys; // only for the keyboard's key codes
    FakeKeyboard keyboard;
    const quint32 destination = otherWindow();
    openPanel();
    keyboard.type(keys, {keysymEscape});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows->hudWindow()->isVisible(); }, 10000)) << "Escape";
    // The window manager gives the keyboard back to the window that had it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontmostWindow() == destination; }, 10000));

    openPanel();
    // Another window takes the keyboard.
    ASSERT_TRUE(windows->hudPasteTarget().has_value());
    ASSERT_TRUE(pastePlatform.activate(*windows->hudPasteTarget()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows->hudWindow()->isVisible(); }, 10000)) << "focus loss";
}

TEST_F(ShellWindowsSessionTest, AModalQuestionOpensInFrontOfTheApplicationTheUserWorksIn) {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Previous clipboard history found"),
                         QStringLiteral("Restore it?"), QMessageBox::Yes | QMessageBox::No);
    bool wasInFront = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &question, [&] {
        if (question.isVisible() && frontmostWindow() == quint32(question.winId())) {
            wasInFront = true;
            question.done(QMessageBox::Yes);
        }
    });
    poll.start(20);
    // Never left waiting: a question that stays behind is closed after a while, and the test fails.
    QTimer::singleShot(20000, &question, [&] { question.done(QMessageBox::No); });
    // As the application asks at launch: opened, then brought forward once it is on screen.
    question.open();
    QTimer::singleShot(0, &question, [&] { WindowPresentation::present(&question); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !question.isVisible(); }, 30000));
    EXPECT_EQ(question.result(), int(QMessageBox::Yes));
    EXPECT_TRUE(wasInFront);
}

TEST_F(ShellWindowsSessionTest, TheShortcutOpensThePanelFromAnotherApplication) {
    const quint32 destination = otherWindow();
    X11KeyGrabber grabber;
    ASSERT_TRUE(grabber.isConnected());
    GlobalHotkeyManager shortcuts(env.defaults, grabber);
    shortcuts.openHUDAction = [this] { windows->openHUDWindow(); };
    shortcuts.start();
    ASSERT_TRUE(shortcuts.interceptionAvailable());
    FakeKeyboard keyboard;
    keyboard.type(grabber, {keysymSuperL, keysymShiftL, 'v'});
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelIsActive(); }, 10000));
    EXPECT_EQ(windows->hudPasteTarget()->window, destination);
    shortcuts.stop();
}

} // namespace
