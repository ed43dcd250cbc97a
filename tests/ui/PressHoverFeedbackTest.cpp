/*
 * Covers press and hover feedback from the rules up to real widgets. The first tests call static
 * functions that turn a button's state into a scale, a transform or a fade time. The widget tests
 * then send mouse and key events and step the animations by hand, reading the target scale, which
 * changes at once, and the current scale, which follows the curve. The last two cover the wrapper
 * style, which adds the feedback to standard buttons in a window and must leave their clicking
 * unchanged.
 */
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "ui/ButtonHoverFeedbackModifier.h"
#include "ui/ButtonPressFeedbackModifier.h"
#include "ui/ButtonPressTracker.h"
#include "ui/PointerButtonPressFeedback.h"
#include "ui/PointingHandButton.h"
#include "ui/PressFeedbackButton.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(ButtonPressFeedbackModifierTest, ShrinksOnlyForAnEnabledMousePressWithoutReducedMotion) {
    // The first row is the one combination that shrinks; the next four each change a single input
    // from it, so every condition is shown to matter by itself.
    const struct {
        bool pressed, enabled, reduceMotion, keyEvent;
        qreal scale;
    } cases[] = {
        {true, true, false, false, 0.97}, {false, true, false, false, 1.0}, {true, false, false, false, 1.0},
        {true, true, true, false, 1.0},   {true, true, false, true, 1.0},   {false, false, true, true, 1.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ButtonPressFeedbackModifier::scale({c.pressed, c.enabled, c.reduceMotion, c.keyEvent}),
                  c.scale)
            << c.pressed << c.enabled << c.reduceMotion << c.keyEvent;
    EXPECT_EQ(ButtonPressFeedbackModifier::animation(false), 120ms);
    // No value means no animation: with reduced motion there is no press transition to run.
    EXPECT_EQ(ButtonPressFeedbackModifier::animation(true), std::nullopt);
}

TEST(ButtonPressFeedbackModifierTest, ScalesAboutTheCentre) {
    const QRectF rect(10, 10, 100, 40);
    const QTransform t = ButtonPressFeedbackModifier::transform(rect, 0.97);
    EXPECT_EQ(t.map(rect.center()), rect.center());
    // The centre is (60, 30), so the corner lies 50 left of it and 20 above. Scaled by 0.97 these
    // become 48.5 and 19.4, which puts the corner at (11.5, 10.6).
    const QPointF corner = t.map(rect.topLeft());
    EXPECT_NEAR(corner.x(), 11.5, 1e-9);
    EXPECT_NEAR(corner.y(), 10.6, 1e-9);
    EXPECT_TRUE(ButtonPressFeedbackModifier::transform(rect, 1.0).isIdentity());
}

TEST(FeedbackTimingTest, TheCurveIsTheCubicWithControlPointsAtPointTwentyThreeAndPointThirtyTwo) {
    const QEasingCurve curve = FeedbackTiming::curve();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    // Values of cubic-bezier(0.23, 1, 0.32, 1), worked out by hand: a steep start that settles.
    EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
    // Both control points have height 1, so the output is 1 - (1 - t)^3, where t is the curve's
    // parameter and not the progress. Progress 0.1 is reached at t of about 0.155, and 1 - 0.845^3
    // is about 0.397.
    EXPECT_NEAR(curve.valueForProgress(0.1), 0.397, 0.01);
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.966, 0.005);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
    EXPECT_EQ(FeedbackTiming::press, 120ms);
    EXPECT_EQ(FeedbackTiming::hover, 160ms);
    EXPECT_EQ(FeedbackTiming::reducedMotionHover, 100ms);
}

