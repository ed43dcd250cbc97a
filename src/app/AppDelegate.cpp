#include "app/AppDelegate.h"

#include "app/KestrovaApp.h"
#include "app/PermissionSetupProgress.h"
#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "platform/settings/UserDefaults.h"
#include "sync/CloudKitSyncService.h"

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
    if (context)
        ClipboardCaptureService::shared().startCapture(context);
    if (context)
        CloudKitSyncService::shared().start(context);
}

void AppDelegate::applicationWillTerminate() {
    if (KestrovaApp::isRunningTests())
        return;
    ClipboardCaptureService::shared().stopCapture();
}
