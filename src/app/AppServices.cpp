#include "app/AppServices.h"

#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "capture/OCRManager.h"
#include "capture/PasteboardWriter.h"
#include "capture/SocialPreviewService.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardActions.h"
#include "cards/CardPreviewImage.h"
#include "cards/CardRelativeTime.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/HistoryClearing.h"
#include "model/SaveFailureNotifier.h"
#include "model/StorageBudgetManager.h"
#include "platform/appearance/PortalDesktopAppearance.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/desktop/DesktopAppIconLookup.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/network/OfflineLinkMetadataProvider.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/store/SpooledValue.h"
#include "platform/system/MonotonicClock.h"
#include "platform/workspace/Workspace.h"
#include "shell/AccessibilityPermission.h"
#include "shell/CaptureNotificationStatus.h"
#include "shell/GlobalHotkeyManager.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "shell/UpdateService.h"
#include "sidebar/AppIconCache.h"
#include "sync/CloudSyncService.h"
#include "ui/DragDropManager.h"
#include "ui/SourceAppIcon.h"
#include "ui/ThemeEnvironment.h"

#include <QDBusConnection>
#include <QDesktopServices>

AppServices::AppServices(const Launch &launch)
    : m_settings(launch.settings)
    , m_context(launch.context)
    , m_container(launch.container)
    , m_storeWriter(launch.storeWriter)
    , m_clock(launch.clock)
    , m_workspace(launch.workspace)
    , m_pasteboard(launch.pasteboard)
    , m_notifications(launch.notifications)
    , m_applications(launch.applications)
    , m_accessibilityTrust(launch.accessibilityTrust)
    , m_desktopSettings(launch.desktopSettings)
    , m_pastePlatform(launch.pastePlatform)
    , m_loginItem(launch.loginItem) {
    if (launch.theme) {
        m_theme = launch.theme;
    } else {
        m_ownTheme = std::make_unique<ThemeEnvironment>();
        m_theme = m_ownTheme.get();
        m_previousTheme = ThemeEnvironment::installShared(m_theme);
    }
    if (launch.followDesktopAppearance) {
        auto *appearance = new PortalDesktopAppearance(QDBusConnection::sessionBus(), m_theme);
        m_theme->setDesktopAppearance(appearance);
        appearance->start(); // answers later; start-up never waits for the portal
    }
    m_shellNotifications = std::make_unique<ShellNotifications>();
    m_sourceIcons = std::make_unique<SourceAppIconProvider>(m_applications, &m_clock);
    m_appIconLookup = std::make_unique<DesktopAppIconLookup>(m_applications);
    m_appIcons = std::make_unique<AppIconCache>(
        [lookup = m_appIconLookup.get()](const QString &name) { return lookup->icon(name); },
        [] { return SourceAppIconProvider::applicationIcon(); }, m_clock);
    m_dragDrop = std::make_unique<DragDropManager>(m_clock);
    m_deletionUndo = std::make_unique<ClipboardDeletionUndo>(m_clock, m_storeWriter);
    m_storageBudget = std::make_unique<StorageBudgetManager>(m_settings, m_clock);
    if (m_container)
        m_historyClearing = std::make_unique<HistoryClearing>(*m_container, *m_deletionUndo);
    // A save that fails is told to the user, and retried, before capture makes the first one.
    m_saveFailures = std::make_unique<SaveFailureNotifier>(m_context, m_notifications, m_clock);
    m_permissionSetup = std::make_unique<PermissionSetupProgress>(m_settings);
    // Grabs nothing until the launch reaches its step; the accessibility permission restarts it
    // once granted, whichever screen sees the grant first.
    m_hotkeys = std::make_unique<GlobalHotkeyManager>(m_settings, launch.keyGrabber);
    m_accessibilityPermission =
        std::make_unique<AccessibilityPermission>(AccessibilityPermission::defaultCheck(m_accessibilityTrust),
                                                  AccessibilityPermission::defaultOnGranted(*m_hotkeys));
    m_captureNotifications =
        std::make_unique<CaptureNotificationStatus>(CaptureNotificationStatus::defaultCheck(m_notifications),
                                                    CaptureNotificationStatus::defaultRequest());
    m_toasts = std::make_unique<ToastWindowManager>(m_notifications, m_clock);
    m_notificationDelegate = std::make_unique<NotificationDelegate>(*m_toasts, m_notifications);
    m_toasts->setNotificationDelegate(m_notificationDelegate.get());
    m_pasteboardWriter = std::make_unique<PasteboardWriter>(m_pasteboard, *m_toasts, m_clock);
    m_cardActions = std::make_unique<CardActions>(
        *m_pasteboardWriter, [](const QUrl &url) { return QDesktopServices::openUrl(url); });
    m_cardImages = std::make_unique<CardPreviewImage>();
    m_cardTime = std::make_unique<CardRelativeTime>();
    // Before any step of the launch that saves a link: the first-run examples ask for their previews.
    if (launch.fetchLinkPreviews) {
        m_linkPreviews = SocialPreviewService::makeNetworked(*m_storageBudget);
    } else {
        auto *offline = new OfflineLinkMetadataProvider();
        m_linkPreviews = std::make_unique<SocialPreviewService>(
            SocialPreviewService::Dependencies{offline, m_storageBudget.get()});
        offline->setParent(m_linkPreviews.get());
    }
    // Each recognition thread makes its recognizer, and with it the engine, on its first image.
    m_textRecognition = std::make_unique<OCRManager>(launch.makeTextRecognizer);
    UserDefaults &settings = m_settings;
    m_sync = std::make_unique<CloudSyncService>(
        [&settings] { return CloudSyncService::defaultAllowed(settings); },
        [&settings] { return CloudSyncService::defaultEnabled(settings); }, &m_clock);

    // Made here, it starts when the launch reaches its step, so that the updater starts at every
    // launch.
    m_updates = std::make_unique<UpdateService>(UpdateService::Environment::application(m_settings), false);
    m_privateFolder = launch.privateFolder;
    // The store is this process's now: what a run that ended abruptly left of its copies goes.
    SpooledValue::removeLeftovers(m_privateFolder);
}

// A copy still being prepared on the capture pool when the capture service goes finds its mailbox
// closed and drops its result; the launch ends the pools before it takes the services down.
AppServices::~AppServices() {
    if (m_ownTheme)
        ThemeEnvironment::installShared(m_previousTheme);
}

ClipboardCaptureService &AppServices::makeCapture() {
    if (m_capture)
        return *m_capture;
    ClipboardCaptureService::Dependencies capture;
    capture.pasteboard = &m_pasteboard;
    capture.workspace = &m_workspace;
    capture.defaults = &m_settings;
    capture.toastManager = m_toasts.get();
    capture.notificationCenter = &m_notifications;
    capture.storageBudget = m_storageBudget.get();
    capture.linkPreviews = m_linkPreviews.get();
    capture.privateFolder = m_privateFolder;
    m_capture = std::make_unique<ClipboardCaptureService>(capture);
    m_capture->setStoreWriter(m_storeWriter);
    return *m_capture;
}

CardServices AppServices::cardServices() const {
    return CardServices{m_cardActions.get(), m_cardImages.get(), m_cardTime.get(), m_sourceIcons.get()};
}
