#pragma once

#include "cards/CardServices.h"

#include <QString>

#include <functional>
#include <memory>

class AccessibilityPermission;
class AccessibilityTrust;
class AppIconCache;
class CaptureNotificationStatus;
class CardActions;
class CardPreviewImage;
class CardRelativeTime;
class ClipboardCaptureService;
class ClipboardDeletionUndo;
class CloudSyncService;
class DesktopAppIconLookup;
class DesktopEntryIndex;
class DesktopSettingsOpener;
class DragDropManager;
class GlobalHotkeyManager;
class HistoryClearing;
class KeyGrabber;
class LoginItemService;
class ModelContainer;
class ModelContext;
class MonotonicClock;
class NotificationCenter;
class NotificationDelegate;
class OCRManager;
class PastePlatform;
class Pasteboard;
class PasteboardWriter;
class PermissionSetupProgress;
class SaveFailureNotifier;
class ShellNotifications;
class SocialPreviewService;
class SourceAppIconProvider;
class StorageBudgetManager;
class StoreWriter;
class TextRecognizer;
class ThemeEnvironment;
class ToastWindowManager;
class UpdateService;
class UserDefaults;
class Workspace;

// The one place where the application's services are made: each once, at launch, in the order
// their collaborators need, and handed those collaborators through its constructor. Everything
// below the application receives what it uses from here; nothing makes a service of its own on
// demand, and nothing reaches one through a process-wide accessor except the theme, which widgets
// read inside paint and event handlers (the theme this set makes is installed while it lives).
// Made after the platform layers and the history store, before the delegate; taken down in the
// reverse order, after the windows and after the worker pools have ended.
class AppServices {
public:
    // What the services are made over: the settings, the history store and the platform layers.
    struct Launch {
        UserDefaults &settings;
        ModelContext &context;
        // The store whose whole history the Storage page clears; none where only a context is
        // handed (no clearing then).
        ModelContainer *container = nullptr;
        StoreWriter *storeWriter = nullptr; // none for a store kept in memory
        // Where copies waiting for the user's answer keep their images: beside the store.
        QString privateFolder;
        Workspace &workspace;
        Pasteboard &pasteboard;
        NotificationCenter &notifications;
        DesktopEntryIndex &applications;
        KeyGrabber &keyGrabber;
        AccessibilityTrust &accessibilityTrust;
        DesktopSettingsOpener &desktopSettings;
        PastePlatform &pastePlatform;
        LoginItemService &loginItem;
        // Makes the recognizer each text recognition thread keeps.
        std::function<std::unique_ptr<TextRecognizer>()> makeTextRecognizer;
        MonotonicClock &clock;
        // What every widget paints against: made here for the application; a test program hands
        // the one it made for all its tests.
        ThemeEnvironment *theme = nullptr;
        // The application follows the desktop's appearance through the settings portal and fetches
        // link previews from the web; tests leave both out.
        bool followDesktopAppearance = true;
        bool fetchLinkPreviews = true;
    };

    explicit AppServices(const Launch &launch);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    UserDefaults &settings() const { return m_settings; }
    ModelContext &context() const { return m_context; }
    ModelContainer *container() const { return m_container; }
    StoreWriter *storeWriter() const { return m_storeWriter; }
    MonotonicClock &clock() const { return m_clock; }
    // The platform layers made at launch.
    Workspace &workspace() const { return m_workspace; }
    Pasteboard &pasteboard() const { return m_pasteboard; }
    NotificationCenter &notifications() const { return m_notifications; }
    DesktopEntryIndex &applications() const { return m_applications; }
    AccessibilityTrust &accessibilityTrust() const { return m_accessibilityTrust; }
    DesktopSettingsOpener &desktopSettings() const { return m_desktopSettings; }
    PastePlatform &pastePlatform() const { return m_pastePlatform; }
    LoginItemService &loginItem() const { return m_loginItem; }

