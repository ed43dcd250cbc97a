/*
 * Builds the services behind the settings screen over a private settings file and a test store,
 * and hands them to a view. The constructor wires each service to the fixture's own fields through
 * callbacks, so a test steers a service by changing a field and reads back counts and records.
 * Sync passes do no work: they wait until finishPass() ends them. Services hold pointers and
 * references into the fixture, so it must outlive every view made from it.
 */
#include "SettingsFixture.h"

#include "settings/InAppSettingsView.h"

#include <QCoreApplication>
#include <QTimer>

// The settings path needs the temporary folder, which is declared before the settings and so is
// built first.
SettingsFixture::SettingsFixture(bool updatesConfigured, TestStore::Kind storeKind)
    : defaults(folder.filePath(QStringLiteral("settings.json")))
    , store(storeKind) {
    defaults.registerDefaults(SettingsKeys::registeredDefaults());
    // The two conditions differ only in syncAllowed: with the setting on and syncAllowed false,
    // the first gives false and the second true.
    sync = std::make_unique<CloudSyncService>(
        [this] { return syncAllowed && defaults.value(SettingsKeys::syncEnabled); },
        [this] { return defaults.value(SettingsKeys::syncEnabled); }, &clock);
    sync->followSettings(defaults, [this]() -> CloudSyncService::Pass {
        return [this](ModelContext *, CloudSyncService::PassControl,
                      std::function<void(CloudSyncService::PassResult)> done) {
            // The pass stays running until its callback is called. Only one callback is kept, so a
            // later pass replaces it.
            ++passes;
            syncEnabledAtPass.append(defaults.value(SettingsKeys::syncEnabled));
            pendingPass = std::move(done);
        };
    });
    sync->start(&store.context());
    clearing = std::make_unique<HistoryClearing>(store.container(), undo);

    hotkeys = std::make_unique<GlobalHotkeyManager>(defaults, grabber);
    hotkeys->start();
    // The grant handler takes a reference to the shortcut manager, so the manager has to exist by
    // now.
    accessibility = std::make_unique<AccessibilityPermission>(
        [this] { return accessibilityTrusted; }, AccessibilityPermission::defaultOnGranted(*hotkeys));
    notificationStatus = std::make_unique<CaptureNotificationStatus>(
        [this](std::function<void(CaptureNotificationDelivery)> answer) {
            ++notificationChecks;
            // With answerNotificationChecks off the check stays open, and the test answers it
            // later through pendingNotificationCheck.
            if (answerNotificationChecks)
                answer(notificationAnswer);
            else
                pendingNotificationCheck = std::move(answer);
        },
        [this](std::function<void(std::optional<QString>)> done) { done(notificationRequestError); });

    UpdateService::Environment environment;
    if (updatesConfigured)
        environment.buildInfo = {
            {UpdateService::feedUrlKey, QStringLiteral("https://updates.kestrova.example/feed.xml")},
            {UpdateService::publicKeyKey, QStringLiteral("c2V0dGluZ3MtdGVzdC1rZXktMzItYnl0ZXMtbG9uZyE=")}};
    environment.appName = QStringLiteral("Kestrova");
    environment.runningVersion = QStringLiteral("1.2.3");
    environment.runningBuild = QStringLiteral("123");
    environment.downloadFolder = folder.filePath(QStringLiteral("Updates"));
    environment.alerts = alerts;
    environment.defaults = &defaults;
    updates = std::make_unique<UpdateService>(environment, false);
}

// Members are destroyed in reverse order of declaration, so the services go before the settings,
// store and clock they point to.
SettingsFixture::~SettingsFixture() = default;

// Plain fields such as desktopSettings, links and offersStorage are read here, so a test sets them
// before making the view. Those used inside the lambdas, such as installed or chosenApplication,
// are read at each call and can change later.
InAppSettingsServices SettingsFixture::services() {
    InAppSettingsServices services;
    services.settings = &defaults;
    services.context = &store.context();
    services.clock = &clock;
    services.sync = sync.get();
    services.hotkeys = hotkeys.get();
    services.accessibility = accessibility.get();
    services.loginItem = &loginItem;
    services.mayRegisterLoginItem = [this] { return installed; };
    services.autostartFolder = folder.filePath(QStringLiteral("autostart"));
    services.updates = updates.get();
    services.notificationStatus = notificationStatus.get();
    services.desktopSettings = desktopSettings;
    services.openUrl = [this](const QUrl &url) {
        opened.append(url);
        return desktopOpensUrls;
    };
    services.announce = [this](const QString &text) { announced.append(text); };
    services.chooseApplication = [this](QWidget *) {
        ++applicationQuestions;
        return chosenApplication;
    };
    services.version = QStringLiteral("1.2.3");
    services.links = links;
    if (offersStorage) {
        services.container = &store.container();
        services.clearing = clearing.get();
    }
    services.enforceStorageBudget = [this] {
        ++budgetCleanups;
        if (budgetCleanup)
            budgetCleanup();
    };
    services.filePanels = &filePanels;
    services.operationProgress = &progress;
    return services;
}

std::unique_ptr<InAppSettingsView> SettingsFixture::makeView(QSize size) {
    auto view = std::make_unique<InAppSettingsView>(services(), [] {});
    view->resize(size);
    return view;
}

void SettingsFixture::turn() {
    // Handling one event can queue another, so a few rounds are run. processEvents() does not wait
    // for timers that are not yet due.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

void SettingsFixture::finishPass(CloudSyncService::PassResult result) {
    // The callback is moved out and the field cleared before the call, because ending a pass may
    // start another that stores its own callback here. Clearing afterwards would lose that one.
    // With no pass waiting, only the queued work runs.
    if (auto done = std::move(pendingPass)) {
        pendingPass = nullptr;
        done(result);
    }
    turn();
}
