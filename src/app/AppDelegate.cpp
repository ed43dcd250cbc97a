/*
 * Carries out the steps of the launch and of the shutdown, and joins the services to the windows.
 * applicationDidFinishLaunching() hands this object to LaunchSequence::run. The shell windows are
 * made when first asked for and get their services as bundles of pointers and callbacks, which
 * refer to what AppServices holds and own none of it; AppServices therefore has to outlive them.
 * Callbacks that lead back here hold a QPointer and do nothing once the delegate is gone. The
 * search for an older history runs beside the launch and reports through a callback.
 */
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/ApplicationAppearance.h"
#include "app/DashboardWindowActions.h"
#include "app/HUDPanel.h"
#include "app/KestrovaApp.h"
#include "app/LaunchAtLoginSetup.h"
#include "app/PermissionSetupScreen.h"
#include "app/ShellCommands.h"
#include "app/ShellWindows.h"
#include "app/StatusItemController.h"
#include "app/WindowPresentation.h"
#include "capture/ClipboardCaptureService.h"
#include "capture/ClipboardPollingMonitor.h"
#include "capture/NotificationDelegate.h"
#include "capture/OCRManager.h"
#include "capture/PasteboardWriter.h"
#include "capture/SocialPreviewService.h"
#include "model/AutomaticCleanup.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/LegacyHistoryImport.h"
#include "model/LegacyHistoryLocations.h"
#include "model/RetentionManager.h"
#include "model/StorageBudgetManager.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/desktop/DesktopSettingsOpener.h"
#include "platform/desktop/InstallLocation.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreWriter.h"
#include "platform/system/BuildConfig.h"
#include "platform/system/MonotonicClock.h"
#include "platform/workspace/Workspace.h"
#include "settings/InAppSettingsView.h"
#include "settings/StoragePageController.h"
#include "shell/GlobalHotkeyManager.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "shell/UpdateService.h"
#include "sidebar/AppIconCache.h"
#include "sync/CloudSyncPass.h"
#include "sync/CloudSyncService.h"
#include "ui/ThemeEnvironment.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

// The threshold is warnings, so the informational lines of this category appear only when a
// logging rule turns them on.
Q_LOGGING_CATEGORY(lcLaunch, "kestrova.launch", QtWarningMsg)

AppDelegate::AppDelegate(AppServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_settings(services.settings()) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    if (m_launched)
        return;
    // Set before the sequence runs, so that a call arriving while it is still going returns as
    // well.
    m_launched = true;
    LaunchSequence::run(*this, &m_services.context(), m_settings, this);
    tellOfDamagedSettings();
}

void AppDelegate::applyStoredAppearance() {
    ApplicationAppearance(m_services.theme()).followStored(m_settings, this);
}

void AppDelegate::configureNotificationDelegate() {
    m_services.notificationDelegate().configure();
}

