/*
 * Renders the picture in both colour schemes and probes one pixel near the top-right corner for
 * the window background.
 */
#include "screenshots/VisualFoundationPicture.h"
#include "ui/ThemePalette.h"

#include <gtest/gtest.h>

TEST(VisualFoundationLooksTest, ThePanelLeavesTheWindowBackgroundAboveAndOnTheTrailingSide) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QImage image = renderVisualFoundation(scheme);
        // A failed EXPECT still lets the dark pass run; the probe sits in the fourth column from
        // the right, fifth row down.
        EXPECT_EQ(image.pixel(image.width() - 4, 4), ThemePalette::windowBackground().resolved(scheme).rgb())
            << colorSchemeName(scheme).toStdString();
    }
}
