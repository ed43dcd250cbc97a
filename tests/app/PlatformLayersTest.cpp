#include "app/PlatformLayers.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/workspace/X11Workspace.h"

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
    // The index the workspace names applications by, installed for the services made after it.
    const DesktopEntryIndex &applications = DesktopEntryIndex::shared();
    EXPECT_NE(&applications, nullptr);
}

} // namespace
