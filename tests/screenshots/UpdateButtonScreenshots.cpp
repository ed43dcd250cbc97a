// The dashboard's update button, light and dark: at rest, hovered, and with its highlight half way
// across (build/ui-demo/update-button-*.png).

#include "screenshots/UpdateButtonPicture.h"
#include "support/UiDemo.h"

#include <gtest/gtest.h>

TEST(UpdateButtonScreenshots, AtRestHoveredAndSweeping) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        UiDemo::save(renderUpdateButtons(scheme).image, QStringLiteral("update-button"), scheme);
}