// Each way out of the search calls `settled` once: at once when there is nothing to search, else
// from the first of the import's signals that settles it. What the launch holds back for the
// answer would wait for good if a new path left the call out.
void AppDelegate::offerLegacyHistoryRestore(std::function<void()> settled) {
    ModelContext *context = &m_services.context();
    const KestrovaApp::Environment environment = KestrovaApp::currentEnvironment(m_settings);
    if (environment.identifier.isEmpty())
        return settled();
    const QStringList legacyStores = LegacyHistoryLocations::candidates(
        environment.applicationSupport, environment.home, environment.identifier);
    const QString currentStore = KestrovaApp::storePath(environment.applicationSupport);
    if (!LegacyHistoryImport::worthSearching(legacyStores, currentStore))
        return settled(); // nothing to look at: the launch goes on as if searched

    // The legacy files are read on the import's own thread: the launch goes on meanwhile, and
    // the example cards and the launch's cleanup wait until it is known whether anything was found.
    auto once = std::make_shared<std::function<void()>>(std::move(settled));
    // The function is taken out of its holder before it is called, so a second settle() finds it
    // empty and does nothing. A failure that follows a find is such a case: both handlers settle,
    // and the launch goes on once.
    auto settle = [once] {
        if (auto done = std::exchange(*once, {}))
            done();
    };
    // The signals are connected before search() is called at the end, so that no answer is missed.
    // The import is a child of the delegate and goes with it if it is still running then.
    m_legacyImport = new LegacyHistoryImport(currentStore, legacyStores, *context, {}, this);
    LegacyHistoryImport *import = m_legacyImport;
    connect(import, &LegacyHistoryImport::nothingFound, this, [this, settle] {
        settle();
        // The import is the sender of the signal being handled, so its deletion is left to the
        // event loop. The pointer is cleared at once, and nothing here reaches the import in
        // between.
        m_legacyImport->deleteLater();
        m_legacyImport = nullptr;
    });
    connect(import, &LegacyHistoryImport::failed, this, [this, settle](const QString &description) {
        // Nothing is cleaned up from a history the user may still want back.
        setAutomaticCleanupEnabled(false);
        settle();
        showLegacyRestoreFailure(description);
        m_legacyImport->deleteLater();
        m_legacyImport = nullptr;
    });
    // There is no settle() here: restore() is called from the question alone, and the handler that
    // asks it has settled already.
    connect(import, &LegacyHistoryImport::restored, this, [this] {
        m_legacyImport->deleteLater();
        m_legacyImport = nullptr;
    });
    connect(import, &LegacyHistoryImport::found, this, [this, settle](qint64 items, qint64 collections) {
        // Cleanup is turned off before settle() lets the launch go on, as the launch's own cleanup
        // is among the things waiting for it. In the other order that cleanup could run on the
        // history before the pause took effect.
        setAutomaticCleanupEnabled(false);
        // The launch does not wait for the user's answer, only for the news that there is
        // something to ask about.
        settle();
        auto *question =
            new QMessageBox(QMessageBox::Question, QStringLiteral("Previous clipboard history found"),
                            QStringLiteral("Previous clipboard history found"));
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setTextFormat(Qt::PlainText);
        question->setInformativeText(
            QStringLiteral("Found %1 additional items and %2 collections from a previous installation. "
                           "Restore them without replacing your current history or settings? A backup "
                           "will be kept.")
                .arg(items)
                .arg(collections));
        QPushButton *restore =
            question->addButton(QStringLiteral("Restore History"), QMessageBox::AcceptRole);
        question->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        question->setDefaultButton(restore);
        // The question can stay open for long, and the import may be deleted meanwhile. The
        // guarded pointer turns the answer into nothing then.
        const QPointer<LegacyHistoryImport> target(m_legacyImport);
        connect(question, &QMessageBox::finished, this, [this, question, restore, target] {
            if (!target)
                return;
            if (question->clickedButton() == restore) {
                // The import is kept, since the restore is only beginning; the handlers of
                // restored and failed delete it when it ends.
                target->restore(); // the history arrives batch by batch while Kestrova runs
                return;
            }
            // Whatever closes the question other than the restore button counts as declining, the
            // Escape key included.
            target->decline();
            m_legacyImport->deleteLater();
            m_legacyImport = nullptr;
        });
        // open() returns at once and the answer comes through finished(), so the launch is not
        // held up by a nested event loop.
        question->open();
        // A question at launch must not open behind what the user is working in.
        QTimer::singleShot(0, question, [question] { WindowPresentation::present(question); });
    });
    import->search();
}

// Tells the user what the failure means for them. The technical description is left out of the
// alert and goes to the log when the alert is closed.
void AppDelegate::showLegacyRestoreFailure(const QString &description) {
    auto *alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Previous history could not be restored"),
                        QStringLiteral("Previous history could not be restored"), QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral("Your current history and settings have not been replaced. "
                                             "Automatic cleanup is paused for this session. Restart "
                                             "Kestrova to try again."));
    QObject::connect(alert, &QMessageBox::finished, alert, [description] {
        qWarning().noquote() << QStringLiteral("Legacy history recovery failed: %1").arg(description);
    });
    alert->open();
    // The alert is the timer's context too, so if it is closed and deleted before the next turn of
    // the event loop, the call is dropped.
    QTimer::singleShot(0, alert, [alert] { WindowPresentation::present(alert); });
}

void AppDelegate::seedFirstRunExampleCards() {
    ModelContext &context = m_services.context();
    SocialPreviewService &previews = m_services.linkPreviews();
    LaunchSequence::seedFirstRunExampleCards(
        &context, m_settings, QDateTime::currentDateTime(),
        [&previews, &context](const ItemPtr &link) { previews.enqueue(link, context); });
}

// The location check is passed as a function holding its own copy of the path, and runs when the
// setup asks for it.
void AppDelegate::configureLaunchAtLogin() {
    const QString executable = QCoreApplication::applicationFilePath();
    LaunchAtLoginSetup(m_settings, m_services.loginItem(), [executable] {
        return InstallLocation::runsFromInstalledLocation(executable);
    }).configure();
}

