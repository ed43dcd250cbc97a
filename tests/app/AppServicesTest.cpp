#include "app/AppServices.h"

#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "capture/PasteboardWriter.h"
#include "capture/SocialPreviewService.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardActions.h"
#include "cards/CardPreviewImage.h"
#include "cards/CardRelativeTime.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/StorageBudgetManager.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "shell/ShellNotifications.h"
#include "shell/UpdateService.h"
#include "sidebar/AppIconCache.h"
#include "sync/CloudKitSyncService.h"
#include "ui/DragDropManager.h"
#include "ui/SourceAppIcon.h"
#include "ui/ThemeEnvironment.h"

#include "support/FakeClock.h"
#include "support/TestServices.h"
#include "support/TestStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Launched {
    QTemporaryDir folder;
    UserDefaults settings{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
    FakeClock clock;
};

// Every service is made once, and its accessor reaches that one while the set lives.
TEST(AppServicesTest, EachAccessorReachesTheInstanceMadeAtLaunch) {
    Launched launched;
    TestServices services(launched.settings, launched.store.context(), launched.clock);
    AppServices &app = services.app();

    EXPECT_EQ(&ThemeEnvironment::shared(), &app.theme());
    EXPECT_EQ(&ShellNotifications::shared(), &app.shellNotifications());
    EXPECT_EQ(&SourceAppIconProvider::shared(), &app.sourceIcons());
    EXPECT_EQ(&AppIconCache::shared(), &app.appIcons());
    EXPECT_EQ(&DragDropManager::shared(), &app.dragDrop());
    EXPECT_EQ(&ClipboardDeletionUndo::shared(), &app.deletionUndo());
    EXPECT_EQ(&StorageBudgetManager::shared(), &app.storageBudget());
    EXPECT_EQ(&ToastWindowManager::shared(), &app.toasts());
    EXPECT_EQ(&NotificationDelegate::shared(), &app.notificationDelegate());
    EXPECT_EQ(&PasteboardWriter::shared(), &app.pasteboardWriter());
    EXPECT_EQ(&CardActions::shared(), &app.cardActions());
    EXPECT_EQ(&CardPreviewImage::shared(), &app.cardImages());
    EXPECT_EQ(&CardRelativeTime::shared(), &app.cardTime());
    EXPECT_EQ(&SocialPreviewService::shared(), &app.linkPreviews());
    EXPECT_EQ(&CloudKitSyncService::shared(), &app.sync());
    EXPECT_EQ(&UpdateService::shared(), &app.updates());

    // The cards get the same instances, and capture is made only when the launch reaches it.
    const CardServices cards = app.cardServices();
    EXPECT_EQ(cards.actions, &app.cardActions());
    EXPECT_EQ(cards.images, &app.cardImages());
    EXPECT_EQ(cards.time, &app.cardTime());
    EXPECT_EQ(cards.icons, &app.sourceIcons());
    EXPECT_EQ(app.capture(), nullptr);
}

// The notices a question posts are answered by the application's delegate, and the sync service
// follows the settings it was made over.
TEST(AppServicesTest, CollaboratorsAreHandedOverNotLookedUp) {
    Launched launched;
    TestServices services(launched.settings, launched.store.context(), launched.clock);
    AppServices &app = services.app();

    app.notificationDelegate().configure();
    EXPECT_EQ(services.notifications.delegate(), &app.notificationDelegate());
    EXPECT_EQ(&app.toasts().notificationCenter(), &services.notifications);

    launched.settings.setValue(SettingsKeys::iCloudSyncEnabled, false);
    EXPECT_FALSE(CloudKitSyncService::defaultAllowed(launched.settings));
    launched.settings.setValue(SettingsKeys::iCloudSyncEnabled, true);
    EXPECT_TRUE(CloudKitSyncService::defaultAllowed(launched.settings));
}

// A set made for a while (a test's) puts back what was installed before it.
TEST(AppServicesTest, TakingASetDownPutsBackWhatWasInstalledBefore) {
    CloudKitSyncService &before = CloudKitSyncService::shared();
    ThemeEnvironment &theme = ThemeEnvironment::shared();
    {
        Launched launched;
        TestServices services(launched.settings, launched.store.context(), launched.clock);
        EXPECT_NE(&CloudKitSyncService::shared(), &before);
        EXPECT_EQ(&ThemeEnvironment::shared(), &theme) << "the program's own theme is used, not replaced";
    }
    EXPECT_EQ(&CloudKitSyncService::shared(), &before);
    EXPECT_EQ(&ThemeEnvironment::shared(), &theme);
}

} // namespace
