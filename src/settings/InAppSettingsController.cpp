/*
 * Stands between the settings pages and the services behind them: pages call in to change
 * something, and the controller writes a key or calls a service and reports back by signal. Apart
 * from the settings store and the clock, which gets a default, a service may be absent, and the
 * methods check for it before use. Search state, request and highlight belong together: a request
 * names the target, and the highlight shows it for a limited time while no search results cover
 * the page. Launch at login touches the system before the key, so the stored value follows what
 * really happened.
 */
#include "settings/InAppSettingsController.h"

#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/WebDavCloudDatabase.h"
#include "platform/desktop/DesktopSettingsOpener.h"
#include "platform/desktop/LoginItemService.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/MonotonicClock.h"
#include "shell/AccessibilityPermission.h"
#include "shell/CaptureNotificationStatus.h"
#include "shell/GlobalHotkeyManager.h"
#include "shell/UpdateService.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

// Empty text counts as blank too: "" and "  " give true, " a" gives false.
bool isBlank(const QString &text) {
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

InAppSettingsController::InAppSettingsController(InAppSettingsServices services,
                                                 std::function<void()> onBackToApp, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_onBackToApp(std::move(onBackToApp)) {
    // The store is required, and the connections below and settings() rely on it. Q_ASSERT is
    // compiled out of release builds, so the caller has to keep this rule.
    Q_ASSERT(m_services.settings);
    if (!m_services.clock)
        m_services.clock = &MonotonicClock::system();
    // The permission setup reads and refreshes the same two status objects.
    if (m_services.notificationStatus)
        connect(m_services.notificationStatus, &CaptureNotificationStatus::changed, this,
                &InAppSettingsController::notificationStatusChanged);

    // The cached update state is read again before settingChanged goes out, so a listener that
    // asks for it in response gets the new value.
    connect(m_services.settings, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == SettingsKeys::automaticallyChecksForUpdates)
            readAutomaticUpdateSetting();
        Q_EMIT settingChanged(key);
    });
    if (m_services.sync)
        connect(m_services.sync, &CloudSyncService::stateChanged, this,
                &InAppSettingsController::syncStateChanged);
    // Both signals feed the same summary, so they are merged into one; a listener reads
    // shortcutAccess or takenShortcutLine again to learn what changed.
    if (m_services.hotkeys) {
        connect(m_services.hotkeys, &GlobalHotkeyManager::interceptionAvailableChanged, this,
                &InAppSettingsController::shortcutAccessChanged);
        connect(m_services.hotkeys, &GlobalHotkeyManager::shortcutStatesChanged, this,
                &InAppSettingsController::shortcutAccessChanged);
    }
}

// Cancels the pending end of a highlight. The callback's own QPointer check covers the case where
// it runs after the controller is gone.
InAppSettingsController::~InAppSettingsController() {
    if (m_highlightEnd)
        m_highlightEnd->cancel();
}

// --- Screen, sidebar and search

bool InAppSettingsController::isShowingSearchResults() const {
    // Text of spaces only is not a search, so the normal page stays in view.
    return !isBlank(m_searchText);
}

// Gives positions in the full index, not in the filtered list, in the order searchIndexes returns
// them. Entries whose feature is absent are left out here, so both the results and the visible
// tabs leave them out.
QList<int> InAppSettingsController::searchResultIndexes() const {
    QList<int> available;
    for (int i : SettingsSearchEntry::searchIndexes(m_searchText)) {
        if (isEntryAvailable(i))
            available.append(i);
    }
    return available;
}

QList<SettingsSearchEntry> InAppSettingsController::searchResults() const {
    QList<SettingsSearchEntry> results;
    for (int i : searchResultIndexes())
        results.append(SettingsSearchEntry::index().at(i));
    return results;
}

// Decides whether an entry leads to something that exists in this setup. Entries outside the
// Storage and About cases below are available. The position must be valid for
// SettingsSearchEntry::index(), as at() does no recovery.
bool InAppSettingsController::isEntryAvailable(int indexPosition) const {
    const SettingsSearchEntry &entry = SettingsSearchEntry::index().at(indexPosition);
    // The Storage page reads and changes the history only when it has one to work on.
    if (entry.tab == QLatin1String("Storage") && entry.section == QLatin1String("Usage"))
        return m_services.container || m_services.context;
    // Usage needs either a container or a context, while Data needs both a container and the
    // clearing service.
    if (entry.tab == QLatin1String("Storage") && entry.section == QLatin1String("Data"))
        return m_services.container && m_services.clearing;
    if (entry.tab != QLatin1String("About") || entry.section != QLatin1String("Links"))
        return true;
    // aboutLinks leaves out links without an address, so their entries go too. The match is by
    // title, which must be spelled the same in the index and in aboutLinks.
    for (const AboutLink &link : aboutLinks()) {
        if (link.title == entry.title)
            return true;
    }
    return false;
}