void AppDelegate::createUpdateService() {
    // The updater and its background check start now when this build has a feed.
    if (m_services.updates().updatesConfigured())
        m_services.updates().start();
}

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
    // The status item takes the commands by reference, so they are made first. The dashboard's
    // window actions need them as well: a main window built before this step gets none, as the
    // handler in windows() checks for them.
    m_commands = new ShellCommands(m_settings, std::move(callbacks), this);
    m_statusItem = new StatusItemController(*m_commands, m_services.theme(), this);
    m_statusItem->show();
    qCInfo(lcLaunch) << "Status item shown";
}

// Answers whether the desktop has a tray at all, not whether the item has been made, so the answer
// does not depend on createStatusItem() having run.
bool AppDelegate::isStatusItemVisible() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// The capture service is made here, not fetched; until this step has run,
// applicationWillTerminate() may find none to stop.
void AppDelegate::startCapture(ModelContext &context) {
    m_services.makeCapture().startCapture(&context);
}

// Makes the shell windows on the first call and answers the same object afterwards. Both sets of
// services and the connection are in place before the caller gets it, so whichever window is asked
// for first finds them.
ShellWindows &AppDelegate::windows() {
    if (!m_windows) {
        AppServices &services = m_services;
        // The capture refers to the AppServices object itself and not to the local name, so the
        // function stays valid after windows() has returned.
        auto overlay = [&services](PermissionSetupProgress &progress, QWidget *parent) -> QWidget * {
            return PermissionSetupScreen::create(progress, services.accessibilityPermission(),
                                                 services.captureNotifications(), services.desktopSettings(),
                                                 parent);
        };
        m_windows = new ShellWindows(m_services.workspace(), m_settings, m_services.permissionSetup(),
                                     &m_services.context(), m_services.deletionUndo(), overlay,
                                     m_services.shellNotifications(), this);
        m_windows->setQuickPasteEnvironment(quickPasteEnvironment());
        m_windows->setDashboardServices(dashboardServices());
        // The actions are added each time a main window is reported as built, and not here,
        // because making ShellWindows does not yet give a main window to add them to.
        connect(m_windows, &ShellWindows::mainWindowBuilt, this, [this] {
            if (m_commands && m_windows->mainWindow())
                (new DashboardWindowActions(*m_commands, m_windows->mainWindow()))
                    ->addTo(m_windows->mainWindow());
        });
    }
    return *m_windows;
}

