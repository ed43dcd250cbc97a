/*
 * Drives the confirmation pill, and the overlay that stacks and places it, with time moved by
 * hand. Content goes in through the setters, and the results are read back as progress values,
 * geometry, visibility and rendered pixels. Two time sources must be advanced separately:
 * FakeClock ends the pauses between a message's steps, while ManualAnimationDriver moves the
 * running animations and also the start delays of the overlay's transitions. Desktop settings such
 * as reduced motion are changed through the appearance guard, and the widgets pick them up while
 * they exist.
 */
#include "dashboard/CopyConfirmationView.h"
#include "dashboard/DashboardFeedbackOverlay.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Content = CopyConfirmationView::Content;

// The tests create their view as a local, so it is gone before the clock, the driver and the
// appearance guard held here are destroyed.
class CopyConfirmationViewTest : public ::testing::Test {
protected:
    SharedDesktopAppearanceGuard appearance;
    ManualAnimationDriver animations;
    FakeClock clock;
};

TEST_F(CopyConfirmationViewTest, UndoRunsTheCallbackAndOnlyShowsWhenGiven) {
    int undos = 0;
    CopyConfirmationView view(nullptr, &clock);
    view.setContent({.message = QStringLiteral("1 item deleted"), .onUndo = [&] { ++undos; }});
    // The view has no parent and no layout to size it, so it takes its own hint before geometry is
    // read.
    view.resize(view.sizeHint());
    view.show();
    // isVisible() also needs a shown parent, which is why show() comes first. The check after the
    // second setContent then fails to find the button because the button itself is hidden.
    ASSERT_TRUE(view.undoButton()->isVisible());
    EXPECT_GT(view.undoButton()->geometry().left(), view.textRect().right()) << "Undo follows the text";
    QTest::mouseClick(view.undoButton(), Qt::LeftButton);
    EXPECT_EQ(undos, 1);

    // The new content carries no callback, and the one from the previous content is not kept.
    view.setContent({.message = QStringLiteral("Copied to clipboard")});
    EXPECT_FALSE(view.undoButton()->isVisible());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Copied to clipboard"));
}

TEST_F(CopyConfirmationViewTest, ALongMessageWrapsAndThePillGrows) {
    CopyConfirmationView view(nullptr, &clock);
    view.setContent(
        {.message = QStringLiteral("Couldn't copy. Use Try again in Item Details."), .isError = true});
    // At its hinted width the message takes one line, and half that width forces a wrap. Asking
    // for the height first lets the view be resized to a pill that holds both lines.
    const int oneLine = view.heightForWidth(view.sizeHint().width());
    EXPECT_EQ(oneLine, view.sizeHint().height());
    const int narrow = view.heightForWidth(view.sizeHint().width() / 2);
    EXPECT_GT(narrow, oneLine + 10) << "a second line";
    view.resize(view.sizeHint().width() / 2, narrow);
    // The whole text fits in the pill, 12 above and below.
    EXPECT_LE(view.textRect().bottom(),
              view.pillRect().bottom() - CopyConfirmationView::verticalPadding + 0.5);
    EXPECT_GE(view.textRect().top(), view.pillRect().top() + CopyConfirmationView::verticalPadding - 0.5);
}

TEST_F(CopyConfirmationViewTest, ANewMessageSweepsAfterItsPauseAndANewerOneStartsAfresh) {
    CopyConfirmationView view(nullptr, &clock);
    view.setContent({.message = QStringLiteral("Text appended"), .presentationID = QUuid::createUuid()});
    view.resize(view.sizeHint());
    view.show();
    // The sweep's pause is 340 ms, so 300 ms leaves it 40 ms short.
    clock.advance(300ms);
    EXPECT_EQ(view.shimmerProgress(), 0) << "still waiting";

    // A second message within the pause: the first sweep never starts, the second waits its own.
    view.setContent({.message = QStringLiteral("Collection created"), .presentationID = QUuid::createUuid()});
    // The clock now stands at 400 ms, past the 340 ms at which the first message's sweep was due.
    // A progress of 0 therefore shows that its pause was dropped.
    clock.advance(100ms);
    EXPECT_EQ(view.shimmerProgress(), 0);
    // 100 + 240 = 340 ms since the second message, which ends its own pause. The sweep then runs
    // on the animation driver: 325 of 650 ms is 0.5, and 400 ms more takes it past the end.
    clock.advance(240ms);
    animations.advanceBy(325ms);
    EXPECT_NEAR(view.shimmerProgress(), 0.5, 0.05);
    animations.advanceBy(400ms);
    EXPECT_EQ(view.shimmerProgress(), 1);
}

