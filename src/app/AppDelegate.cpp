#include "app/AppDelegate.h"
#include "app/KestrovaApp.h"
#include "app/PermissionSetupProgress.h"
#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "model/SaveFailureNotifier.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/StoreWriter.h"
#include "platform/system/MonotonicClock.h"
#include "sync/CloudKitSyncService.h"

#include <QFileInfo>

#include <memory>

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
    // The windows, shortcuts and cleanup join this sequence as they are built.
    NotificationDelegate::shared().configure();
    ModelContext *context = sharedModelContext();
    // A save that fails is told to the user, and retried, before capture makes the first one.
    if (context)
        m_saveFailures =
            new SaveFailureNotifier(*context, NotificationCenter::current(), MonotonicClock::system(), this);
    if (context) {
        ClipboardCaptureService::Dependencies dependencies = ClipboardCaptureService::sharedDependencies();
        // Images waiting for the user's answer stay beside the store, as private as it is.
        dependencies.privateFolder =
            QFileInfo(KestrovaApp::storePath(KestrovaApp::currentEnvironment().applicationSupport))
                .absolutePath();
        ClipboardCaptureService::install(std::make_unique<ClipboardCaptureService>(dependencies));
        ClipboardCaptureService::shared().setStoreWriter(sharedStoreWriter());
        ClipboardCaptureService::shared().startCapture(context);
    }
    tellOfDamagedSettings(UserDefaults::standard());
    if (context)
        CloudKitSyncService::shared().start(context);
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
    ClipboardCaptureService::shared().stopCapture();
    // Copies already decided reach the disk, and their follow-up runs, before the store closes.
    if (StoreWriter *writer = sharedStoreWriter())
        writer->waitUntilIdle(StoreWriter::shutdownWait);
}
