#pragma once

#include "settings/InAppSettingsServices.h"
#include "settings/SettingsFeedback.h"
#include "settings/SettingsSearchEntry.h"
#include "settings/SettingsSearchRequest.h"
#include "settings/SettingsTab.h"
#include "settings/ShortcutAccessSummary.h"
#include "shell/AppAppearanceMode.h"
#include "shell/CaptureNotificationDelivery.h"
#include "shell/GlobalHotkeyManager.h"
#include "sync/CloudSyncService.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DelayedCall;

// The settings screen's state and every one of its actions, apart from any window: which tab is
// shown, the search and the setting it reveals, the result lines of page actions, and what each
// page decides from the settings and the services. The pages only lay out and bind to it.
//
// Settings are read through the key table every time and never kept here, so a change made
// elsewhere (the tray's Pause, an edit of the file) shows at once through settingChanged(). The
// services that already follow their keys (appearance, shortcuts, sync) are left to act on a
// change by themselves: an action here only writes the key.
class InAppSettingsController : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds revealDuration{1500};
    static inline const QString targetIdPrefix = QStringLiteral("settings-target-");

    // What the Clipboard page's notification block shows.
    struct NotificationStatusBlock {
        QString statusText;
        std::optional<QString> errorText;
        QString buttonTitle;
        bool buttonVisible = true;
        bool buttonEnabled = true;
        bool operator==(const NotificationStatusBlock &) const = default;
    };

    // One link row of the About page.
    struct AboutLink {
        QString title;
        QString address;
        bool operator==(const AboutLink &) const = default;
    };

    InAppSettingsController(InAppSettingsServices services, std::function<void()> onBackToApp,
                            QObject *parent = nullptr);
    ~InAppSettingsController() override;

    const InAppSettingsServices &services() const { return m_services; }
    UserDefaults &settings() const { return *m_services.settings; }

    // --- Screen, sidebar and search
    QString selectedTab() const { return m_selectedTab; }
    // The page the page host shows for the selection: General for a title that names no tab.
    QString shownPageTitle() const { return SettingsTabs::pageTitle(m_selectedTab); }
    QString settingsSearchText() const { return m_searchText; }
    // The search text holds more than white space: the results page shows in the page's place.
    bool isShowingSearchResults() const;
    QList<SettingsSearchEntry> searchResults() const;
    QList<int> searchResultIndexes() const;
    // All eight tabs, or while searching those that own results, in sidebar order.
    QList<SettingsTab> visibleTabs() const;
    bool isSearchFieldFocused() const { return m_searchFocused; }
    std::optional<QString> searchDestination() const { return m_searchDestination; }
    std::optional<SettingsSearchRequest> searchRequest() const { return m_searchRequest; }
    QUuid searchNavigationID() const { return m_searchNavigationID; }
    // The request whose target is outlined now; none once the outline's time is up.
    std::optional<SettingsSearchRequest> highlightedRequest() const { return m_highlight; }
    // Whether a search entry's setting is on the screen at all: an About link without an address
    // is not, so searching leaves it out.
    bool isEntryAvailable(int indexPosition) const;

    void setSettingsSearchText(const QString &text);
    void setSearchFieldFocused(bool focused);
    void selectTab(const QString &title);
    void openSearchResult(const SettingsSearchEntry &entry);
    void backToApp();

    // The screen came on: the updater's setting is read, and a one-shot tab request is honoured
    // and removed.
    void handleAppear();
    // The application became active again: system state is read anew.
    void handleAppDidBecomeActive();

    // --- General
    QString appearanceMode() const;
    void selectAppearanceMode(AppAppearanceMode mode);
    bool launchAtLogin() const;
    // What the Launch at Login switch shows: whether Kestrova starts at login as things stand. A
    // copy that may not register itself (a build tree) does not, whatever the setting says; an
    // installed one does when its autostart entry is there and not turned off.
    bool launchAtLoginIsOn() const;
    // Registers or removes the login item and writes the setting only once that worked.
    void setLaunchAtLogin(bool enabled);
    void retryLaunchAtLogin();
    std::optional<SettingsFeedback> startupFeedback() const { return m_startupFeedback; }
    std::optional<bool> startupRetryTarget() const { return m_startupRetryTarget; }
    // Shows the autostart folder in the file manager (made first when missing); where nothing could
    // show it, the line under the button says so and where the folder is.
    void openAutostartFolder();
    std::optional<SettingsFeedback> autostartFolderFeedback() const { return m_autostartFolderFeedback; }
    static QString launchAtLoginFailureMessage(bool enabled);
    static QString autostartFolderFailureMessage(const QString &folder);
    bool updatesConfigured() const;
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    void setAutomaticallyChecksForUpdates(bool on);

    // --- Clipboard
    bool autoSaveClipboard() const;
    void setAutoSaveClipboard(bool on);
    NotificationStatusBlock notificationStatusBlock() const;
    static NotificationStatusBlock notificationStatusBlock(CaptureNotificationDelivery delivery,
                                                           bool isRequesting,
                                                           const std::optional<QString> &error,
                                                           bool canOpenNotificationSettings);
    void notificationStatusAction();
    // The status block came on screen (the page opened on "Ask Before Saving", or it was chosen).
    void refreshCaptureNotificationStatus();
    bool canOpenNotificationSettings() const;

    // --- Fast Paste
    void selectCenterOfScreen();
    void selectMousePointer();

    // --- Shortcuts
    bool hasShortcutConflict() const;
    static bool hasShortcutConflict(const QString &quickPaste, const QString &mainWindow);
    void restoreDefaultShortcuts();
    bool shortcutsAvailableEverywhere() const;
    // What the Shortcut Access section says, in agreement with the shortcuts' own states.
    ShortcutAccessSummary shortcutAccess() const;
    // Under a shortcut's picker while another program holds its combination:
    // "<title> is used by another application. Choose another shortcut."
    std::optional<QString> takenShortcutLine(GlobalHotkeyManager::Shortcut shortcut) const;
    // Tests the session again and tries the shortcuts another program held.
    void retryShortcutAccess();

    // --- Sync
    bool syncEnabled() const;
    // Writes the switch's setting; the sync service, which follows it, runs a pass or stops.
    void setSyncEnabled(bool on);
    void requestSyncNow();
    CloudSyncService::SyncState syncState() const;
    bool isSyncNowEnabled() const;
    // Where the history goes: the sync folder, or the WebDAV server with its user (the address
    // shown without anything in it that may be secret).
    QString syncLocation() const;

    // --- Privacy
    QStringList ignoredApps() const;
    // Asks for an application and adds its name.
    void addIgnoredApp(QWidget *dialogParent = nullptr);
    void addIgnoredAppNamed(const QString &name);
    void removeIgnoredApp(const QString &name);

    // --- About
    QString versionText() const;
    QList<AboutLink> aboutLinks() const;
    // Opens http, https and mailto addresses only; anything else does nothing.
    void openLink(const QString &address);
    static bool isOpenableLink(const QUrl &url);
    void checkForUpdates();

