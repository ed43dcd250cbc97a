/*
 * Checks the pure calculations behind the confirmation pill, with no widget, clock or event loop
 * involved. A message's flags become a list of animation steps, a sweep progress becomes a band
 * rectangle, a reveal progress becomes a mask and an opacity, and a colour scheme becomes fill
 * colours. The tests feed in literal values and compare with literal results, so they share no
 * state and need no order. The delays and durations fixed here are the ones the view tests step
 * through by hand.
 */
#include "dashboard/CopyConfirmationPresentation.h"
#include "dashboard/FeedbackCapsuleReveal.h"
#include "ui/SpringTiming.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Step = CopyConfirmationPresentation::Step;
using Kind = Step::Kind;

TEST(CopyConfirmationPresentationTest, PlansForNewRepeatedErrorAndReducedMotionMessages) {
    const QList<Step> settle{{Kind::springScaleTo, 1.0}, {Kind::setShimmer, 0.0}};
    // The scale and shimmer are reset before the pause, so nothing left from an earlier message
    // shows while it waits. The band starts after 340 ms and arrives at 340 + 650 = 990 ms.
    const QList<Step> sweep{{Kind::springScaleTo, 1.0},
                            {Kind::setShimmer, 0.0},
                            {Kind::sleep, 0, 340ms},
                            {Kind::linearShimmerTo, 1.0, 650ms}};
    // There is no shimmer step here, so a repeat leaves the shimmer where it stood. The pause
    // gives the first spring 120 ms before the second one turns it back.
    const QList<Step> pulse{{Kind::springScaleTo, 1.03}, {Kind::sleep, 0, 120ms}, {Kind::springScaleTo, 1.0}};
    const struct {
        bool repeated, error, reduceMotion;
        QList<Step> expected;
    } cases[] = {
        {false, false, false, sweep}, {false, true, false, settle}, // an error never sweeps
        {false, false, true, settle},                               // nor anything with reduced motion
        {false, true, true, settle},  {true, false, false, pulse}, // a repeat pulses and does not sweep again
        {true, true, false, pulse},                                // errors pulse too
        {true, false, true, {}},                                   // no pulse with reduced motion
        {true, true, true, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CopyConfirmationPresentation::plan(c.repeated, c.error, c.reduceMotion), c.expected)
            << c.repeated << c.error << c.reduceMotion;
}

TEST(CopyConfirmationPresentationTest, TheBandLiesBeforeTheTextAtTheStartAndPastItAtTheEnd) {
    const QRectF text(10, 5, 200, 16);
    // The band is 70 wide and travels 200 + 2 * 70 = 340. It runs from -60..10, touching the
    // text's left edge at 10, to 280..350, which starts 70 past the right edge at 210. Halfway, it
    // is at -60 + 170 = 110.
    const struct {
        qreal progress, left, right;
    } cases[] = {{0, 10 - 70, 10}, {1, 10 + 270, 10 + 340}, {0.5, 10 + 100, 10 + 170}};
    for (const auto &c : cases) {
        const QRectF band = CopyConfirmationPresentation::sweepBand(text, c.progress);
        EXPECT_DOUBLE_EQ(band.left(), c.left) << c.progress;
        EXPECT_DOUBLE_EQ(band.right(), c.right) << c.progress;
        EXPECT_EQ(band.top(), text.top());
        EXPECT_EQ(band.height(), text.height());
    }
}

TEST(CopyConfirmationPresentationTest, ReducedMotionHoldsTheScaleAndReducedTransparencyIsSolid) {
    EXPECT_EQ(CopyConfirmationPresentation::displayedScale(1.03, true), 1.0);
    EXPECT_EQ(CopyConfirmationPresentation::displayedScale(1.03, false), 1.03);
    EXPECT_EQ(CopyConfirmationPresentation::fills(ColorScheme::dark, true), QList<QColor>{QColor("#212121")});
    EXPECT_EQ(CopyConfirmationPresentation::fills(ColorScheme::light, true),
              QList<QColor>{QColor("#F6F6F6")});
    const QList<QColor> frosted = CopyConfirmationPresentation::fills(ColorScheme::light, false);
    // A size of two is asserted first, because first() and last() may not be called on an empty
    // list.
    ASSERT_EQ(frosted.size(), 2);
    EXPECT_LT(frosted.first().alphaF(), 1.0) << "translucent, standing in for the blur";
    // QColor holds its channels as integers, so an alpha of 0.16 may come back as 41/255, about
    // 0.161.
    EXPECT_NEAR(frosted.last().alphaF(), 0.16, 0.01);
    EXPECT_NEAR(CopyConfirmationPresentation::fills(ColorScheme::dark, false).last().alphaF(), 0.04, 0.01);
}

TEST(FeedbackCapsuleRevealTest, TheMaskGrowsFromASmallPillAndProgressIsClamped) {
    const QSizeF size(300, 44);
    // The closed pill is 24 by 20 and centred: (300 - 24) / 2 = 138 and (44 - 20) / 2 = 12.
    // Halfway it measures 162 by 32, the mean of both ends, while the opacity is 0.5 squared.
    // Progress outside 0 to 1 gives the same result as the nearer end.
    const struct {
        qreal progress;
        QRectF mask;
        qreal opacity;
    } cases[] = {
        {-0.5, QRectF(138, 12, 24, 20), 0},  {0, QRectF(138, 12, 24, 20), 0},
        {0.5, QRectF(69, 6, 162, 32), 0.25}, {1, QRectF(0, 0, 300, 44), 1},
        {1.7, QRectF(0, 0, 300, 44), 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FeedbackCapsuleReveal::maskRect(size, c.progress), c.mask) << c.progress;
        EXPECT_DOUBLE_EQ(FeedbackCapsuleReveal::contentOpacity(c.progress), c.opacity) << c.progress;
    }
    // The mask is a pill: its ends are round whatever its height.
    const QPainterPath closed = FeedbackCapsuleReveal::maskPath(size, 0);
    EXPECT_TRUE(closed.contains(QPointF(150, 22)));
    // This point is inside the mask's rectangle but outside its round end, so a plain rectangle
    // would fail here.
    EXPECT_FALSE(closed.contains(QPointF(138.5, 12.5)));
}

TEST(FeedbackCapsuleRevealTest, EntryRisesAndFadesBeforeTheMaskOpensAndExitIsTheReverse) {
    using Track = FeedbackCapsuleReveal::Track;
    // The second value of a track is its start delay. Swapping the 80 ms between the mask and the
    // other two tracks is what makes the removal mirror the insertion.
    const FeedbackCapsuleReveal::Transition in = FeedbackCapsuleReveal::insertion();
    EXPECT_EQ(in.reveal, (Track{Track::Curve::spring, 80ms}));
    EXPECT_EQ(in.offset, (Track{Track::Curve::spring, 0ms}));
    EXPECT_EQ(in.opacity, (Track{Track::Curve::feedback, 0ms}));
    const FeedbackCapsuleReveal::Transition out = FeedbackCapsuleReveal::removal();
    EXPECT_EQ(out.reveal, (Track{Track::Curve::spring, 0ms}));
    EXPECT_EQ(out.offset, (Track{Track::Curve::spring, 80ms}));
    EXPECT_EQ(out.opacity, (Track{Track::Curve::feedback, 80ms}));
    EXPECT_EQ(FeedbackCapsuleReveal::duration(Track::Curve::feedback), 200ms);
}

TEST(SpringTimingTest, TheSpringSettlesWithoutOvershoot) {
    const QEasingCurve curve = SpringTiming::curve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
    qreal previous = 0;
    // Rising samples that stay at or below 1 rule out both a dip and an overshoot at twenty evenly
    // spaced points.
    for (int i = 1; i <= 20; ++i) {
        const qreal value = curve.valueForProgress(i / 20.0);
        EXPECT_GE(value, previous);
        EXPECT_LE(value, 1.0 + 1e-9);
        previous = value;
    }
    // Most of the way after the response time.
    EXPECT_GT(SpringTiming::position(0.3), 0.98);
}

} // namespace