namespace {

// Assistive technologies read a changed description of the panel's content aloud.
void announceForAccessibility(QWidget *widget, const QString &text) {
    if (!widget)
        return;
    // The text is set before the event is sent, because a screen reader answers the event by
    // reading the description from the widget.
    widget->setAccessibleDescription(text);
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// Gathers what the Fast Paste panel works with. openPermissionSettings stays unset where the
// desktop has no such page, so whoever uses it has to test it before calling.
QuickPasteHUDController::Environment AppDelegate::quickPasteEnvironment() {
    QuickPasteHUDController::Environment environment;
    environment.writer = &m_services.pasteboardWriter();
    environment.platform = &m_services.pastePlatform();
    environment.clock = &m_services.clock();
    environment.sourceIcons = &m_services.sourceIcons();
    const QPointer<OCRManager> ocr(&m_services.textRecognition());
    // Once the recognition service is gone the request is dropped and `done` is not called, so a
    // caller cannot count on an answer.
    environment.recognizeText = [ocr](const QByteArray &data, std::function<void(const OCRResult &)> done) {
        if (ocr)
            ocr->recognizeText(data, std::move(done));
    };
    // Offered only where the desktop has a page that allows pasting (none on X11: pasting needs
    // the X server's XTEST extension).
    if (DesktopSettingsOpener &desktop = m_services.desktopSettings();
        desktop.canOpen(DesktopSettingsOpener::Page::accessibility))
        environment.openPermissionSettings = [&desktop] {
            desktop.open(DesktopSettingsOpener::Page::accessibility);
        };
    const QPointer<AppDelegate> self(this);
    // The panel's view is looked up at each announcement and not kept, as it may not exist yet
    // when this environment is put together; with no view the text is dropped.
    environment.announce = [self](const QString &text) {
        if (self && self->m_windows)
            announceForAccessibility(self->m_windows->hudView(), text);
    };
    return environment;
}

ContentView::Services AppDelegate::dashboardServices() {
    ContentView::Services services;
    services.deletionUndo = &m_services.deletionUndo();
    services.cards = m_services.cardServices();
    services.dragDrop = &m_services.dragDrop();
    services.appIcons = &m_services.appIcons();
    services.writer = &m_services.pasteboardWriter();
    services.storageBudget = &m_services.storageBudget();
    services.clock = &m_services.clock();
    services.updates = &m_services.updates();
    SocialPreviewService &previews = m_services.linkPreviews();
    services.requestLinkPreview = [&previews](const ItemPtr &item, ModelContext &context) {
        previews.enqueue(item, context);
    };
    // The same recognition service as the Fast Paste panel's.
    const QPointer<OCRManager> ocr(&m_services.textRecognition());
    services.recognize = [ocr](const QByteArray &data, std::function<void(const OCRResult &)> done) {
        if (ocr)
            ocr->recognizeText(data, std::move(done));
    };
    // The settings screen is reached through the dashboard, so its services travel inside the
    // dashboard's.
    services.settings = settingsScreenServices();
    return services;
}

// The Storage page's part is filled in only when there is a container. Without one, its members
// keep their defaults and the rest of the screen still gets its services.
InAppSettingsServices AppDelegate::settingsScreenServices() {
    InAppSettingsServices services;
    services.settings = &m_settings;
    services.context = &m_services.context();
    services.clock = &m_services.clock();
    services.sync = &m_services.sync();
    services.hotkeys = &m_services.hotkeys();
    services.accessibility = &m_services.accessibilityPermission();
    services.loginItem = &m_services.loginItem();
    const QString executable = QCoreApplication::applicationFilePath();
    services.mayRegisterLoginItem = [executable] {
        return InstallLocation::runsFromInstalledLocation(executable);
    };
    services.autostartFolder = AutostartEntry::standardAutostartFolder();
    services.updates = &m_services.updates();
    services.notificationStatus = &m_services.captureNotifications();
    services.desktopSettings = &m_services.desktopSettings();
    services.icons = &m_services.appIcons();
    services.applications = &m_services.applications();
    services.version = QString::fromUtf8(BuildConfig::version);
    services.links = {QString::fromUtf8(BuildConfig::websiteUrl),
                      QString::fromUtf8(BuildConfig::supportEmail), feedbackBoardURL().toString(),
                      QString::fromUtf8(BuildConfig::privacyUrl)};
    // The Storage page: the history itself, its clearing, and the budget cleanup a new budget runs.
    if (ModelContainer *history = m_services.container()) {
        services.container = history;
        services.clearing = m_services.historyClearing();
        // Replaces the context set above, so that the screen, the clearing and the budget cleanup
        // all work on the container's main context.
        services.context = &history->mainContext();
        StorageBudgetManager &budget = m_services.storageBudget();
        // Holds the container by pointer and the budget manager by reference, so neither may go
        // before the settings screen does.
        services.enforceStorageBudget = [history, &budget] { budget.performCleanup(history->mainContext()); };
    }
    return services;
}

void AppDelegate::buildMainWindow() {
    // Built hidden, so that it shows at once when asked for, but only half a second (a capture
    // tick) after the launch: with a large history its build reads the store for about half a
    // second, and what the clipboard holds at launch (copies made right after login) is captured
    // first. Opening the window earlier builds it then.
    const QPointer<AppDelegate> self(this);
    // The timer does not wait for the launch steps that come after this one; if the delegate is
    // gone when it fires, nothing is built.
    QTimer::singleShot(ClipboardPollingMonitor::interval, this, [self] {
        if (self)
            self->windows().buildMainWindow();
    });
}

bool AppDelegate::isPermissionSetupCompleted() {
    return m_services.permissionSetup().step() == PermissionSetupProgress::Step::completed;
}

void AppDelegate::openAppWindow() {
    windows().openAppWindow();
    qCInfo(lcLaunch) << "Dashboard shown";
    qCInfo(lcLaunch).noquote() << (isPermissionSetupCompleted()
                                       ? QStringLiteral("Dashboard shown")
                                       : QStringLiteral("Dashboard shown with the permission setup"));
}

void AppDelegate::openHUDWindow() {
    windows().openHUDWindow();
    // Before the setup is done the dashboard opens in the panel's place.
    if (windows().hudWindow() && windows().hudWindow()->isVisible())
        qCInfo(lcLaunch) << "Fast Paste shown";
}

// Only posts the request. The windows are not touched from here, so this call by itself does not
// make ShellWindows when none exist yet.
void AppDelegate::switchToSettingsTab() {
    m_services.shellNotifications().postSwitchToSettingsTab();
    qCInfo(lcLaunch) << "Settings shown";
}

std::function<void()> AppDelegate::checkForUpdatesCallback() {
    // Always offered: a build without a feed says so when asked.
    UpdateService &updates = m_services.updates();
    return [&updates] { updates.checkForUpdates(); };
}

// The actions are set before start(), so that a shortcut pressed right after its registration
// already has something to run. Both go through the QPointer, as the hotkey manager belongs to the
// services and may outlive the delegate.
void AppDelegate::startGlobalShortcuts() {
    GlobalHotkeyManager &hotkeys = m_services.hotkeys();
    const QPointer<AppDelegate> self(this);
    hotkeys.openHUDAction = [self] {
        if (self)
            self->openHUDWindow();
    };
    hotkeys.openMainWindowAction = [self] {
        if (self)
            self->openAppWindow();
    };
    hotkeys.start();
}

void AppDelegate::startSync(ModelContext &context) {
    // The pass goes through the record store the settings name (the sync folder by default); a
    // change of that place, or of the switch, takes effect at once.
    UserDefaults &settings = m_settings;
    // The pass is given as a function and not made here, so each call of it reads the settings as
    // they are at that moment. The following is set up before start(), so that the first sync
    // already knows where its pass comes from.
    m_services.sync().followSettings(settings, [&settings] { return makeDefaultSyncPass(settings); });
    m_services.sync().start(&context);
}

void AppDelegate::purgeEarlierDeletions(ModelContext &context) {
    // In the background, a batch per turn: a large one would hold the launch for minutes.
    m_services.deletionUndo().purgeLeftovers(context);
}

void AppDelegate::purgeDeletedItems(ModelContext &context) {
    LaunchSequence::purgeDeletedItems(context);
}

void AppDelegate::performRetentionCleanup(ModelContext &context) {
    RetentionManager::performCleanup(m_settings, m_services.storageBudget(), context);
}

// The settings started from their defaults: the user should know, and where the old file went.
void AppDelegate::tellOfDamagedSettings() {
    // Connected before the early return below, since a file that was sound at launch can still be
    // damaged later. A file moved aside while the settings were loading sent its signal before
    // this connection, so that case is read from damagedFileMovedTo() instead.
    connect(&m_settings, &UserDefaults::damagedFileMovedAside, this, &AppDelegate::tellOfSettingsMovedAside);
    const QString movedTo = m_settings.damagedFileMovedTo();
    if (movedTo.isEmpty())
        return;
    NotificationRequest request;
    request.identifier = QStringLiteral("KestrovaSettingsReset");
    request.content.title = QStringLiteral("Kestrova's Settings Were Reset");
    request.content.body =
        QStringLiteral("The settings file could not be read. It was kept as %1, and Kestrova "
                       "started with its default settings.")
            .arg(movedTo);
    m_services.notifications().add(request, nullptr);
}

// An edit made to the file while Kestrova ran left it unreadable: the user should know where it went,
// and that nothing they had set was lost.
void AppDelegate::tellOfSettingsMovedAside(const QString &movedTo) {
    NotificationRequest request;
    // Differs from the identifier used at launch, so the two notices stay apart: one tells of
    // settings that were lost, the other of settings that were kept.
    request.identifier = QStringLiteral("KestrovaSettingsReplaced");
    request.content.title = QStringLiteral("Kestrova's Settings File Could Not Be Read");
    request.content.body =
        QStringLiteral("The settings file was changed into something Kestrova cannot read. "
                       "It was kept as %1, and Kestrova wrote its current settings in its "
                       "place.")
            .arg(movedTo);
    m_services.notifications().add(request, nullptr);
}

// The order matters. Shortcuts stop first so that they open no more windows, then capture, so that
// it hands no new copies to the store. Next the running storage operations end, because the writer
// would otherwise wait behind them. The wait for the writer comes last, when the sources stopped
// above no longer add to its work.
void AppDelegate::applicationWillTerminate() {
    m_services.hotkeys().stop();
    if (ClipboardCaptureService *capture = m_services.capture())
        capture->stopCapture();
    // A running import holds the other writers of the store: it ends (rolled back) first.
    if (ContentView *dashboard = m_windows ? m_windows->contentView() : nullptr) {
        // The windows, the dashboard's content and its settings view are each made on demand, so a
        // session that never opened them has no operation to stop.
        if (InAppSettingsView *settings = dashboard->settingsView())
            settings->storageController()->stopOperations();
    }
    // Copies already decided reach the disk, and their follow-up runs, before the store closes.
    if (StoreWriter *writer = m_services.storeWriter())
        writer->waitUntilIdle(StoreWriter::shutdownWait);
}
