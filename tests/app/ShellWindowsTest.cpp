/*
 * Checks when ShellWindows builds, shows, hides and reuses the dashboard and the Fast Paste panel,
 * and which application a paste goes back to. The fake workspace says what is in front,
 * openHUDWindow() turns that into a paste target, and both the shell and the panel's view report
 * it. The target is settled at opening, so a test sets the front application first and opens the
 * panel afterwards. While the setup is unfinished or the store is missing, the same call builds no
 * panel.
 */
#include "app/ShellWindows.h"
#include "app/DashboardWindow.h"
#include "app/HUDPanel.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "platform/settings/SettingsKeys.h"
#include "settings/ApplicationPickerDialog.h"
#include "support/FakeDesktopAppearance.h"
#include "support/FakeWorkspace.h"
#include "support/ManualAnimationDriver.h"
#include "support/ShellEnvironment.h"
#include "ui/PointerButtonPressFeedback.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Step = PermissionSetupProgress::Step;

// Name, process id and window id of the application in front when a test begins. The tests
// recognise a paste target by its window id.
const RunningApplication editor{QStringLiteral("Editor"), 4242, 0x600001};

class ShellWindowsTest : public ::testing::Test {
protected:
    // The windows work on env and workspace, so they go first, while both still exist.
    void TearDown() override { windows.reset(); }

    ShellEnvironment env;
    FakeWorkspace workspace{editor};
    // Must stay below env and workspace: members are initialised in the order of declaration, and
    // makeWindows() uses both.
    std::unique_ptr<ShellWindows> windows = env.makeWindows(workspace);
};

TEST_F(ShellWindowsTest, FastPasteWhileTheSetupIsUnfinishedOpensTheDashboardAndNeverBuildsThePanel) {
    for (Step step : {Step::accessibility, Step::notifications}) {
        // Each unfinished step gets an environment of its own. The fixture's env is past the
        // setup, which the other tests rely on when they open the panel.
        ShellEnvironment unfinished(step);
        auto shell = unfinished.makeWindows(workspace);
        // Asks for the panel but must end up with the dashboard. The null hudWindow() below shows
        // that the panel was not even built, as opposed to built and hidden.
        shell->openHUDWindow();
        ASSERT_NE(shell->mainWindow(), nullptr);
        EXPECT_TRUE(shell->mainWindow()->isVisible());
        EXPECT_EQ(shell->hudWindow(), nullptr);
        EXPECT_FALSE(shell->hudPasteTarget().has_value());
        // The setup screen covers the dashboard, which takes no input beneath it.
        ContentView *content = shell->contentView();
        ASSERT_NE(content->permissionSetupOverlay(), nullptr);
        EXPECT_EQ(content->permissionSetupOverlay()->objectName(), QStringLiteral("permissionSetupScreen"));
        EXPECT_TRUE(content->isDashboardInteractionBlocked());

        // Once completed, the screen goes and the shortcut opens the panel.
        unfinished.progress.complete();
        // The overlay is gone as soon as complete() returns: the content follows the progress
        // object, with no call to the shell in between.
        EXPECT_EQ(content->permissionSetupOverlay(), nullptr);
        EXPECT_FALSE(content->isDashboardInteractionBlocked());
        shell->openHUDWindow();
        EXPECT_NE(shell->hudWindow(), nullptr);
    }
}