    ThemeEnvironment &theme() const { return *m_theme; }
    ShellNotifications &shellNotifications() const { return *m_shellNotifications; }
    SourceAppIconProvider &sourceIcons() const { return *m_sourceIcons; }
    AppIconCache &appIcons() const { return *m_appIcons; }
    DragDropManager &dragDrop() const { return *m_dragDrop; }
    ClipboardDeletionUndo &deletionUndo() const { return *m_deletionUndo; }
    StorageBudgetManager &storageBudget() const { return *m_storageBudget; }
    // None without a container.
    HistoryClearing *historyClearing() const { return m_historyClearing.get(); }
    PermissionSetupProgress &permissionSetup() const { return *m_permissionSetup; }
    // Made before it starts: the accessibility permission restarts it once granted.
    GlobalHotkeyManager &hotkeys() const { return *m_hotkeys; }
    // Whether the session lets Kestrova type into other windows, and whether the ask-before-saving
    // notifications reach the user: one of each, which the setup screen and the settings screen both
    // read and refresh, so that a grant restarts the shortcuts once and both show the same state.
    AccessibilityPermission &accessibilityPermission() const { return *m_accessibilityPermission; }
    CaptureNotificationStatus &captureNotifications() const { return *m_captureNotifications; }
    ToastWindowManager &toasts() const { return *m_toasts; }
    NotificationDelegate &notificationDelegate() const { return *m_notificationDelegate; }
    PasteboardWriter &pasteboardWriter() const { return *m_pasteboardWriter; }
    CardActions &cardActions() const { return *m_cardActions; }
    CardPreviewImage &cardImages() const { return *m_cardImages; }
    CardRelativeTime &cardTime() const { return *m_cardTime; }
    SocialPreviewService &linkPreviews() const { return *m_linkPreviews; }
    // Reads the text in images for the dashboard and the Fast Paste panel alike.
    OCRManager &textRecognition() const { return *m_textRecognition; }
    CloudSyncService &sync() const { return *m_sync; }
    // Made when the launch reaches its capture step (what is on the clipboard then is never
    // captured); once.
    ClipboardCaptureService &makeCapture();
    ClipboardCaptureService *capture() const { return m_capture.get(); }
    UpdateService &updates() const { return *m_updates; }

    // What every dashboard card works with.
    CardServices cardServices() const;

private:
    UserDefaults &m_settings;
    ModelContext &m_context;
    ModelContainer *m_container;
    StoreWriter *m_storeWriter;
    MonotonicClock &m_clock;
    Workspace &m_workspace;
    Pasteboard &m_pasteboard;
    NotificationCenter &m_notifications;
    DesktopEntryIndex &m_applications;
    AccessibilityTrust &m_accessibilityTrust;
    DesktopSettingsOpener &m_desktopSettings;
    PastePlatform &m_pastePlatform;
    LoginItemService &m_loginItem;
    QString m_privateFolder;
    // The theme installed before this set installed its own (a test program's), put back after.
    ThemeEnvironment *m_previousTheme = nullptr;

    // In the order they are made; each may use those above it.
    std::unique_ptr<ThemeEnvironment> m_ownTheme;
    ThemeEnvironment *m_theme = nullptr;
    std::unique_ptr<ShellNotifications> m_shellNotifications;
    std::unique_ptr<SourceAppIconProvider> m_sourceIcons;
    std::unique_ptr<DesktopAppIconLookup> m_appIconLookup;
    std::unique_ptr<AppIconCache> m_appIcons;
    std::unique_ptr<DragDropManager> m_dragDrop;
    std::unique_ptr<ClipboardDeletionUndo> m_deletionUndo;
    std::unique_ptr<StorageBudgetManager> m_storageBudget;
    std::unique_ptr<HistoryClearing> m_historyClearing;
    std::unique_ptr<SaveFailureNotifier> m_saveFailures;
    std::unique_ptr<PermissionSetupProgress> m_permissionSetup;
    std::unique_ptr<GlobalHotkeyManager> m_hotkeys;
    std::unique_ptr<AccessibilityPermission> m_accessibilityPermission;
    std::unique_ptr<CaptureNotificationStatus> m_captureNotifications;
    std::unique_ptr<ToastWindowManager> m_toasts;
    std::unique_ptr<NotificationDelegate> m_notificationDelegate;
    std::unique_ptr<PasteboardWriter> m_pasteboardWriter;
    std::unique_ptr<CardActions> m_cardActions;
    std::unique_ptr<CardPreviewImage> m_cardImages;
    std::unique_ptr<CardRelativeTime> m_cardTime;
    std::unique_ptr<SocialPreviewService> m_linkPreviews;
    std::unique_ptr<OCRManager> m_textRecognition;
    std::unique_ptr<CloudSyncService> m_sync;
    std::unique_ptr<ClipboardCaptureService> m_capture;
    std::unique_ptr<UpdateService> m_updates;
};