// Outside a search this is the full list. During one, a tab stays only if it owns a result; the
// order is that of SettingsTabs::all, not of the hits, and no hits give an empty list.
QList<SettingsTab> InAppSettingsController::visibleTabs() const {
    if (!isShowingSearchResults())
        return SettingsTabs::all();
    // A set, because several results may belong to one tab.
    QSet<QString> owners;
    for (int i : searchResultIndexes())
        owners.insert(SettingsSearchEntry::index().at(i).tab);
    QList<SettingsTab> tabs;
    for (const SettingsTab &tab : SettingsTabs::all()) {
        if (owners.contains(tab.title))
            tabs.append(tab);
    }
    return tabs;
}

void InAppSettingsController::setSelectedTab(const QString &title) {
    if (m_selectedTab == title)
        return;
    m_selectedTab = title;
    Q_EMIT selectedTabChanged(title);
}

// Stores the text and then acts only if searching began or ended. Going from "da" to "dark" sends
// searchTextChanged and stops there; going from "" to "dark" also withdraws the highlight.
void InAppSettingsController::setSearchTextInternal(const QString &text) {
    if (m_searchText == text)
        return;
    // Has to be read before the text is replaced, as isShowingSearchResults works from
    // m_searchText.
    const bool wasSearching = isShowingSearchResults();
    m_searchText = text;
    Q_EMIT searchTextChanged(text);
    const bool searching = isShowingSearchResults();
    if (wasSearching == searching)
        return;
    // The target left the screen with its page; it reveals itself again when the page returns
    // while the request still stands.
    if (searching)
        withdrawReveal();
    else if (m_searchRequest)
        startReveal();
}

void InAppSettingsController::setSettingsSearchText(const QString &text) {
    setSearchTextInternal(text);
}

void InAppSettingsController::setSearchFieldFocused(bool focused) {
    m_searchFocused = focused;
}

// Choosing a tab ends the search and drops the request. Clearing the text may start the old
// highlight again while a request stands; the setRequest call after it takes that back.
void InAppSettingsController::selectTab(const QString &title) {
    setSelectedTab(title);
    setSearchTextInternal(QString());
    setRequest(std::nullopt);
}

// Leaves the search and points at one setting. The tab, the request and the new navigation id are
// all in place before navigationRequested goes out last, so a listener finds a consistent state.
void InAppSettingsController::openSearchResult(const SettingsSearchEntry &entry) {
    setSelectedTab(entry.tab);
    // The request is withdrawn first so that ending the search does not reveal the old target.
    m_searchRequest.reset();
    setSearchTextInternal(QString());
    m_searchFocused = false;
    Q_EMIT searchFieldFocusRequested(false);
    // The destination is the shared prefix followed by the entry's title, so targets are told
    // apart by title alone.
    m_searchDestination = targetIdPrefix + entry.title;
    setRequest(SettingsSearchRequest::make(entry.title));
    // A new id for each opening lets the same result, opened twice, count as two navigations.
    m_searchNavigationID = QUuid::createUuid();
    Q_EMIT navigationRequested(*m_searchDestination);
}

void InAppSettingsController::backToApp() {
    if (m_onBackToApp)
        m_onBackToApp();
}

// Replaces the request and starts or withdraws the highlight to match. A request set while results
// are showing waits, and setSearchTextInternal starts it once the search ends.
void InAppSettingsController::setRequest(std::optional<SettingsSearchRequest> request) {
    m_searchRequest = std::move(request);
    Q_EMIT searchRequestChanged();
    if (m_searchRequest && !isShowingSearchResults())
        startReveal();
    else
        withdrawReveal();
}

