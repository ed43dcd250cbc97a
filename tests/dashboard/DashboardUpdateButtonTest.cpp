/*
 * Tests the update button in three layers: the pure functions for its text, dimming and highlight
 * position, the timer loop that starts each sweep, and the widget that joins them. The loop and
 * the widget take a fake clock, so a sweep comes due only when a test advances it. The loop
 * reports through a callback whose calls are recorded, and the widget is asked for its state
 * directly. Hover and press fades run on a separate, manually stepped animation driver.
 */
#include "dashboard/DashboardUpdateButton.h"
#include "dashboard/DashboardUpdateButtonBody.h"
#include "dashboard/UpdateShimmerSweep.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Body = DashboardUpdateButtonBody;

// Version and build are inserted as they are. Empty ones leave their surroundings in place, hence
// the two spaces and "(build )" in the second row.
TEST(DashboardUpdateButtonBodyTest, NamesTheVersionAndBuildOnOffer) {
    const struct {
        const char *version;
        const char *build;
        const char *expected;
    } cases[] = {
        {"2.4", "310", "Kestrova 2.4 (build 310) is available"},
        {"", "", "Kestrova  (build ) is available"},
        {"3.0 beta", "4000", "Kestrova 3.0 beta (build 4000) is available"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Body::helpText({QString::fromUtf8(c.version), QString::fromUtf8(c.build)}),
                  QString::fromUtf8(c.expected));
}

// The first argument is pressed, the second hovered. Pressed wins when both hold: 0.94, not a
// product of the two.
TEST(DashboardUpdateButtonBodyTest, DimsThePillWhilePressedOrHovered) {
    EXPECT_DOUBLE_EQ(Body::backgroundOpacity(false, false), 1.0);
    EXPECT_DOUBLE_EQ(Body::backgroundOpacity(false, true), 0.97);
    EXPECT_DOUBLE_EQ(Body::backgroundOpacity(true, false), 0.94);
    EXPECT_DOUBLE_EQ(Body::backgroundOpacity(true, true), 0.94);
}

TEST(DashboardUpdateButtonBodyTest, MovesTheHighlightFromLeftOfTheWordToRightOfIt) {
    const QRectF title(10, 5, 100, 20);
    // The word spans x 10 to 110 and the highlight is 65 wide, so it starts at x -55 with its
    // right edge on the word's left edge. At progress 1 its left edge is at 110, just past the
    // word.
    const QRectF start = Body::highlightRect(title, 0);
    EXPECT_DOUBLE_EQ(start.width(), 65);
    EXPECT_DOUBLE_EQ(start.right(), title.left()); // just out of sight on the left
    EXPECT_DOUBLE_EQ(Body::highlightRect(title, 1).left(), title.right());
    EXPECT_EQ(Body::highlightRect(title, 0.5).top(), title.top());
    EXPECT_EQ(Body::highlightRect(title, 0.5).height(), title.height());
}

// The sweep comes last because it is built on the clock and its callback appends to the list, so
// both must exist before it.
struct SweepFixture {
    FakeClock clock;
    QList<std::pair<bool, bool>> applied; // (isSweeping, animated)
    UpdateShimmerSweep sweep{clock, [this](bool sweeping, bool animated) {
                                 applied.append({sweeping, animated});
                             }};
};

// Restarting reports (false, false) at once. The first sweep follows at 1.8 s, the state is back
// at rest by 5.4 s, and the second sweep has begun by 7.2 s, which makes four reports in all.
TEST(UpdateShimmerSweepTest, SweepsEveryFiveAndAHalfSecondsTheFirstAfterOnePointEight) {
    SweepFixture f;
    f.sweep.restart(true);
    EXPECT_EQ(f.applied, (QList<std::pair<bool, bool>>{{false, false}}));
    // Stopping 1 ms short and then adding that 1 ms pins the first delay to exactly 1800 ms.
    f.clock.advance(1799ms);
    EXPECT_EQ(f.applied.size(), 1);
    f.clock.advance(1ms);
    EXPECT_EQ(f.applied.last(), std::make_pair(true, true));
    f.clock.advance(3600ms);
    EXPECT_EQ(f.applied.last(), std::make_pair(false, false));
    f.clock.advance(1800ms);
    EXPECT_EQ(f.applied.last(), std::make_pair(true, true));
    EXPECT_EQ(f.applied.size(), 4); // two sweeps in 7.2 s
    EXPECT_TRUE(f.sweep.isRunning());
}

TEST(UpdateShimmerSweepTest, ARestartCancelsTheLoopAndANonAnimatingOneTouchesNothing) {
    SweepFixture f;
    // A true first argument blocks the animation and the second must be true for it to run, so of
    // these three pairs only (false, true) animates.
    EXPECT_FALSE(UpdateShimmerSweep::isAnimating(true, true));
    EXPECT_FALSE(UpdateShimmerSweep::isAnimating(false, false));
    EXPECT_TRUE(UpdateShimmerSweep::isAnimating(false, true));

    // Restarting without animation makes no report at all, not even the reset to rest that an
    // animating restart begins with.
    f.sweep.restart(false);
    f.clock.advance(10s);
    EXPECT_TRUE(f.applied.isEmpty());
    EXPECT_FALSE(f.sweep.isRunning());

    f.sweep.restart(true);
    f.clock.advance(1s);
    f.sweep.restart(false); // the window went inactive mid-wait
    f.clock.advance(10s);
    // The one report is the reset from restart(true). With nothing pending, the waiting sweep was
    // removed from the clock, not merely ignored when it came due.
    EXPECT_EQ(f.applied.size(), 1);
    EXPECT_EQ(f.clock.pendingCount(), 0);

    // The wait starts over: the 1 s spent before the cancelled sweep does not count, so the full
    // 1800 ms are needed.
    f.sweep.restart(true); // active again: the first sweep 1.8 s later
    f.clock.advance(1800ms);
    EXPECT_EQ(f.applied.last(), std::make_pair(true, true));
}

class DashboardUpdateButtonTest : public ::testing::Test {
protected:
    SharedDesktopAppearanceGuard appearance;
    // Lives in the fixture because the buttons, which are locals of each test, are given its
    // address and must not outlive it.
    FakeClock clock;
    int clicks = 0;
};

TEST_F(DashboardUpdateButtonTest, ShowsItsTextsAndRunsItsActionOnClick) {
    DashboardUpdateButton button(
        {QStringLiteral("2.4"), QStringLiteral("310")}, [this] { ++clicks; }, nullptr, &clock);
    button.show();
    EXPECT_EQ(button.text(), QStringLiteral("Update"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Kestrova 2.4 (build 310) is available"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Update Kestrova"));
    EXPECT_EQ(button.accessibleDescription(),
              QStringLiteral("Kestrova 2.4 (build 310) is available. Opens the update window to review and "
                             "install the new version"));
    EXPECT_GE(button.height(), 34);
    // The word's width is fractional, so it is rounded up before the 24 pixels of room around it
    // are added.
    EXPECT_GE(button.sizeHint().width(), int(std::ceil(button.titleRect().width())) + 24);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks, 1);
    // Outside the rounded corner is outside the button.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    // The point (1, 1) is inside the widget's rectangle but outside its rounded shape, so the
    // count stays at 1.
    EXPECT_EQ(clicks, 1);
}