TEST_F(CopyConfirmationViewTest, ARepeatPulsesOnceAndReducedMotionKeepsStill) {
    CopyConfirmationView view(nullptr, &clock);
    view.setContent(
        {.message = QStringLiteral("Copied to clipboard"), .presentationID = QUuid::createUuid()});
    view.resize(view.sizeHint());
    view.show();
    view.setContent({.message = QStringLiteral("Copied to clipboard"),
                     .presentationID = QUuid::createUuid(),
                     .isRepeated = true});
    // Only the animation moves here. The clock still holds the 120 ms pause, so the scale can
    // climb towards 1.03 without the return spring starting.
    animations.advanceBy(120ms);
    EXPECT_GT(view.repeatScale(), 1.02);
    // This ends the pause and starts the spring back to 1.0, which the next 500 ms let settle.
    clock.advance(120ms);
    animations.advanceBy(500ms);
    EXPECT_NEAR(view.repeatScale(), 1.0, 1e-6);
    // One second on both time sources covers the 340 ms pause and the 650 ms sweep, so the first
    // message's sweep would have shown by now had it survived.
    clock.advance(1s);
    animations.advanceBy(1s);
    EXPECT_EQ(view.shimmerProgress(), 0) << "the repeat cancelled the pending sweep";

    // The setting changes while the view is alive. A repeat then has no steps at all, and the new
    // message after it only settles.
    appearance.desktop.setReduceMotion(true);
    view.setContent({.message = QStringLiteral("Copied to clipboard"),
                     .presentationID = QUuid::createUuid(),
                     .isRepeated = true});
    animations.advanceBy(200ms);
    EXPECT_EQ(view.repeatScale(), 1.0);
    view.setContent({.message = QStringLiteral("Text appended"), .presentationID = QUuid::createUuid()});
    clock.advance(1s);
    animations.advanceBy(1s);
    EXPECT_EQ(view.shimmerProgress(), 0);
    EXPECT_FALSE(view.isSweepShown());
}

TEST_F(CopyConfirmationViewTest, ReducedTransparencyFillsThePillSolid) {
    CopyConfirmationView view(nullptr, &clock);
    // Forcing the scheme fixes the expected colour whatever the desktop running the test uses.
    ThemeEnvironment::setForcedColorScheme(&view, ColorScheme::dark);
    view.setContent({.message = QStringLiteral("Collection created")});
    view.resize(view.sizeHint());
    // Rendering without the window background keeps the image transparent wherever the pill does
    // not paint, so the alpha read is the pill's own. The sample lies 10 in from the left at
    // mid-height, clear of the round end's corners.
    auto fillAtStart = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        const QRectF pill = view.pillRect();
        return image.pixelColor(int(pill.left() + 10), int(pill.center().y()));
    };
    const QColor frosted = fillAtStart();
    EXPECT_LT(frosted.alpha(), 255) << "translucent over what lies beneath";
    appearance.desktop.setReduceTransparency(true);
    EXPECT_EQ(fillAtStart(), QColor("#212121"));
}

class DashboardFeedbackOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
    }
    // A fresh id makes each call a presentation of its own, and isRepeated keeps its default.
    DashboardFeedbackOverlay::Message message(const QString &text, bool isError = false) {
        return {.text = text, .isError = isError, .presentationID = QUuid::createUuid()};
    }
    // A capsule's geometry includes room for its shadow. Taking the outsets off leaves the visible
    // pill, which is what the distances in these tests refer to.
    static QRect pill(QWidget *capsule) {
        return capsule->geometry().marginsRemoved(ShapeSurfaceShadowStyle::outsets(true));
    }

    SharedDesktopAppearanceGuard appearance;
    ManualAnimationDriver animations;
    FakeClock clock;
    QWidget window;
    // Declared last, so the overlay is built after the window and clock it points to and destroyed
    // before them.
    DashboardFeedbackOverlay overlay{&window, &clock};
};