void InAppSettingsController::startReveal() {
    // Without this, the timer of an earlier highlight would end the new one too soon.
    if (m_highlightEnd)
        m_highlightEnd->cancel();
    // The highlight is a copy, so it can run out while the request itself stands and can be
    // revealed again later.
    m_highlight = m_searchRequest;
    Q_EMIT highlightChanged();
    // The clock belongs to someone else and may still hold the callback when this object is gone,
    // so the callback checks a guarded pointer.
    QPointer<InAppSettingsController> self(this);
    m_highlightEnd = m_services.clock->callAfter(revealDuration, [self] {
        if (!self)
            return;
        self->m_highlight.reset();
        Q_EMIT self->highlightChanged();
    });
}

// Ends the highlight early and stops its timer. With nothing highlighted it sends no signal, so it
// can be called freely.
void InAppSettingsController::withdrawReveal() {
    if (m_highlightEnd)
        m_highlightEnd->cancel();
    m_highlightEnd.reset();
    if (!m_highlight)
        return;
    m_highlight.reset();
    Q_EMIT highlightChanged();
}

// Brings the controller up to date when the settings are shown, and follows a request for a
// certain tab left in the store.
void InAppSettingsController::handleAppear() {
    readAutomaticUpdateSetting();
    UserDefaults &defaults = settings();
    if (const std::optional<QString> requested = defaults.value(SettingsKeys::selectedSettingsTab)) {
        // The request counts once. If the key stayed, each later opening would jump to that tab
        // again.
        defaults.remove(SettingsKeys::selectedSettingsTab);
        setSelectedTab(*requested);
    }
}

// Looks again at what may have changed while another program was in front: access, notifications,
// shortcuts and the login item. A startup line with a retry target is kept even if the login item
// is enabled, since that attempt failed and can still be repeated.
void InAppSettingsController::handleAppDidBecomeActive() {
    if (m_services.accessibility)
        m_services.accessibility->refresh();
    // Notification access matters for reviewing copies before they are saved, so it is looked up
    // only with automatic saving off.
    if (!autoSaveClipboard())
        refreshCaptureNotificationStatus();
    // A combination another program let go of meanwhile is taken now; those that work stay.
    if (m_services.hotkeys)
        m_services.hotkeys->retry();
    // The login item was allowed meanwhile: the line about it has done its job.
    if (m_services.loginItem && m_services.loginItem->status() == LoginItemStatus::enabled &&
        !m_startupRetryTarget)
        setStartupFeedback(std::nullopt, std::nullopt);
    // The entry may have been made, turned off or removed meanwhile, in the desktop's settings.
    Q_EMIT launchAtLoginStateChanged();
}

// --- General

QString InAppSettingsController::appearanceMode() const {
    return settings().value(SettingsKeys::appearanceMode);
}

void InAppSettingsController::selectAppearanceMode(AppAppearanceMode mode) {
    // The application's appearance follows the key by itself, at once.
    settings().set(SettingsKeys::appearanceMode, rawValue(mode));
}

// What the user asked for, as stored. launchAtLoginIsOn tells what is in effect, and the two can
// differ.
bool InAppSettingsController::launchAtLogin() const {
    return settings().value(SettingsKeys::launchAtLogin);
}

// Asks the login item itself. The stored setting stands in only where there is no login item
// service, and a copy that may not register counts as off whatever the entry says.
bool InAppSettingsController::launchAtLoginIsOn() const {
    if (!m_services.loginItem)
        return launchAtLogin();
    // An unset callback places no restriction.
    if (m_services.mayRegisterLoginItem && !m_services.mayRegisterLoginItem())
        return false;
    return m_services.loginItem->status() == LoginItemStatus::enabled;
}

// The argument is the state that was tried: true gives "Couldn't enable Launch at Login", false
// "Couldn't disable".
QString InAppSettingsController::launchAtLoginFailureMessage(bool enabled) {
    return QStringLiteral("Couldn't %1 Launch at Login. Your previous setting was kept. Check that Kestrova "
                          "is installed (cmake --install) and that the autostart folder "
                          "~/.config/autostart can be written, then try again.")
        .arg(enabled ? QStringLiteral("enable") : QStringLiteral("disable"));
}