TEST_F(DashboardUpdateButtonTest, DimsOnHoverAndPress) {
    ManualAnimationDriver animations;
    DashboardUpdateButton button({QStringLiteral("2.4"), QStringLiteral("310")}, {}, nullptr, &clock);
    button.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    animations.advanceBy(200ms);
    EXPECT_DOUBLE_EQ(button.backgroundOpacity(), 0.97);
    button.setDown(true);
    // setDown() changes the state without emitting pressed(), so the signal is sent by hand. The
    // pointer is still over the button, which makes this the pressed and hovered case.
    emit button.pressed();
    animations.advanceBy(200ms);
    EXPECT_DOUBLE_EQ(button.backgroundOpacity(), 0.94);
}

TEST_F(DashboardUpdateButtonTest, SweepsOnlyInAnActiveWindowAndNeverWithReducedMotion) {
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button =
        new DashboardUpdateButton({QStringLiteral("2.4"), QStringLiteral("310")}, {}, &window, &clock);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    // Asserted because the sweep depends on an active window; without one the checks below would
    // fail for an unrelated reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(button->isAnimating());
    EXPECT_FALSE(button->isSweeping());
    clock.advance(1800ms);
    EXPECT_TRUE(button->isSweeping());

    appearance.desktop.setReduceMotion(true);
    EXPECT_FALSE(button->isAnimating());
    clock.advance(10s);
    EXPECT_TRUE(button->isSweeping()); // left where it was: it is not drawn

    // Allowing motion again restarts the loop, which resets the highlight at once; a new 1.8 s
    // wait is then pending.
    appearance.desktop.setReduceMotion(false);
    EXPECT_TRUE(button->isAnimating());
    EXPECT_FALSE(button->isSweeping());

    // Another window takes the activation: the highlight goes at once.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(button->isAnimating());
    // The clock has not moved since that restart, so an empty queue shows that losing the
    // activation cancelled the wait.
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace
