/*
 * Renders the dashboard with an empty history in each colour scheme and samples one pixel, 120
 * below the window's centre. It must equal the panel background of that scheme, so the point has
 * to stay clear of the title's text.
 */
#include "app/ShellWindows.h"
#include "screenshots/ShellWindowsPictures.h"
#include "support/FakeWorkspace.h"
#include "support/ShellEnvironment.h"
#include "ui/ThemePalette.h"

#include <gtest/gtest.h>

TEST(EmptyDashboardLooksTest, ThePanelFillsTheMiddleBelowTheEmptyStateTitle) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ShellEnvironment env;
        FakeWorkspace workspace(RunningApplication{QStringLiteral("Editor"), 4242, 0x600001});
        auto windows = env.makeWindows(workspace);
        const QImage window = renderEmptyDashboard(*windows, scheme);
        EXPECT_EQ(window.pixel(window.width() / 2, window.height() / 2 + 120),
                  ThemePalette::panelBackground().resolved(scheme).rgb())
            << colorSchemeName(scheme).toStdString();
    }
}