// Changes the login item first and writes the key only on success, so a failure leaves the old
// setting. Every outcome ends with launchAtLoginStateChanged, which makes the switch show the real
// state. Without a login item service nothing can be done, and the call is reported as a failure.
void InAppSettingsController::setLaunchAtLogin(bool enabled) {
    bool done = false;
    if (m_services.loginItem) {
        // A copy that is not installed (a build tree) never registers itself: the entry would
        // start a program that may be gone tomorrow.
        const bool mayRegister =
            !enabled || !m_services.mayRegisterLoginItem || m_services.mayRegisterLoginItem();
        // Turning off is allowed for a copy that is not installed as well. If registering is
        // refused, the text stays empty and nothing is logged, but the user still gets the failure
        // line.
        QString error;
        if (mayRegister)
            done = enabled ? m_services.loginItem->registerItem(&error)
                           : m_services.loginItem->unregisterItem(&error);
        if (!done && !error.isEmpty())
            qWarning().noquote() << QStringLiteral("Could not change launch at login: %1").arg(error);
    }
    if (!done) {
        // The value that failed becomes the retry target, so retryLaunchAtLogin repeats the same
        // request and not its opposite.
        setStartupFeedback(SettingsFeedback::failure(launchAtLoginFailureMessage(enabled)), enabled);
        // The switch goes back to what is true.
        Q_EMIT launchAtLoginStateChanged();
        return;
    }
    settings().set(SettingsKeys::launchAtLogin, enabled);
    setStartupFeedback(std::nullopt, std::nullopt);
    Q_EMIT launchAtLoginStateChanged();
}

// The target is passed as a plain bool, so it does not matter that setLaunchAtLogin replaces or
// clears the member on the way.
void InAppSettingsController::retryLaunchAtLogin() {
    if (m_startupRetryTarget)
        setLaunchAtLogin(*m_startupRetryTarget);
}

// Sets the result line and its retry target together and tells listeners once, and only if
// something on screen changes.
void InAppSettingsController::setStartupFeedback(std::optional<SettingsFeedback> feedback,
                                                 std::optional<bool> retryTarget) {
    // The folder's line belongs to the button, which shows only with a result line.
    const bool folderLineGoes = !feedback && m_autostartFolderFeedback;
    // The third condition matters when no result is set and none was before: the first two
    // comparisons are equal, yet a folder line left from earlier still has to go and be announced.
    if (m_startupFeedback == feedback && m_startupRetryTarget == retryTarget && !folderLineGoes)
        return;
    m_startupFeedback = std::move(feedback);
    m_startupRetryTarget = retryTarget;
    if (folderLineGoes)
        m_autostartFolderFeedback.reset();
    Q_EMIT startupFeedbackChanged();
}

QString InAppSettingsController::autostartFolderFailureMessage(const QString &folder) {
    return QStringLiteral("Couldn't open the autostart folder. Open it in your file manager: %1")
        .arg(QDir::toNativeSeparators(folder));
}

