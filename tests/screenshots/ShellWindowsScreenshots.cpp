// The dashboard window with an empty history and the Fast Paste panel with a few items, light and
// dark: build/ui-demo/dashboard-empty-*.png and fast-paste-panel-*.png.

#include "app/ShellWindows.h"
#include "screenshots/ShellWindowsPictures.h"
#include "support/FakeWorkspace.h"
#include "support/ShellEnvironment.h"
#include "support/UiDemo.h"

#include <gtest/gtest.h>

TEST(ShellWindowsScreenshots, TheEmptyDashboardAndTheFastPastePanel) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ShellEnvironment env;
        FakeWorkspace workspace(RunningApplication{QStringLiteral("Editor"), 4242, 0x600001});
        auto windows = env.makeWindows(workspace);
        const QImage window = renderEmptyDashboard(*windows, scheme);
        const QString windowPath = UiDemo::pathFor(QStringLiteral("dashboard-empty"), scheme);
        EXPECT_TRUE(window.save(windowPath)) << windowPath.toStdString();
        const QImage hud = renderFastPastePanel(env, *windows, scheme);
        const QString hudPath = UiDemo::pathFor(QStringLiteral("fast-paste-panel"), scheme);
        EXPECT_TRUE(hud.save(hudPath)) << hudPath.toStdString();
        windows->closeHUD();
    }
}
