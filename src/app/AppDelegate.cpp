#include "app/AppDelegate.h"
#include "app/ApplicationAppearance.h"
#include "app/GlobalHotkeyManager.h"
#include "app/KestrovaApp.h"
#include "app/LaunchAtLoginSetup.h"
#include "app/PermissionSetupProgress.h"
#include "app/ShellCommands.h"
#include "app/StatusItemController.h"
#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "capture/SocialPreviewService.h"
#include "model/RetentionManager.h"
#include "model/SaveFailureNotifier.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/InstallLocation.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/StoreWriter.h"
#include "platform/system/MonotonicClock.h"
#include "settings/SettingsKeys.h"
#include "sync/CloudKitSyncService.h"
#include "ui/ThemeEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcLaunch, "kestrova.launch", QtWarningMsg)

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

PermissionSetupProgress &AppDelegate::permissionSetup() {
    if (!m_permissionSetup)
        m_permissionSetup = new PermissionSetupProgress(UserDefaults::standard(), this);
    return *m_permissionSetup;
}

void AppDelegate::applicationDidFinishLaunching() {
    if (KestrovaApp::isRunningTests() || m_launched)
        return;
    m_launched = true;
    ModelContext *context = sharedModelContext();
    // A save that fails is told to the user, and retried, before capture makes the first one.
    if (context)
        m_saveFailures =
            new SaveFailureNotifier(*context, NotificationCenter::current(), MonotonicClock::system(), this);
    LaunchSequence::run(*this, context, UserDefaults::standard(), this);
    tellOfDamagedSettings(UserDefaults::standard());
}

void AppDelegate::applyStoredAppearance() {
    ApplicationAppearance(ThemeEnvironment::shared()).applyStored(UserDefaults::standard());
}

void AppDelegate::configureNotificationDelegate() {
    NotificationDelegate::shared().configure();
}

void AppDelegate::offerLegacyHistoryRestore() {
    // Nothing to offer yet: this build knows of no earlier history location.
}

void AppDelegate::seedFirstRunExampleCards() {
    LaunchSequence::seedFirstRunExampleCards(sharedModelContext(), UserDefaults::standard(),
                                             QDateTime::currentDateTime(), [](const ItemPtr &link) {
                                                 if (ModelContext *context = sharedModelContext())
                                                     SocialPreviewService::shared().enqueue(link, *context);
                                             });
}

void AppDelegate::configureLaunchAtLogin() {
    const QString executable = QCoreApplication::applicationFilePath();
    m_loginItem = std::make_unique<AutostartEntry>(AutostartEntry::forCurrentApplication(executable));
    LaunchAtLoginSetup(UserDefaults::standard(), *m_loginItem, [executable] {
        return InstallLocation::runsFromInstalledLocation(executable);
    }).configure();
}

void AppDelegate::createUpdateService() {}

void AppDelegate::createStatusItem() {
    const QPointer<AppDelegate> self(this);
    ShellCommands::Callbacks callbacks;
    callbacks.openAppWindow = [self] {
        if (self)
            self->openAppWindow();
    };
    callbacks.switchToSettingsTab = [self] {
        if (self)
            self->switchToSettingsTab();
    };
    callbacks.checkForUpdates = checkForUpdatesCallback();
    m_commands = new ShellCommands(UserDefaults::standard(), std::move(callbacks), this);
    m_statusItem = new StatusItemController(*m_commands, ThemeEnvironment::shared(), this);
    m_statusItem->show();
    qCInfo(lcLaunch) << "Status item shown";
}

void AppDelegate::startCapture(ModelContext &context) {
    ClipboardCaptureService::Dependencies dependencies = ClipboardCaptureService::sharedDependencies();
    // Images waiting for the user's answer stay beside the store, as private as it is.
    dependencies.privateFolder =
        QFileInfo(KestrovaApp::storePath(KestrovaApp::currentEnvironment().applicationSupport))
            .absolutePath();
    ClipboardCaptureService::install(std::make_unique<ClipboardCaptureService>(dependencies));
    ClipboardCaptureService::shared().setStoreWriter(sharedStoreWriter());
    ClipboardCaptureService::shared().startCapture(&context);
}

void AppDelegate::buildMainWindow() {}

bool AppDelegate::isPermissionSetupCompleted() const {
    return const_cast<AppDelegate *>(this)->permissionSetup().step() ==
           PermissionSetupProgress::Step::completed;
}

void AppDelegate::openAppWindow() {}

void AppDelegate::openHUDWindow() {}

void AppDelegate::switchToSettingsTab() {}

std::function<void()> AppDelegate::checkForUpdatesCallback() {
    return {};
}

void AppDelegate::startGlobalShortcuts() {
    m_keyGrabber = std::make_unique<X11KeyGrabber>();
    m_hotkeys = new GlobalHotkeyManager(UserDefaults::standard(), *m_keyGrabber, this);
    const QPointer<AppDelegate> self(this);
    m_hotkeys->openHUDAction = [self] {
        if (self)
            self->openHUDWindow();
    };
    m_hotkeys->openMainWindowAction = [self] {
        if (self)
            self->openAppWindow();
    };
    m_hotkeys->start();
}

void AppDelegate::startSync(ModelContext &context) {
    CloudKitSyncService::shared().start(&context);
}

void AppDelegate::purgeDeletedItems(ModelContext &context) {
    LaunchSequence::purgeDeletedItems(context);
}

void AppDelegate::performRetentionCleanup(ModelContext &context) {
    RetentionManager::performCleanup(context);
}

// The settings started from their defaults: the user should know, and where the old file went.
void AppDelegate::tellOfDamagedSettings(const UserDefaults &defaults) {
    const QString movedTo = defaults.damagedFileMovedTo();
    if (movedTo.isEmpty())
        return;
    NotificationRequest request;
    request.identifier = QStringLiteral("KestrovaSettingsReset");
    request.content.title = QStringLiteral("Kestrova's Settings Were Reset");
    request.content.body =
        QStringLiteral("The settings file could not be read. It was kept as %1, and Kestrova "
                       "started with its default settings.")
            .arg(movedTo);
    NotificationCenter::current().add(request, nullptr);
}

void AppDelegate::applicationWillTerminate() {
    if (KestrovaApp::isRunningTests())
        return;
    if (m_hotkeys)
        m_hotkeys->stop();
    ClipboardCaptureService::shared().stopCapture();
    // Copies already decided reach the disk, and their follow-up runs, before the store closes.
    if (StoreWriter *writer = sharedStoreWriter())
        writer->waitUntilIdle(StoreWriter::shutdownWait);
}
