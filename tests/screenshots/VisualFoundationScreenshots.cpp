// The visual foundation's pieces in the light and the dark scheme: build/ui-demo/visual-foundation-*.png.

#include "screenshots/VisualFoundationPicture.h"
#include "support/UiDemo.h"

#include <gtest/gtest.h>

TEST(VisualFoundationScreenshots, LightAndDark) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        UiDemo::save(renderVisualFoundation(scheme), QStringLiteral("visual-foundation"), scheme);
}
