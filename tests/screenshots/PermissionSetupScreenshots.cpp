// The permission setup screen, both pages and a short window, light and dark:
// build/ui-demo/permission-setup-*.png.

#include "screenshots/PermissionSetupPicture.h"
#include "support/UiDemo.h"

#include <gtest/gtest.h>

TEST(PermissionSetupScreenshots, BothPagesAndAShortWindow) {
    for (const PermissionSetupShot &shot : permissionSetupShots()) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString path = UiDemo::pathFor(shot.name, scheme);
            EXPECT_TRUE(renderPermissionSetup(shot, scheme).save(path)) << path.toStdString();
        }
    }
}