TEST(ButtonHoverFeedbackModifierTest, OnlyAHoverChangeOfAnIdleEnabledButtonFades) {
    using State = ButtonHoverFeedbackModifier::State;
    // The order is hovered, pressed, key event, enabled, as the rows below show. A fade needs a
    // hover change while the other three stay idle; any other change returns no duration and so
    // applies at once.
    const State idle{false, false, false, true};
    const State hovered{true, false, false, true};
    const struct {
        const char *what;
        State from, to;
        bool reduceMotion;
        std::optional<FeedbackTiming::Duration> expected;
    } cases[] = {
        {"enter", idle, hovered, false, 160ms},
        {"exit", hovered, idle, false, 160ms},
        {"enter, reduced motion", idle, hovered, true, 100ms},
        {"press", hovered, {true, true, false, true}, false, std::nullopt},
        {"release", {true, true, false, true}, hovered, false, std::nullopt},
        {"exit while pressed", {true, true, false, true}, {false, true, false, true}, false, std::nullopt},
        {"disable", hovered, {true, false, false, false}, false, std::nullopt},
        {"enter while disabled",
         {false, false, false, false},
         {true, false, false, false},
         false,
         std::nullopt},
        {"keyboard", idle, {true, false, true, true}, false, std::nullopt},
        {"no change", hovered, hovered, false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ButtonHoverFeedbackModifier::transition(c.from, c.to, c.reduceMotion), c.expected)
            << c.what;
}

class PressFeedbackWidgetTest : public ::testing::Test {
protected:
    SharedDesktopAppearanceGuard appearance;
    // Animations move when a test calls advanceBy, so the scales expected part-way do not depend
    // on how fast the machine runs.
    ManualAnimationDriver animations;
};

TEST_F(PressFeedbackWidgetTest, AMousePressShrinksAlongTheCurveAndTheReleaseRestores) {
    PressFeedbackButton button(QStringLiteral("Copy"));
    button.resize(80, 24);
    button.show();
    const ButtonPressFeedbackModifier &feedback = button.pressTracker().feedback();

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(feedback.targetScale(), 0.97);
    EXPECT_EQ(feedback.animation().lastTransition(), 120ms);
    // Half the time is progress 0.5, where the curve is at about 0.966. The scale is then 1 - 0.03
    // * 0.966, or about 0.971, between the two bounds below.
    animations.advanceBy(60ms);
    EXPECT_LT(feedback.currentScale(), 0.975) << "more than four fifths of the way at half time";
    EXPECT_GT(feedback.currentScale(), 0.97);
    animations.advanceBy(60ms);
    EXPECT_DOUBLE_EQ(feedback.currentScale(), 0.97);

    QTest::mouseRelease(&button, Qt::LeftButton);
    // The release changes the target at once; the drawn scale needs the full 120 ms to get back.
    EXPECT_EQ(feedback.targetScale(), 1.0);
    animations.advanceBy(120ms);
    EXPECT_DOUBLE_EQ(feedback.currentScale(), 1.0);
}

TEST_F(PressFeedbackWidgetTest, KeyboardDisabledAndReducedMotionPressesNeverShrink) {
    PressFeedbackButton button(QStringLiteral("Copy"));
    button.resize(80, 24);
    button.show();
    const ButtonPressFeedbackModifier &feedback = button.pressTracker().feedback();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);

    QTest::keyPress(&button, Qt::Key_Space);
    EXPECT_TRUE(button.isDown());
    EXPECT_EQ(feedback.targetScale(), 1.0);
    QTest::keyRelease(&button, Qt::Key_Space);
    // The key press still clicks the button: only the shrink is withheld, not the action.
    EXPECT_EQ(clicks.size(), 1);

    // A mouse press after a key press is a mouse press again.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(feedback.targetScale(), 0.97);
    // Disabling in mid-press must drop the target without waiting for a release, since a disabled
    // widget gets no mouse events.
    button.setEnabled(false);
    EXPECT_EQ(feedback.targetScale(), 1.0);
    button.setEnabled(true);
    QTest::mouseRelease(&button, Qt::LeftButton);

    appearance.desktop.setReduceMotion(true);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(feedback.targetScale(), 1.0);
    QTest::mouseRelease(&button, Qt::LeftButton);
}

