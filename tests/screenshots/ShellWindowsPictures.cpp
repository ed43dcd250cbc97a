/*
 * Opens the application's real windows through the ShellWindows it is given and returns each as an
 * image. The windows belong to the caller and stay open afterwards. The environment passed for the
 * panel must be the one the windows were made from, since the items added to it are what the panel
 * lists. The empty dashboard therefore has to be rendered before the panel, which fills the
 * history.
 */
#include "screenshots/ShellWindowsPictures.h"

#include "app/DashboardWindow.h"
#include "app/HUDPanel.h"
#include "app/ShellWindows.h"
#include "support/ShellEnvironment.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"

#include <QTest>

QImage renderEmptyDashboard(ShellWindows &windows, ColorScheme scheme) {
    windows.buildMainWindow();
    DashboardWindow *dashboard = windows.mainWindow();
    ThemeEnvironment::setForcedColorScheme(dashboard, scheme);
    dashboard->resize(960, 600);
    dashboard->show();
    // Lets the resize and the new scheme take effect before the picture is taken.
    QTest::qWait(0);
    return UiDemo::render(*dashboard, dashboard->size(), Qt::black, QPoint(), QWidget::DrawChildren);
}

QImage renderFastPastePanel(ShellEnvironment &env, ShellWindows &windows, ColorScheme scheme) {
    env.addText(QStringLiteral("Meeting notes: move the release to Thursday\nand tell the team"), 1);
    env.addText(QStringLiteral("https://example.org/kestrova/releases"), 2, QStringLiteral("link"));
    env.addText(QStringLiteral("#3478f6"), 3, QStringLiteral("color"));
    env.addText(QString(), 4, QStringLiteral("image"));
    env.addText(QStringLiteral("for item in history:\n    print(item.title)"), 5, QStringLiteral("code"));
    env.addText(
        QStringLiteral("A very long line of copied text that goes on and on, far wider than the panel "
                       "can show, so that it ends in an ellipsis at the tail"),
        6);
    // Opened after the items are added, so that they are in the history from the start.
    windows.openHUDWindow();
    HUDPanel *panel = windows.hudWindow();
    ThemeEnvironment::setForcedColorScheme(panel, scheme);
    QTest::qWait(0);
    const QColor desktop = scheme == ColorScheme::dark ? QColor(0x2b, 0x2d, 0x33) : QColor(0xc9, 0xcf, 0xd8);
    // The panel sits at (24, 24) in an image 48 larger each way, so the desktop colour frames it
    // evenly.
    return UiDemo::render(*panel, panel->size() + QSize(48, 48), desktop, QPoint(24, 24),
                          QWidget::DrawChildren);
}
