/*
 * Renders each setup shot in the light and the dark scheme and compares one pixel near the top
 * left corner with that scheme's window background, naming shot and scheme on failure.
 */
#include "screenshots/PermissionSetupPicture.h"
#include "ui/ThemePalette.h"

#include <gtest/gtest.h>

TEST(PermissionSetupRenderTest, TheScreenPaintsTheWindowBackgroundOverEverythingBeneathIt) {
    for (const PermissionSetupShot &shot : permissionSetupShots()) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QImage image = renderPermissionSetup(shot, scheme);
            EXPECT_EQ(image.pixel(4, 4), ThemePalette::windowBackground().resolved(scheme).rgb())
                << shot.name.toStdString() << " " << colorSchemeName(scheme).toStdString();
        }
    }
}