TEST_F(PressFeedbackWidgetTest, TheWrapperStyleGivesStandardButtonsPointerFeedbackOnly) {
    QProxyStyle ownStyle(QStringLiteral("Fusion")); // outlives the window
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *push = new QPushButton(QStringLiteral("Save"));
    auto *tool = new QToolButton;
    tool->setText(QStringLiteral("Tool"));
    auto *check = new QCheckBox(QStringLiteral("Check"));
    auto *own = new PointingHandButton(QStringLiteral("Own"));
    // A button drawn by a style of its own.
    auto *styled = new QPushButton(QStringLiteral("Styled"));
    styled->setStyle(&ownStyle);
    // The buttons were made without a parent; adding them to the window's layout makes the window
    // their parent, which also means it deletes them.
    for (QWidget *w :
         {static_cast<QWidget *>(push), static_cast<QWidget *>(tool), static_cast<QWidget *>(check),
          static_cast<QWidget *>(own), static_cast<QWidget *>(styled)})
        layout->addWidget(w);
    // Applied after the layout is filled, so this covers children that already exist; the button
    // added further down tests the other path.
    PressFeedbackPrimitiveButtonStyle::applyTo(&window);
    window.show();
    QApplication::processEvents();

    EXPECT_NE(PointerButtonPressFeedback::of(push), nullptr);
    EXPECT_NE(PointerButtonPressFeedback::of(tool), nullptr);
    EXPECT_EQ(PointerButtonPressFeedback::of(check), nullptr);
    EXPECT_EQ(PointerButtonPressFeedback::of(own), nullptr) << "draws its own feedback";
    // Only the buttons that get the feedback change style: the window, the check box and a
    // button with a style of its own keep theirs.
    EXPECT_EQ(window.style(), QApplication::style());
    EXPECT_EQ(check->style(), QApplication::style());
    EXPECT_EQ(styled->style(), &ownStyle);

    // A button added later, once shown, is covered as well.
    auto *later = new QPushButton(QStringLiteral("Later"));
    layout->addWidget(later);
    later->show();
    QApplication::processEvents();
    // Sharing the style object with push shows that the wrapper was put on the new button too, not
    // merely that feedback was attached.
    EXPECT_EQ(later->style(), push->style());
    EXPECT_NE(PointerButtonPressFeedback::of(later), nullptr);
}

TEST_F(PressFeedbackWidgetTest, HoldingShrinksWithoutActingAndMovingAwayEndsTheShrink) {
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *push = new QPushButton(QStringLiteral("A wide button"));
    push->setMinimumSize(120, 40);
    layout->addWidget(push);
    PressFeedbackPrimitiveButtonStyle::applyTo(&window);
    window.show();
    QApplication::processEvents();
    const PointerButtonPressFeedback *feedback = PointerButtonPressFeedback::of(push);
    ASSERT_NE(feedback, nullptr);
    QSignalSpy clicks(push, &QAbstractButton::clicked);

    const QPoint start = push->rect().center();
    QTest::mousePress(push, Qt::LeftButton, {}, start);
    animations.advanceBy(1000ms); // held for a long time
    EXPECT_TRUE(feedback->isPressed());
    EXPECT_DOUBLE_EQ(feedback->feedback().currentScale(), 0.97);
    // The feedback must not act as a long-press click: even after a second of holding, nothing has
    // fired.
    EXPECT_EQ(clicks.size(), 0);

    QTest::mouseMove(push, start + QPoint(10, 0));
    EXPECT_TRUE(feedback->isPressed()) << "10 points is still a press";
    // The distance is measured in a straight line: the root of 64 + 49 is about 10.6, over the
    // limit although neither axis moved more than 10. The step before, exactly 10, still counts as
    // a press.
    QTest::mouseMove(push, start + QPoint(8, 7));
    EXPECT_FALSE(feedback->isPressed()) << "more than 10 points away, diagonally";
    QTest::mouseMove(push, start);
    EXPECT_FALSE(feedback->isPressed()) << "the press does not come back";
    QTest::mouseRelease(push, Qt::LeftButton, {}, start);
    // The feedback's press and the button's own down state are separate. Moving 10.6 away ended
    // the first, but the pointer never left the button, so the release clicks.
    EXPECT_EQ(clicks.size(), 1) << "the button still acts on release";

    // The wrapped button is drawn smaller while held; the same down button drawn unscaled (after
    // the pointer moved away, still inside) differs only by the scale.
    QTest::mousePress(push, Qt::LeftButton, {}, start);
    animations.advanceBy(120ms);
    const QImage held = push->grab().toImage();
    // 11 is just over the limit but well inside a button at least 120 wide, so the shrink ends
    // while the button stays down.
    QTest::mouseMove(push, start + QPoint(11, 0));
    animations.advanceBy(120ms);
    // Without this the two images could differ because one shows a raised button, and the
    // comparison would say nothing about the scale.
    ASSERT_TRUE(push->isDown());
    EXPECT_DOUBLE_EQ(feedback->feedback().currentScale(), 1.0);
    const QImage heldUnscaled = push->grab().toImage();
    EXPECT_NE(held, heldUnscaled);
    QTest::mouseRelease(push, Qt::LeftButton, {}, start + QPoint(11, 0));
    EXPECT_EQ(clicks.size(), 2);
}

} // namespace
