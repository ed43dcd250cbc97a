#include "screenshots/UpdateButtonPicture.h"

#include <gtest/gtest.h>

// The first sweep starts 1.8 s after the window is activated and crosses the word in 1.8 s; a
// button whose clock never advanced keeps the highlight out of sight.
TEST(DashboardUpdateButtonSweepTest, TheHighlightIsHalfWayAcrossHalfWayThroughTheFirstSweep) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const UpdateButtonPicture picture = renderUpdateButtons(scheme);
        ASSERT_TRUE(picture.activated);
        EXPECT_NEAR(picture.sweepingProgress, 0.5, 0.05);
        EXPECT_EQ(picture.restingProgress, 0.0);
    }
}
