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
#include "platform/system/BootTimeClock.h"
#include "platform/system/WorkerPools.h"
#include "shell/ShellNotifications.h"
#include "shell/UpdateService.h"
#include "sidebar/AppIconCache.h"
#include "sync/CloudSyncService.h"
#include "ui/DragDropManager.h"
#include "ui/SourceAppIcon.h"
#include "ui/ThemeEnvironment.h"

#include "support/FakeBootTimeAlarm.h"
#include "support/FakeClock.h"
#include "support/TestServices.h"
#include "support/TestStore.h"
#include "support/WorkerGate.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Launched {
    QTemporaryDir folder;
    UserDefaults settings{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
    FakeClock clock;
};

// The cards get the services the launch made, and capture is made only when the launch reaches it.
TEST(AppServicesTest, CardsGetTheLaunchsServicesAndCaptureWaitsForItsStep) {
    Launched launched;
    TestServices services(launched.settings, launched.store.context(), launched.clock);
    AppServices &app = services.app();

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

    launched.settings.setValue(SettingsKeys::syncEnabled, false);
    EXPECT_FALSE(CloudSyncService::defaultAllowed(launched.settings));
    launched.settings.setValue(SettingsKeys::syncEnabled, true);
    EXPECT_TRUE(CloudSyncService::defaultAllowed(launched.settings));
}

// The capture service goes with the set that made it; a copy still waiting for the capture pool
// then finds nobody to report to and is dropped, never saved nor delivered to freed memory.
TEST(AppServicesTest, TheCaptureServiceGoesWithTheSetWhileACopyWaitsForThePool) {
    Launched launched;
    auto services =
        std::make_unique<TestServices>(launched.settings, launched.store.context(), launched.clock);
    QPointer<ClipboardCaptureService> capture(&services->app().makeCapture());
    capture->startCapture(&launched.store.context());

    // Both capture threads held, so the copy's preparation stays queued behind them.
    WorkerGate gates[2];
    const auto release = qScopeGuard([&gates] {
        for (WorkerGate &gate : gates)
            gate.open();
    });
    for (WorkerGate &gate : gates)
        WorkerPools::capture().start([&gate] { gate.reached(); });
    for (WorkerGate &gate : gates)
        gate.waitUntilReached();
    const QString types = QStringLiteral("TARGETS");
    const int reads = services->pasteboard.transfers(types);
    services->pasteboard.copyText(QStringLiteral("copied while quitting"));
    // The snapshot is read and handed to the pool in one step.
    // Waited for with qWaitFor: a failed QTRY_ check does not fail a GoogleTest test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->pasteboard.transfers(types) > reads; }));

    services.reset();
    EXPECT_TRUE(capture.isNull());
    for (WorkerGate &gate : gates)
        gate.open();
    WorkerPools::capture().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(savedTexts(launched.store.context()).isEmpty());
}

// The application's set makes the theme widgets paint against and installs it while it lives,
// putting back the one before it (the test program's); a set handed a theme leaves it in place.
TEST(AppServicesTest, ASetMakingItsOwnThemeInstallsItOnlyWhileItLives) {
    ThemeEnvironment &program = ThemeEnvironment::shared();
    Launched launched;
    TestServices fakes(launched.settings, launched.store.context(), launched.clock);
    EXPECT_EQ(&fakes.app().theme(), &program);
    EXPECT_EQ(&ThemeEnvironment::shared(), &program);
    {
        AppServices own({.settings = launched.settings,
                         .context = launched.store.context(),
                         .workspace = fakes.workspace,
                         .pasteboard = fakes.pasteboard,
                         .notifications = fakes.notifications,
                         .applications = fakes.applications,
                         .keyGrabber = fakes.keyGrabber,
                         .accessibilityTrust = fakes.accessibilityTrust,
                         .desktopSettings = fakes.desktopSettings,
                         .pastePlatform = fakes.pastePlatform,
                         .loginItem = fakes.loginItem,
                         .makeTextRecognizer = fakes.textRecognizers.factory(),
                         .clock = launched.clock,
                         .followDesktopAppearance = false,
                         .fetchLinkPreviews = false});
        EXPECT_NE(&own.theme(), &program);
        EXPECT_EQ(&ThemeEnvironment::shared(), &own.theme());
    }
    EXPECT_EQ(&ThemeEnvironment::shared(), &program);
}

// The undo window of a deletion, the wait of a copy for the user's answer and the sync delay are
// measured on the clock the launch hands over, which counts a suspend: each deadline that passed
// while the machine slept is met as it wakes up, not a sleep's length later.
TEST(AppServicesTest, DeadlinesThatPassedDuringASuspendAreMetAtWakeUp) {
    using SyncKind = CloudSyncService::SyncState::Kind;
    QTemporaryDir folder;
    UserDefaults settings(folder.filePath(QStringLiteral("settings.json")));
    TestStore store;
    ModelContext &context = store.context();
    FakeBootTimeAlarm bootTime;
    BootTimeClock clock(bootTime);
    TestServices services(settings, context, clock);
    AppServices &app = services.app();

    // Sync on and its first pass done: from now on a save waits two seconds for quiet.
    settings.set(SettingsKeys::syncEnabled, true);
    app.sync().start(&context);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.sync().state().kind() == SyncKind::success; }));
    ItemPtr item = makeTextItem(QStringLiteral("deleted before the suspend"));
    context.insert(item);
    ASSERT_FALSE(context.save().has_value());
    ASSERT_TRUE(app.deletionUndo().deleteItems({item}, context));
    CapturedClipboardItem copy;
    copy.type = QStringLiteral("Text");
    copy.preview = QStringLiteral("waiting for an answer");
    copy.appName = QStringLiteral("Editor");
    copy.rawText = QStringLiteral("waiting for an answer");
    app.toasts().askBeforeSaving(copy, [](const QList<ToastItem> &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.toasts().pendingSaves().size() == 1; }));
    const QString question = services.notifications.added().constFirst().request.identifier;
    ASSERT_TRUE(app.sync().isDebouncePending());
    QList<SyncKind> syncStates;
    QObject::connect(
        &app.sync(), &CloudSyncService::stateChanged,
        [&syncStates](const CloudSyncService::SyncState &state) { syncStates.append(state.kind()); });

    // Half an hour asleep: nothing ran meanwhile.
    bootTime.suspend(std::chrono::minutes(31));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.deletionUndo().snapshots().isEmpty(); }));
    EXPECT_FALSE(app.deletionUndo().undo(context));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.toasts().pendingSaves().isEmpty(); }));
    EXPECT_TRUE(services.notifications.removed().contains(question));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !syncStates.isEmpty(); }));
    EXPECT_EQ(syncStates.constFirst(), SyncKind::syncing);
}

} // namespace