// Opens the folder, creating it first if needed, and leaves a line with the path if that fails.
// Without a folder or a way to open one it does nothing.
void InAppSettingsController::openAutostartFolder() {
    const QString folder = m_services.autostartFolder;
    if (folder.isEmpty() || !m_services.openUrl)
        return;
    // The file manager cannot show a folder that is not there yet. Made as the desktop would make
    // it, private to the user; a folder already there is left as it is.
    const QFileInfo info(folder);
    if (!info.exists()) {
        // Missing parent folders are made with the default permissions; only the last folder gets
        // the owner-only ones.
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Without a program to open folders only the log would tell: the path goes on screen instead.
    std::optional<SettingsFeedback> result;
    // On success the result stays empty, which also removes the line of an earlier failure.
    if (!m_services.openUrl(QUrl::fromLocalFile(folder)))
        result = SettingsFeedback::failure(autostartFolderFailureMessage(folder));
    if (result == m_autostartFolderFeedback)
        return;
    m_autostartFolderFeedback = std::move(result);
    Q_EMIT startupFeedbackChanged();
}

// No update service counts as not configured. Callers depend on this: a true result means
// m_services.updates may be dereferenced.
bool InAppSettingsController::updatesConfigured() const {
    return m_services.updates && m_services.updates->updatesConfigured();
}

// Keeps a copy of the updater's state so that the signal goes out only on a real change. The
// updater is not asked when updates are not configured, and the state is then off.
void InAppSettingsController::readAutomaticUpdateSetting() {
    const bool on = updatesConfigured() && m_services.updates->updater().automaticallyChecksForUpdates();
    if (on == m_automaticallyChecksForUpdates)
        return;
    m_automaticallyChecksForUpdates = on;
    Q_EMIT automaticallyChecksForUpdatesChanged(on);
}

void InAppSettingsController::setAutomaticallyChecksForUpdates(bool on) {
    // An unconfigured build has no updater to tell; its switch is disabled anyway.
    if (!updatesConfigured())
        return;
    // Through the updater, which starts or stops its periodic checks at once.
    m_services.updates->updater().setAutomaticallyChecksForUpdates(on);
    // Reads back what the updater now says instead of assuming the request took hold. If the
    // settings signal already brought the copy up to date, this finds no difference and sends
    // nothing.
    readAutomaticUpdateSetting();
}

// --- Clipboard

bool InAppSettingsController::autoSaveClipboard() const {
    return settings().value(SettingsKeys::autoSaveClipboard);
}

void InAppSettingsController::setAutoSaveClipboard(bool on) {
    settings().set(SettingsKeys::autoSaveClipboard, on);
}

bool InAppSettingsController::canOpenNotificationSettings() const {
    return m_services.desktopSettings &&
           m_services.desktopSettings->canOpen(DesktopSettingsOpener::Page::notifications);
}

// Works from its arguments alone, so each state can be produced without a running service. The
// overload without arguments fills them in from the real ones.
InAppSettingsController::NotificationStatusBlock
InAppSettingsController::notificationStatusBlock(CaptureNotificationDelivery delivery, bool isRequesting,
                                                 const std::optional<QString> &error,
                                                 bool canOpenNotificationSettings) {
    NotificationStatusBlock block;
    switch (delivery) {
    case CaptureNotificationDelivery::checking:
        block.statusText = QString::fromUtf8("Checking notification settings\u2026");
        break;
    case CaptureNotificationDelivery::notRequested:
        block.statusText = QStringLiteral("Enable notifications to review copies before saving. Automatic "
                                          "saving works without notification access.");
        break;
    case CaptureNotificationDelivery::permissionRequired:
        block.statusText = QStringLiteral(
            "Allow Kestrova notifications in your desktop's notification settings, and make sure a "
            "notification service is running. Copies are saved only after you choose Save to Kestrova.");
        break;
    case CaptureNotificationDelivery::bannersDisabled:
        block.statusText = QStringLiteral(
            "Notifications can reach your desktop without showing the Save to Kestrova button. Choose "
            "pop-ups with buttons for Kestrova in your desktop's notification settings.");
        break;
    case CaptureNotificationDelivery::ready:
        block.statusText = QStringLiteral(
            "Choose Save to Kestrova in each notification. If notifications don't appear, check Do Not "
            "Disturb; your desktop can silence them even when notifications are allowed.");
        break;
    }
    block.errorText = error;
    // Only the state that was not asked yet leads to a request; in the others the button opens the
    // desktop's settings. notificationStatusAction makes the same distinction and has to stay in
    // step with the title.
    const bool asks = delivery == CaptureNotificationDelivery::notRequested;
    block.buttonTitle =
        asks ? QStringLiteral("Enable Notifications") : QStringLiteral("Open Notification Settings");
    // Where the desktop has no notification settings to open, there is nothing to offer.
    block.buttonVisible = asks || canOpenNotificationSettings;
    // While checking, the button may be visible but cannot be pressed. With notRequested and a
    // request running it is visible and disabled as well, which keeps a second request from being
    // sent.
    block.buttonEnabled = !isRequesting && delivery != CaptureNotificationDelivery::checking;
    return block;
}

// With no status object the block shows permissionRequired, whose text also tells the user to make
// sure a notification service is running.
InAppSettingsController::NotificationStatusBlock InAppSettingsController::notificationStatusBlock() const {
    const CaptureNotificationStatus *status = m_services.notificationStatus;
    if (!status) // no notification service
        return notificationStatusBlock(CaptureNotificationDelivery::permissionRequired, false, std::nullopt,
                                       canOpenNotificationSettings());
    return notificationStatusBlock(status->delivery(), status->isRequesting(), status->errorMessage(),
                                   canOpenNotificationSettings());
}

// Does what the button's title promises: asks for access if that was not done yet, otherwise opens
// the settings page where there is one.
void InAppSettingsController::notificationStatusAction() {
    CaptureNotificationStatus *status = m_services.notificationStatus;
    if (status && status->delivery() == CaptureNotificationDelivery::notRequested) {
        status->requestAccess();
        return;
    }
    // A fixed program of the running desktop; whether it started is not looked at.
    if (canOpenNotificationSettings())
        m_services.desktopSettings->open(DesktopSettingsOpener::Page::notifications);
}

void InAppSettingsController::refreshCaptureNotificationStatus() {
    if (m_services.notificationStatus)
        m_services.notificationStatus->refresh();
}

// --- Fast Paste

void InAppSettingsController::selectCenterOfScreen() {
    // The text must equal the label of the page's card, which compares the stored value with its
    // own text to show itself selected.
    settings().set(SettingsKeys::hudPosition, QStringLiteral("Center of Screen"));
}

void InAppSettingsController::selectMousePointer() {
    settings().set(SettingsKeys::hudPosition, QStringLiteral("Mouse Pointer"));
}

// --- Shortcuts

bool InAppSettingsController::hasShortcutConflict(const QString &quickPaste, const QString &mainWindow) {
    // Two shortcuts that are both "disabled" are equal but do not clash. Testing one side is
    // enough, as the second condition requires the other to be the same.
    return quickPaste != QLatin1String("disabled") && quickPaste == mainWindow;
}

bool InAppSettingsController::hasShortcutConflict() const {
    // The stored texts as they are: a value outside a picker's list takes part all the same.
    const auto stored = [this](const SettingKey<QString> &key) {
        // A key that was not set takes part with its default, so a default can conflict with a
        // chosen shortcut.
        return settings().string(key).value_or(key.fallback());
    };
    return hasShortcutConflict(stored(SettingsKeys::quickPasteShortcut),
                               stored(SettingsKeys::mainWindowShortcut));
}

void InAppSettingsController::restoreDefaultShortcuts() {
    // The shortcut manager grabs again on each real change.
    settings().set(SettingsKeys::quickPasteShortcut, SettingsKeys::quickPasteShortcut.fallback());
    settings().set(SettingsKeys::mainWindowShortcut, SettingsKeys::mainWindowShortcut.fallback());
}

bool InAppSettingsController::shortcutsAvailableEverywhere() const {
    return m_services.hotkeys && m_services.hotkeys->interceptionAvailable();
}

// Without a shortcut manager the list of states stays empty and access is reported as not
// available everywhere.
ShortcutAccessSummary InAppSettingsController::shortcutAccess() const {
    QList<GlobalHotkeyManager::ShortcutState> states;
    if (m_services.hotkeys)
        states = {m_services.hotkeys->quickPasteState(), m_services.hotkeys->mainWindowState()};
    return ShortcutAccessSummary::of(shortcutsAvailableEverywhere(), states);
}

// Gives a line only for a shortcut in the taken state; other states, and a missing manager, give
// no value.
std::optional<QString>
InAppSettingsController::takenShortcutLine(GlobalHotkeyManager::Shortcut shortcut) const {
    if (!m_services.hotkeys ||
        m_services.hotkeys->state(shortcut) != GlobalHotkeyManager::ShortcutState::taken)
        return std::nullopt;
    return QStringLiteral("%1 is used by another application. Choose another shortcut.")
        .arg(HotkeyPresets::title(m_services.hotkeys->preset(shortcut)));
}

// Does on request what handleAppDidBecomeActive does for access and shortcuts when the program
// comes to the front.
void InAppSettingsController::retryShortcutAccess() {
    if (m_services.accessibility)
        m_services.accessibility->refresh();
    if (m_services.hotkeys)
        m_services.hotkeys->retry();
}

// --- Sync

bool InAppSettingsController::syncEnabled() const {
    return settings().value(SettingsKeys::syncEnabled);
}

void InAppSettingsController::setSyncEnabled(bool on) {
    // Only the key: the sync service follows it (a pass at once when switched on, a stop when
    // off), so calling it here as well would queue a second pass behind the first.
    settings().set(SettingsKeys::syncEnabled, on);
}

void InAppSettingsController::requestSyncNow() {
    if (!m_services.sync)
        return;
    // The controller's own context comes first, then the one the sync service is attached to. With
    // neither there is nothing to sync and the call ends quietly.
    ModelContext *context = m_services.context ? m_services.context : m_services.sync->attachedContext();
    if (context)
        m_services.sync->syncNow(context);
}

CloudSyncService::SyncState InAppSettingsController::syncState() const {
    return m_services.sync ? m_services.sync->state() : CloudSyncService::SyncState::idle();
}

// Needs a service, sync switched on and no pass running, so the button is off during a pass.
bool InAppSettingsController::isSyncNowEnabled() const {
    return m_services.sync && syncEnabled() &&
           syncState().kind() != CloudSyncService::SyncState::Kind::syncing;
}

// Names the place sync uses: a configured WebDAV server comes first, shown through shownAddress
// with the user, and otherwise the folder, with the home part shortened to a tilde.
QString InAppSettingsController::syncLocation() const {
    const UserDefaults &defaults = settings();
    if (platform::WebDavCloudDatabase::isConfigured(defaults))
        return QStringLiteral("%1, user %2")
            .arg(platform::WebDavCloudDatabase::shownAddress(defaults.value(SettingsKeys::syncServerURL)),
                 defaults.value(SettingsKeys::syncServerUser));
    // Both paths are cleaned first, because a trailing slash or a ".." part would defeat the
    // comparison.
    const QString folder = QDir::cleanPath(platform::FolderCloudDatabase::rootPath(defaults));
    const QString home = QDir::cleanPath(QDir::homePath());
    // The slash keeps a neighboring folder from matching. With home "/home/u", "/home/u/Sync"
    // becomes "~/Sync", "/home/u" becomes "~", and "/home/u2/Sync" stays whole.
    if (folder == home || folder.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + folder.mid(home.size());
    return folder;
}

// --- Privacy

QStringList InAppSettingsController::ignoredApps() const {
    return settings().value(SettingsKeys::ignoredApps);
}

void InAppSettingsController::addIgnoredApp(QWidget *dialogParent) {
    if (!m_services.chooseApplication)
        return;
    // No value means no application was chosen, and the list is left alone.
    if (const std::optional<QString> name = m_services.chooseApplication(dialogParent))
        addIgnoredAppNamed(*name);
}

// Ignores an empty name and one already listed. The comparison respects letter case, so "Mail" and
// "mail" can both be in the list.
void InAppSettingsController::addIgnoredAppNamed(const QString &name) {
    if (name.isEmpty())
        return;
    QStringList apps = ignoredApps();
    if (apps.contains(name))
        return;
    // Added at the end and then sorted into place; by code units "Zebra" comes before "apple".
    apps.append(name);
    // Plain code-unit order, letter case included: no locale decides where a name goes.
    std::sort(apps.begin(), apps.end());
    settings().set(SettingsKeys::ignoredApps, apps);
}

// Removes every occurrence of the name. A name that is not listed leaves the list as it was.
void InAppSettingsController::removeIgnoredApp(const QString &name) {
    QStringList apps = ignoredApps();
    apps.removeAll(name);
    settings().set(SettingsKeys::ignoredApps, apps);
}

// --- About

QString InAppSettingsController::versionText() const {
    return m_services.version.isEmpty() ? QStringLiteral("Unknown") : m_services.version;
}

// Lists the links that have an address, in display order. Search availability is decided from
// these rows too, so an address left blank removes both the row and its search entry.
QList<InAppSettingsController::AboutLink> InAppSettingsController::aboutLinks() const {
    const SettingsAboutLinks &links = m_services.links;
    QList<AboutLink> rows;
    const auto add = [&rows](const QString &title, const QString &address) {
        if (!address.trimmed().isEmpty())
            rows.append({title, address.trimmed()});
    };
    add(QStringLiteral("Website"), links.website);
    // A blank address is passed on as empty text. With the prefix put in front regardless,
    // "mailto:" alone would count as an address and produce a row that leads nowhere.
    add(QStringLiteral("Support"), links.supportEmail.trimmed().isEmpty()
                                       ? QString()
                                       : QStringLiteral("mailto:") + links.supportEmail.trimmed());
    add(QStringLiteral("Give Feedback"), links.feedbackBoard);
    add(QStringLiteral("Privacy Policy"), links.privacyPolicy);
    return rows;
}

bool InAppSettingsController::isOpenableLink(const QUrl &url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void InAppSettingsController::openLink(const QString &address) {
    // Strict parsing makes a malformed address invalid instead of repairing it, and isOpenableLink
    // then turns it down.
    const QUrl url(address, QUrl::StrictMode);
    if (!isOpenableLink(url) || !m_services.openUrl)
        return;
    m_services.openUrl(url);
}

void InAppSettingsController::checkForUpdates() {
    // The service says so itself when this build cannot check.
    if (m_services.updates)
        m_services.updates->checkForUpdates();
}