Q_SIGNALS:
    void selectedTabChanged(const QString &title);
    void searchTextChanged(const QString &text);
    void searchFieldFocusRequested(bool focused);
    // Opening a result: after the page has laid out, scroll the target with this scroll id to the
    // centre.
    void navigationRequested(const QString &destination);
    void searchRequestChanged();
    void highlightChanged();
    // A settings key now reads differently.
    void settingChanged(const QString &key);
    // The Startup section's lines changed: its result line or the autostart folder's.
    void startupFeedbackChanged();
    // launchAtLoginIsOn() may read differently: after a change asked for, or the application
    // became active again.
    void launchAtLoginStateChanged();
    void automaticallyChecksForUpdatesChanged(bool on);
    void notificationStatusChanged();
    void syncStateChanged();
    // Whether the shortcuts work everywhere, or one of them is taken, changed.
    void shortcutAccessChanged();

private:
    void setSelectedTab(const QString &title);
    void setSearchTextInternal(const QString &text);
    void setRequest(std::optional<SettingsSearchRequest> request);
    void startReveal();
    void withdrawReveal();
    void setStartupFeedback(std::optional<SettingsFeedback> feedback, std::optional<bool> retryTarget);
    void readAutomaticUpdateSetting();

    InAppSettingsServices m_services;
    std::function<void()> m_onBackToApp;

    QString m_selectedTab = SettingsTab::generalTitle();
    QString m_searchText;
    bool m_searchFocused = false;
    std::optional<QString> m_searchDestination;
    std::optional<SettingsSearchRequest> m_searchRequest;
    QUuid m_searchNavigationID = QUuid::createUuid();
    std::optional<SettingsSearchRequest> m_highlight;
    std::shared_ptr<DelayedCall> m_highlightEnd;

    std::optional<SettingsFeedback> m_startupFeedback;
    std::optional<bool> m_startupRetryTarget;
    std::optional<SettingsFeedback> m_autostartFolderFeedback;
    bool m_automaticallyChecksForUpdates = false;
};
