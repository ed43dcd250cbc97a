#include "platform/clipboard/Pasteboard.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/system/ApplicationIdentity.h"
#include "platform/workspace/Workspace.h"

#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

// The death test runs in a fresh process of its own, so the order of the tests does not matter.
namespace {

// No layer is made on demand: asking for one before the launch installed it is a fault of the
// launch order, and stops the process at once instead of handing out a stand-in.
TEST(SharedPlatformLayersDeathTest, ALayerAskedForBeforeItWasInstalledStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Workspace::shared(), "Workspace was asked for before the application made it");
    EXPECT_DEATH(Pasteboard::general(), "Pasteboard was asked for before the application made it");
    EXPECT_DEATH(NotificationCenter::current(),
                 "NotificationCenter was asked for before the application made it");
}

TEST(SharedPlatformLayersTest, TheInstalledLayerIsTheOneReachedAndStays) {
    auto workspace = std::make_unique<FakeWorkspace>(RunningApplication{QStringLiteral("Editor")});
    Workspace *installedWorkspace = workspace.get();
    Workspace::install(std::move(workspace));
    EXPECT_EQ(&Workspace::shared(), installedWorkspace);
    EXPECT_EQ(Workspace::shared().frontmostApplication()->localizedName, QStringLiteral("Editor"));
    // Nothing replaces an installed layer with nothing.
    Workspace::install(nullptr);
    EXPECT_EQ(&Workspace::shared(), installedWorkspace);

    auto pasteboard = std::make_unique<FakePasteboard>();
    pasteboard->copyText(QStringLiteral("copied"));
    Pasteboard *installedPasteboard = pasteboard.get();
    Pasteboard::install(std::move(pasteboard));
    EXPECT_EQ(&Pasteboard::general(), installedPasteboard);
    EXPECT_EQ(Pasteboard::general().string(), QStringLiteral("copied"));

    auto center = std::make_unique<FakeNotificationCenter>();
    NotificationCenter *installedCenter = center.get();
    NotificationCenter::install(std::move(center));
    EXPECT_EQ(&NotificationCenter::current(), installedCenter);
}

TEST(SharedPlatformLayersTest, IdentityIsEmptyUntilInstalledAndNamesLoggingCategories) {
    EXPECT_TRUE(ApplicationIdentity::current().isEmpty());
    EXPECT_EQ(ApplicationIdentity::current().loggingCategoryName("Store"), QByteArrayLiteral("Store"));

    const ApplicationIdentity identity{QStringLiteral("org.example.Notes"), QStringLiteral("Notes"),
                                       QStringLiteral("1.2")};
    ApplicationIdentity::install(identity);
    EXPECT_EQ(ApplicationIdentity::current(), identity);
    EXPECT_EQ(ApplicationIdentity::current().loggingCategoryName("Store"),
              QByteArrayLiteral("org.example.Notes.Store"));
}

} // namespace
