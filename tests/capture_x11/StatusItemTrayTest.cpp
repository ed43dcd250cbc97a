/*
 * Runs a real tray host on the X display, shows the status item and proves that the host has taken
 * the icon in. The proof comes from the window tree: from each created top-level widget the
 * helpers climb through the parents until one carries the host's WM_CLASS. The host has to own the
 * tray before the item is shown, and the item is hidden before the host is stopped.
 */
#include "app/ShellCommands.h"
#include "app/StatusItemController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/xcb/XcbDisplay.h"
#include "ui/ThemeEnvironment.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The WM_CLASS of a window, both parts joined; empty when it has none.
QByteArray windowClass(xcb_connection_t *connection, xcb_window_t window) {
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    // A window without the property still gets a reply, with format 0, so a null check alone is
    // not enough.
    if (!reply || reply->format != 8)
        return {};
    QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                     xcb_get_property_value_length(reply.get()));
    // Each part ends in a NUL, so "panel\0Panel\0" becomes "panel Panel ".
    return value.replace('\0', ' ');
}

// True when the window is shown and one of its ancestors belongs to the named program: the tray
// host has taken it in.
bool isEmbeddedBy(xcb_connection_t *connection, xcb_window_t window, const QByteArray &hostClass) {
    XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped; an icon inside a hidden
    // host does not count.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    // The climb tests parents only, so a window is never its own host, and it ends below the root.
    for (xcb_window_t current = window;;) {
        XcbPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return false;
        current = tree->parent;
        // Only the window's class is lowered, so hostClass must be given in lower case.
        if (windowClass(connection, current).toLower().contains(hostClass))
            return true;
    }
}

// Any window of this process that the tray host holds.
bool anyWindowEmbeddedBy(xcb_connection_t *connection, const QByteArray &hostClass) {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // winId() would create a native window for a widget that has none yet, so those are passed
        // over first.
        if (widget->testAttribute(Qt::WA_WState_Created) &&
            isEmbeddedBy(connection, xcb_window_t(widget->winId()), hostClass))
            return true;
    }
    return false;
}

TEST(StatusItemTrayTest, TheIconIsTakenInByTheSessionsTray) {
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    ASSERT_FALSE(trayer.isEmpty()) << "trayer is missing (see scripts/packages.txt)";

    QProcess tray;
    tray.setProgram(trayer);
    tray.setArguments({"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                       "--transparent", "false", "--SetDockType", "true"});
    tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tray.start();
    ASSERT_TRUE(tray.waitForStarted(30000));

    // The tray announces itself by owning the session's tray selection.
    EXPECT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 60000));

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    ShellCommands commands(defaults, {});
    ThemeEnvironment theme;
    StatusItemController statusItem(commands, theme);
    statusItem.show();

    const XcbDisplay display = XcbDisplay::connect();
    ASSERT_NE(display.connection, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return anyWindowEmbeddedBy(display.connection, "trayer"); }, 60000));
    EXPECT_TRUE(statusItem.trayIcon().isVisible());

    // Pausing while embedded changes the tooltip in place.
    commands.togglePause();
    // Read without waiting: the tooltip has to be right when togglePause() returns.
    EXPECT_EQ(statusItem.trayIcon().toolTip(), QStringLiteral("Kestrova Paused"));
    EXPECT_TRUE(anyWindowEmbeddedBy(display.connection, "trayer"));

    statusItem.trayIcon().hide();
    xcb_disconnect(display.connection);
    tray.terminate();
    // Waited for in both cases, so that the process has ended before its QProcess is destroyed.
    if (!tray.waitForFinished(10000)) {
        tray.kill();
        tray.waitForFinished(10000);
    }
}

} // namespace