TEST_F(ShellWindowsTest, ThePasteDestinationIsTheApplicationInFrontAtEveryOpeningButNeverThisOne) {
    windows->openHUDWindow();
    ASSERT_TRUE(windows->hudPasteTarget().has_value());
    EXPECT_EQ(windows->hudPasteTarget()->localizedName, QStringLiteral("Editor"));
    EXPECT_EQ(windows->hudPasteTarget()->window, editor.window);
    EXPECT_EQ(windows->hudView()->pasteDestination()->window, editor.window);

    // The last column is the window id expected as target, or nothing. This process's id rules an
    // application out even though its window 0x900003 is unknown. A process id of 0 says nothing
    // about the owner, so window 0x700004 still counts as another application's.
    const struct {
        const char *name;
        std::optional<RunningApplication> frontmost;
        std::optional<quint32> destination;
    } cases[] = {
        {"another application", RunningApplication{QStringLiteral("Terminal"), 77, 0x800002}, 0x800002},
        {"this process",
         RunningApplication{QStringLiteral("Kestrova"), QCoreApplication::applicationPid(), 0x900003},
         std::nullopt},
        {"nothing in front", std::nullopt, std::nullopt},
        {"a window without a process", RunningApplication{QStringLiteral("Remote"), 0, 0x700004}, 0x700004},
    };
    for (const auto &c : cases) {
        // Each case begins with a hidden panel, so that the opening looks at the workspace afresh
        // instead of keeping the target of the case before.
        windows->closeHUD();
        workspace.setFrontmost(c.frontmost);
        windows->openHUDWindow();
        const std::optional<RunningApplication> target = windows->hudPasteTarget();
        // Compared as optionals, so a missing target and a wrong window both fail, while two empty
        // ones are equal.
        EXPECT_EQ(target ? std::optional<quint32>(target->window) : std::nullopt, c.destination) << c.name;
    }

    // One of this application's own windows, by its id.
    windows->closeHUD();
    windows->openAppWindow();
    // Combined with a process id of 0 below, this leaves the window id as the one sign that the
    // dashboard belongs to this application.
    const quint32 dashboard = quint32(windows->mainWindow()->winId());
    workspace.setFrontmost(RunningApplication{QStringLiteral("Kestrova"), 0, dashboard});
    windows->openHUDWindow();
    EXPECT_FALSE(windows->hudPasteTarget().has_value());
}

TEST_F(ShellWindowsTest, OpeningAgainWhileThePanelIsInFrontKeepsTheDestination) {
    windows->openHUDWindow();
    const quint32 panel = quint32(windows->hudWindow()->winId());
    // The panel itself is now in front, as after any opening that activates it. Taking that as the
    // new state of things would lose the editor, so the second opening has to keep the first
    // target.
    workspace.setFrontmost(
        RunningApplication{QStringLiteral("Kestrova"), QCoreApplication::applicationPid(), panel});
    windows->openHUDWindow();
    ASSERT_TRUE(windows->hudPasteTarget().has_value());
    EXPECT_EQ(windows->hudPasteTarget()->window, editor.window);
    // Hidden, the panel is no longer in front: this application is, and there is no destination.
    windows->closeHUD();
    // The workspace still reports the panel's id, but the panel was hidden when this opening
    // began. The exception no longer applies, and the process id rules the target out.
    windows->openHUDWindow();
    EXPECT_FALSE(windows->hudPasteTarget().has_value());
}

// A paste closes the panel and then goes back to the application the panel's view names.
TEST_F(ShellWindowsTest, ThePanelNamesItsPasteDestinationAlsoOnceHidden) {
    EXPECT_FALSE(windows->hudPasteTarget().has_value()); // never opened: nothing to go back to
    windows->openHUDWindow();
    // What is in front changes while the panel is open, but nothing opens it again, so the target
    // from the opening has to stand.
    workspace.setFrontmost(
        RunningApplication{QStringLiteral("Kestrova"), QCoreApplication::applicationPid(), 1});
    ASSERT_TRUE(windows->hudView()->pasteDestination().has_value());
    EXPECT_EQ(windows->hudView()->pasteDestination()->window, editor.window);
    windows->closeHUD();
    EXPECT_FALSE(windows->hudWindow()->isVisible());
    ASSERT_TRUE(windows->hudView()->pasteDestination().has_value());
    EXPECT_EQ(windows->hudView()->pasteDestination()->window, editor.window);
}

