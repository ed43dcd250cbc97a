// Renders the dashboard window with an empty history and the Fast Paste panel with a few items, in
// the light and the dark scheme, to PNG files under build/ui-demo/.

#include "app/DashboardWindow.h"
#include "app/HUDPanel.h"
#include "app/ShellWindows.h"
#include "support/FakeWorkspace.h"
#include "support/ShellEnvironment.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Beyond writing pictures to look at, this fails if the panel background is wrong or a file cannot
// be saved. Each scheme gets its own environment and windows, so the items added for the light
// pass are not in the history when the dark pass draws its empty dashboard.
TEST(ShellWindowsDemoTest, RendersTheEmptyDashboardAndTheFastPastePanel) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ShellEnvironment env;
        FakeWorkspace workspace(RunningApplication{QStringLiteral("Editor"), 4242, 0x600001});
        auto windows = env.makeWindows(workspace);

        windows->buildMainWindow();
        DashboardWindow *dashboard = windows->mainWindow();
        // Forced on the window itself, so the picture does not depend on the scheme of the desktop
        // running the test.
        ThemeEnvironment::setForcedColorScheme(dashboard, scheme);
        dashboard->resize(960, 600);
        dashboard->show();
        // Lets pending events, such as layout after the resize, run before the window is drawn.
        QTest::qWait(0);
        const QImage window =
            UiDemo::render(*dashboard, dashboard->size(), Qt::black, QPoint(), QWidget::DrawChildren);
        // The panel's background in the middle, and the empty state's title above it.
        EXPECT_EQ(window.pixel(window.width() / 2, window.height() / 2 + 120),
                  ThemePalette::panelBackground().resolved(scheme).rgb());
        const QString windowPath = UiDemo::pathFor(QStringLiteral("dashboard-empty"), scheme);
        EXPECT_TRUE(window.save(windowPath)) << windowPath.toStdString();

        // Added after the dashboard was drawn, since that picture needs an empty history, and
        // before the panel opens. The items mix kinds and shapes: two lines of text, an image with
        // no text, and a line too long for the panel.
        env.addText(QStringLiteral("Meeting notes: move the release to Thursday\nand tell the team"), 1);
        env.addText(QStringLiteral("https://example.org/kestrova/releases"), 2, QStringLiteral("link"));
        env.addText(QStringLiteral("#3478f6"), 3, QStringLiteral("color"));
        env.addText(QString(), 4, QStringLiteral("image"));
        env.addText(QStringLiteral("for item in history:\n    print(item.title)"), 5, QStringLiteral("code"));
        env.addText(
            QStringLiteral("A very long line of copied text that goes on and on, far wider than the panel "
                           "can show, so that it ends in an ellipsis at the tail"),
            6);
        windows->openHUDWindow();
        HUDPanel *panel = windows->hudWindow();
        ThemeEnvironment::setForcedColorScheme(panel, scheme);
        QTest::qWait(0);
        const QColor desktop =
            scheme == ColorScheme::dark ? QColor(0x2b, 0x2d, 0x33) : QColor(0xc9, 0xcf, 0xd8);
        // The picture is 48 larger each way and the panel is drawn at (24, 24), which leaves an
        // even margin of 24 of the desktop colour on all sides.
        const QImage hud = UiDemo::render(*panel, panel->size() + QSize(48, 48), desktop, QPoint(24, 24),
                                          QWidget::DrawChildren);
        const QString hudPath = UiDemo::pathFor(QStringLiteral("fast-paste-panel"), scheme);
        EXPECT_TRUE(hud.save(hudPath)) << hudPath.toStdString();
        windows->closeHUD();
    }
}

} // namespace
