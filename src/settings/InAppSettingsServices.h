#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AccessibilityPermission;
class AppIconCache;
class CaptureNotificationStatus;
class CloudSyncService;
class DesktopEntryIndex;
class DesktopSettingsOpener;
class GlobalHotkeyManager;
class HistoryClearing;
class LoginItemService;
class ModelContainer;
class ModelContext;
class MonotonicClock;
class OperationProgress;
class QWidget;
class StorageFilePanels;
class UpdateService;
class UserDefaults;

// The addresses of the About page's links, from the build; an empty one is not offered.
struct SettingsAboutLinks {
    QString website;
    QString supportEmail; // the address alone: the link is "mailto:" followed by it
    QString feedbackBoard;
    QString privacyPolicy;
};

// Everything the settings screen works with, handed over by the dashboard. The application gives
// all of them; a missing one turns its feature off (an absent sync service shows sync as off) or
// takes the default noted.
struct InAppSettingsServices {
    UserDefaults *settings = nullptr; // required
    ModelContext *context = nullptr;  // what "Sync Now" synchronises; the history's application names
    MonotonicClock *clock = nullptr;  // default: the system clock
    CloudSyncService *sync = nullptr;
    GlobalHotkeyManager *hotkeys = nullptr;
    // Whether the session lets the application take keys from the whole desktop: the
    // application's one, which the permission setup shares; without it, never.
    AccessibilityPermission *accessibility = nullptr;
    // The login item, and whether the running copy may register itself (never a build tree).
    LoginItemService *loginItem = nullptr;
    std::function<bool()> mayRegisterLoginItem;
    QString autostartFolder;
    UpdateService *updates = nullptr;
    // Whether the ask-before-saving notifications reach the user: the application's one, which
    // the permission setup shares; without it, no notification service.
    CaptureNotificationStatus *notificationStatus = nullptr;
    // The desktop's own settings pages; without it no page is offered.
    DesktopSettingsOpener *desktopSettings = nullptr;
    // Opens an address in the user's browser, mail program or file manager; default: the desktop's.
    std::function<bool(const QUrl &)> openUrl;
    // Reads a text out to assistive technologies; default: an accessibility event of the screen.
    std::function<void(const QString &)> announce;
    // Asks the user for an application to ignore; nothing when cancelled. Default: the application
    // picker dialog.
    std::function<std::optional<QString>(QWidget *parent)> chooseApplication;
    AppIconCache *icons = nullptr;
    DesktopEntryIndex *applications = nullptr;
    QString version;
    SettingsAboutLinks links;
    // The history the Storage page works on: its usage is read through the container off the main
    // thread (through the context on it without one), and export, import and clearing need the
    // container and the clearing; without them the page offers its settings and usage alone.
    ModelContainer *container = nullptr;
    HistoryClearing *clearing = nullptr;
    // What a change of the storage budget runs at once: the budget cleanup.
    std::function<void()> enforceStorageBudget;
    // The file dialogs and the progress of export and import; defaults: Qt's file dialogs and the
    // progress dialog, over the screen.
    StorageFilePanels *filePanels = nullptr;
    OperationProgress *operationProgress = nullptr;
};