TEST_F(ShellWindowsTest, EachWindowIsBuiltOnceAndKeptAcrossClosing) {
    windows->buildMainWindow();
    DashboardWindow *dashboard = windows->mainWindow();
    ASSERT_NE(dashboard, nullptr);
    // Building and showing are separate: buildMainWindow() leaves the window hidden, and
    // openAppWindow() shows it, building it first if needed.
    EXPECT_FALSE(dashboard->isVisible());
    EXPECT_EQ(dashboard->windowTitle(), QStringLiteral("Kestrova"));
    windows->buildMainWindow();
    windows->openAppWindow();
    EXPECT_EQ(windows->mainWindow(), dashboard);
    EXPECT_TRUE(dashboard->isVisible());

    // The content keeps its state through closing and opening again.
    env.notifications.postSwitchToSettingsTab();
    // The settings tab serves as state that a newly built content view would not have, so finding
    // it again after close() proves more than an equal window pointer.
    EXPECT_TRUE(windows->contentView()->isShowingSettings());
    dashboard->close();
    EXPECT_FALSE(dashboard->isVisible());
    windows->openAppWindow();
    EXPECT_EQ(windows->mainWindow(), dashboard);
    EXPECT_TRUE(windows->contentView()->isShowingSettings());

    windows->openHUDWindow();
    // The panel and its view are compared by pointer across closing and opening, since both must
    // be the same objects and not equal copies.
    HUDPanel *panel = windows->hudWindow();
    QuickPasteHUDView *view = windows->hudView();
    windows->closeHUD();
    windows->openHUDWindow();
    EXPECT_EQ(windows->hudWindow(), panel);
    EXPECT_EQ(windows->hudView(), view);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(ShellWindowsTest, ClosingTheDashboardHidesThePanel) {
    windows->openAppWindow();
    windows->openHUDWindow();
    ASSERT_TRUE(windows->hudWindow()->isVisible());
    windows->mainWindow()->close();
    EXPECT_FALSE(windows->mainWindow()->isVisible());
    EXPECT_FALSE(windows->hudWindow()->isVisible());
    // The application keeps running: a hidden dashboard is no last window closed.
    EXPECT_TRUE(windows->mainWindow() != nullptr);
}

TEST_F(ShellWindowsTest, WithoutAStoreNothingIsBuilt) {
    // A second shell over the same environment, but with a null store. All three calls have to
    // return quietly and leave both window pointers null.
    ShellWindows shell(workspace, env.defaults, env.progress, nullptr, env.deletionUndo, {},
                       env.notifications);
    shell.buildMainWindow();
    shell.openAppWindow();
    shell.openHUDWindow();
    EXPECT_EQ(shell.mainWindow(), nullptr);
    EXPECT_EQ(shell.hudWindow(), nullptr);
}

TEST_F(ShellWindowsTest, TheDashboardTakesItsSizeOrTheScreensAndIsCentred) {
    windows->buildMainWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // boundedTo() takes the smaller width and the smaller height separately, so a size that is too
    // tall for the screen loses height but keeps its width.
    const QSize expected = ShellWindows::mainWindowInitialSize.boundedTo(area.size());
    const QRect frame = windows->mainWindow()->geometry();
    EXPECT_EQ(frame.size(), expected);
    EXPECT_EQ(frame.center(), area.center()) << "centred on the screen";

    // The user cannot make it smaller than the dashboard needs.
    windows->mainWindow()->show();
    windows->mainWindow()->resize(600, 400);
    // The 600 by 400 asked for is below the minimum in both directions, so the window stops at
    // 1000 by 700.
    EXPECT_EQ(windows->mainWindow()->size(), QSize(1000, 700));
}

TEST_F(ShellWindowsTest, ThePanelSitsAroundItsRowsAndGrowsDownwardsFromItsTopEdge) {
    env.addText(QStringLiteral("first"), 1);
    windows->openHUDWindow();
    HUDPanel *panel = windows->hudWindow();
    QuickPasteHUDView *view = windows->hudView();
    EXPECT_EQ(view->rowTexts(), QStringList{QStringLiteral("first")});
    // The view reports the size its rows need, and the panel adds its content margins on all four
    // sides.
    EXPECT_EQ(panel->size(), view->reportedSize().toSize().grownBy(panel->contentMargins()));
    // Centred by default.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance, because centring an odd difference in width has to round.
    EXPECT_LE(std::abs(panel->geometry().center().x() - area.center().x()), 1);

    // More rows while it is open: the panel extends downwards.
    const QPoint topLeft = panel->pos();
    const int height = panel->height();
    env.addText(QStringLiteral("second"), 2);
    env.addText(QStringLiteral("third"), 3);
    // The new rows need not be there when addText() returns, so the test runs the event loop until
    // the view shows three, for at most five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rowTexts().size() == 3; }, 5000));
    // The text added last stands first.
    EXPECT_EQ(view->rowTexts(),
              (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_EQ(panel->pos(), topLeft);
    // Going from one row to three adds two row heights and 12 more pixels. As the position is
    // unchanged, all of that lies below the old bottom edge.
    EXPECT_EQ(panel->height(), height + 2 * QuickPasteHUDView::rowHeight + 2 * 6);
}

TEST_F(ShellWindowsTest, EscapeInThePanelClosesIt) {
    windows->openHUDWindow();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the view, so the test needs neither keyboard focus nor an active window.
    QCoreApplication::sendEvent(windows->hudView(), &escape);
    EXPECT_FALSE(windows->hudWindow()->isVisible());

    // The panel's own handling, when nothing inside takes the key.
    windows->openHUDWindow();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(windows->hudWindow(), &again);
    EXPECT_FALSE(windows->hudWindow()->isVisible());
}

// A standard button of either window, or of a dialog one of them opens (the application picker
// of the settings screen), is drawn shrunk while the mouse holds it; the windows' other widgets
// keep the application's style.
TEST_F(ShellWindowsTest, StandardButtonsOfBothWindowsAndTheirDialogsShrinkWhilePressed) {
    SharedDesktopAppearanceGuard appearance;
    // Time in the animations moves through advanceBy() alone, so a scale can be compared exactly,
    // however slowly the test runs.
    ManualAnimationDriver animations;
    windows->openAppWindow();
    ApplicationPickerDialog picker(ApplicationPickerModel({}, {QStringLiteral("Editor")}, {}), nullptr,
                                   windows->contentView());
    picker.show();
    windows->openHUDWindow();
    // Created after the panel opened, so the feedback must reach buttons added later too. A child
    // added to a visible parent stays hidden until show() is called, and the loop below needs it
    // visible.
    auto *panelButton = new QPushButton(QStringLiteral("Paste"), windows->hudView());
    panelButton->resize(120, 40);
    panelButton->show();

    const struct {
        const char *where;
        QPushButton *button;
    } cases[] = {
        {"the application picker's Cancel button", picker.buttons()->button(QDialogButtonBox::Cancel)},
        {"a button of the Fast Paste panel", panelButton},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_NE(c.button, nullptr);
        ASSERT_TRUE(c.button->isVisible());
        const PointerButtonPressFeedback *feedback = PointerButtonPressFeedback::of(c.button);
        // The test attaches no feedback itself, so what is found here comes from the application's
        // own code.
        ASSERT_NE(feedback, nullptr);
        const QPoint start = c.button->rect().center();
        QTest::mousePress(c.button, Qt::LeftButton, {}, start);
        animations.advanceBy(std::chrono::milliseconds(120));
        // At this scale the 120 by 40 panel button is drawn about 116 by 39.
        EXPECT_DOUBLE_EQ(feedback->feedback().currentScale(), 0.97);
        const QImage held = c.button->grab().toImage();
        // Still down, but moved far enough to end the feedback: the same button at full size.
        QTest::mouseMove(c.button, start + QPoint(11, 0));
        animations.advanceBy(std::chrono::milliseconds(120));
        ASSERT_TRUE(c.button->isDown());
        EXPECT_NE(held, c.button->grab().toImage());
        // Let go outside the button, the press ends without a click, so Cancel does not close the
        // picker.
        QTest::mouseRelease(c.button, Qt::LeftButton, {}, QPoint(-50, -50));
    }
    // These compare style objects by address: a style set on one of these widgets would make
    // style() return a different object than the application's.
    EXPECT_EQ(windows->contentView()->style(), QApplication::style());
    EXPECT_EQ(picker.filterField()->style(), QApplication::style());
    EXPECT_EQ(windows->hudView()->style(), QApplication::style());
}

TEST_F(ShellWindowsTest, ThePanelIsAFramelessToolWindowAboveTheOthers) {
    windows->openHUDWindow();
    const Qt::WindowFlags flags = windows->hudWindow()->windowFlags();
    // The mask is needed because Qt::Tool contains the bits of Qt::Window, Qt::Dialog and
    // Qt::Popup, so testing for a shared bit would accept those as well. The two hints below are
    // single bits and can be tested directly.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
}

} // namespace