TEST_F(DashboardFeedbackOverlayTest, StacksTheDeletedItemsPillAboveTheMessage) {
    int undos = 0;
    overlay.setOnUndo([&] { ++undos; });
    overlay.setDeletedCount(3);
    overlay.setMessage(message(QStringLiteral("Copied to clipboard")));
    animations.advanceBy(1s);
    EXPECT_FALSE(overlay.isTransitioning());

    CopyConfirmationView *deleted = overlay.deletedCapsule();
    CopyConfirmationView *feedback = overlay.feedbackCapsule();
    EXPECT_EQ(deleted->content().message, QStringLiteral("3 items deleted"));
    // QRect::bottom() is the last row inside, so 1 is added to get the edge: 576, which leaves 24
    // below the pill in a window 600 high.
    EXPECT_EQ(pill(feedback).bottom() + 1, 600 - 24);
    EXPECT_EQ(pill(feedback).top() - (pill(deleted).bottom() + 1), 8);
    EXPECT_NEAR(pill(deleted).center().x(), 400, 1);
    EXPECT_NEAR(pill(feedback).center().x(), 400, 1);

    // Only the pills take the mouse.
    EXPECT_TRUE(overlay.mask().contains(pill(deleted).center()));
    EXPECT_FALSE(overlay.mask().contains(QPoint(20, 20)));
    QTest::mouseClick(deleted->undoButton(), Qt::LeftButton);
    EXPECT_EQ(undos, 1);

    overlay.setDeletedCount(1);
    EXPECT_EQ(deleted->content().message, QStringLiteral("1 item deleted"));
    // A count of zero hides this capsule without any animation time passing, unlike the message
    // pill, which plays its removal first.
    overlay.setDeletedCount(0);
    EXPECT_TRUE(deleted->isHidden());
}

TEST_F(DashboardFeedbackOverlayTest, TheMessagePillComesAndGoesWithItsTransition) {
    overlay.setMessage(message(QStringLiteral("Couldn't delete the items"), true));
    EXPECT_TRUE(overlay.isTransitioning());
    // The mask has an 80 ms start delay on insertion, so at 40 ms it has not moved. The delay runs
    // on the animation driver, and the fake clock stays untouched.
    animations.advanceBy(40ms);
    EXPECT_EQ(overlay.feedbackCapsule()->revealProgress(), 0) << "the mask opens a moment later";
    animations.advanceBy(600ms);
    EXPECT_EQ(overlay.feedbackCapsule()->revealProgress(), 1);
    EXPECT_EQ(overlay.feedbackCapsule()->pillOpacity(), 1);
    EXPECT_EQ(pill(overlay.feedbackCapsule()).bottom() + 1, 600 - 24) << "risen into place";

    overlay.setMessage(std::nullopt);
    // On removal the delays are swapped: at 40 ms the mask is already closing, while the fade
    // still has 40 ms to wait.
    animations.advanceBy(40ms);
    EXPECT_LT(overlay.feedbackCapsule()->revealProgress(), 1) << "the mask closes at once";
    EXPECT_EQ(overlay.feedbackCapsule()->pillOpacity(), 1) << "the fade waits";
    animations.advanceBy(700ms);
    EXPECT_TRUE(overlay.feedbackCapsule()->isHidden());
    EXPECT_TRUE(overlay.isHidden()) << "nothing left to take the mouse";
}

TEST_F(DashboardFeedbackOverlayTest, WithReducedMotionThePillOnlyFades) {
    appearance.desktop.setReduceMotion(true);
    overlay.setMessage(message(QStringLiteral("Text appended")));
    // Read before any time passes: the mask is fully open and the pill in its final place from the
    // start, leaving just the fade. At 100 ms that fade is halfway through its 200 ms.
    EXPECT_EQ(overlay.feedbackCapsule()->revealProgress(), 1);
    EXPECT_EQ(pill(overlay.feedbackCapsule()).bottom() + 1, 600 - 24) << "no rise";
    animations.advanceBy(100ms);
    EXPECT_GT(overlay.feedbackCapsule()->pillOpacity(), 0);
    EXPECT_LT(overlay.feedbackCapsule()->pillOpacity(), 1);
}

TEST_F(DashboardFeedbackOverlayTest, ALongMessageIsKeptInsideTheSideInsetsAndWraps) {
    // With 24 kept free on both sides, 360 - 48 = 312 remains for the pill, too little for this
    // text on one line.
    window.resize(360, 600);
    overlay.setMessage(message(QStringLiteral("Couldn't copy. Use Try again in Item Details. ") +
                               QStringLiteral("The clipboard was busy with another application.")));
    animations.advanceBy(1s);
    const QRect p = pill(overlay.feedbackCapsule());
    EXPECT_GE(p.left(), 24);
    EXPECT_LE(p.right() + 1, 360 - 24);
    EXPECT_GT(p.height(), 50) << "more than one line";
}

} // namespace
