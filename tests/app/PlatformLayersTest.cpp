#include "app/PlatformLayers.h"
#include "platform/appearance/PortalDesktopAppearance.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/workspace/X11Workspace.h"
#include "ui/ThemeEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformLayersTest, LaunchInstallsTheIdentityAndTheDesktopLayers) {
    qunsetenv("DISPLAY"); // the workspace must not watch the display of whoever runs the tests
    const ApplicationIdentity identity = PlatformLayers::buildIdentity();
    ASSERT_FALSE(identity.identifier.isEmpty());
    ASSERT_FALSE(identity.name.isEmpty());

    PlatformLayers::install(identity);

    EXPECT_EQ(ApplicationIdentity::current(), identity);
    EXPECT_NE(qobject_cast<X11Workspace *>(&Workspace::shared()), nullptr);
    EXPECT_NE(qobject_cast<FreedesktopNotificationCenter *>(&NotificationCenter::current()), nullptr);
    EXPECT_NE(qobject_cast<QtPasteboard *>(&Pasteboard::general()), nullptr);
    EXPECT_NE(qobject_cast<PortalDesktopAppearance *>(ThemeEnvironment::shared().desktopAppearance()),
              nullptr);
}

} // namespace
