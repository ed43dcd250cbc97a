#include "app/PlatformLayers.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/desktop/X11AccessibilityTrust.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/desktop/XdgDesktopSettingsOpener.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "platform/paste/X11PastePlatform.h"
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
        EXPECT_NE(dynamic_cast<AutostartEntry *>(&layers.loginItem()), nullptr);
        EXPECT_NE(dynamic_cast<XdgDesktopSettingsOpener *>(&layers.desktopSettings()), nullptr);
        EXPECT_NE(dynamic_cast<X11AccessibilityTrust *>(&layers.accessibilityTrust()), nullptr);
        // Made at launch whatever the session: without a display they reach nothing and say so.
        auto *grabber = qobject_cast<X11KeyGrabber *>(&layers.keyGrabber());
        ASSERT_NE(grabber, nullptr);
        EXPECT_FALSE(grabber->canGrab());
        auto *paste = dynamic_cast<X11PastePlatform *>(&layers.pastePlatform());
        ASSERT_NE(paste, nullptr);
        EXPECT_FALSE(paste->isConnected());
        const std::unique_ptr<TextRecognizer> recognizer = layers.textRecognizers()();
        EXPECT_NE(dynamic_cast<TesseractTextRecognizer *>(recognizer.get()), nullptr);
    }
    // Taken down with the value that held them, the clipboard's and the workspace's connections
    // included; a second launch in the same process makes its own.
    const PlatformLayers again(identity);
    EXPECT_NE(qobject_cast<X11Workspace *>(&again.workspace()), nullptr);
}

} // namespace
