#pragma once

#include "model/ClipboardDeletionUndo.h"
#include "model/HistoryClearing.h"
#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsServices.h"
#include "shell/AccessibilityPermission.h"
#include "shell/CaptureNotificationStatus.h"
#include "shell/GlobalHotkeyManager.h"
#include "shell/UpdateService.h"
#include "support/FakeClock.h"
#include "support/FakeKeyGrabber.h"
#include "support/FakeLoginItemService.h"
#include "support/FakeStorageOperations.h"
#include "support/FakeUpdateAlertPresenter.h"
#include "support/TestStore.h"
#include "sync/CloudSyncService.h"

#include <QList>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class InAppSettingsView;

// Everything the settings screen works with, as fakes a test drives: private settings, a store, a
// fake clock, a sync service whose passes the test finishes, a shortcut manager over a fake key
// grabber, a login item, an update service (unconfigured unless asked), a notification status the
// test answers, records of opened addresses, announcements and application questions, and for the
// Storage page the history's clearing, file panels and progress the test answers, and a count of
// the budget cleanups asked for (which runs the given cleanup, if any).
struct SettingsFixture {
    explicit SettingsFixture(bool updatesConfigured = false,
                             TestStore::Kind storeKind = TestStore::Kind::Memory);
    ~SettingsFixture();

    InAppSettingsServices services();
    std::unique_ptr<InAppSettingsView> makeView(QSize size = QSize(1280, 800));

    // Runs the main thread's queued work (passes, one-turn steps).
    static void turn();
    // Finishes the running sync pass.
    void finishPass(CloudSyncService::PassResult result = {});

    QTemporaryDir folder;
    UserDefaults defaults;
    TestStore store;
    FakeClock clock;
    std::unique_ptr<CloudSyncService> sync;
    bool syncAllowed = true;
    int passes = 0;
    // What the settings held each time a pass began.
    QList<bool> syncEnabledAtPass;
    std::function<void(CloudSyncService::PassResult)> pendingPass;

    FakeKeyGrabber grabber;
    std::unique_ptr<GlobalHotkeyManager> hotkeys;
    bool accessibilityTrusted = true;
    // Made once, as the launch makes the application's: a grant restarts the shortcuts.
    std::unique_ptr<AccessibilityPermission> accessibility;
    FakeLoginItemService loginItem;
    bool installed = true;
    std::shared_ptr<FakeUpdateAlertPresenter> alerts = std::make_shared<FakeUpdateAlertPresenter>();
    std::unique_ptr<UpdateService> updates;

    CaptureNotificationDelivery notificationAnswer = CaptureNotificationDelivery::ready;
    bool answerNotificationChecks = true;
    int notificationChecks = 0;
    std::function<void(CaptureNotificationDelivery)> pendingNotificationCheck;
    std::optional<QString> notificationRequestError;
    std::unique_ptr<CaptureNotificationStatus> notificationStatus;

    DesktopSettingsOpener *desktopSettings = nullptr;
    // Every address asked to open; whether the desktop has a program that opens it.
    QList<QUrl> opened;
    bool desktopOpensUrls = true;
    QStringList announced;
    std::optional<QString> chosenApplication;
    int applicationQuestions = 0;
    ClipboardDeletionUndo undo{clock};
    std::unique_ptr<HistoryClearing> clearing;
    FakeStorageFilePanels filePanels;
    FakeOperationProgress progress;
    int budgetCleanups = 0;
    std::function<void()> budgetCleanup;
    // Whether the screen gets the history's container and clearing (its Data section).
    bool offersStorage = true;

    SettingsAboutLinks links{QStringLiteral("https://kestrova.example"),
                             QStringLiteral("help@kestrova.example"),
                             QStringLiteral("https://kestrova.example/feedback"),
                             QStringLiteral("https://kestrova.example/privacy")};
};
