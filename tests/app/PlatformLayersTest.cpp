#include "app/PlatformLayers.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/workspace/X11Workspace.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformLayersTest, LaunchInstallsTheIdentityAndMakesTheDesktopLayers) {
    qunsetenv("DISPLAY"); // the workspace must not watch the display of whoever runs the tests
    const ApplicationIdentity identity = PlatformLayers::buildIdentity();
    ASSERT_FALSE(identity.identifier.isEmpty());
    ASSERT_FALSE(identity.name.isEmpty());

    {
        const PlatformLayers layers(identity);

        EXPECT_EQ(ApplicationIdentity::current(), identity);
        EXPECT_NE(qobject_cast<X11Workspace *>(&layers.workspace()), nullptr);
        EXPECT_NE(qobject_cast<FreedesktopNotificationCenter *>(&layers.notifications()), nullptr);
        EXPECT_NE(qobject_cast<QtPasteboard *>(&layers.pasteboard()), nullptr);
    }
    // Taken down with the value that held them, the clipboard's and the workspace's connections
    // included; a second launch in the same process makes its own.
    const PlatformLayers again(identity);
    EXPECT_NE(qobject_cast<X11Workspace *>(&again.workspace()), nullptr);
}

} // namespace
