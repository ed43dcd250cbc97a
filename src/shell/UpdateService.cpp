/*
 * Connects the updater to the application's settings, alerts and recovery state. The updater is
 * built from the environment on first use and reports back through the delegate methods, which
 * publish the available update and decide at the end of each cycle whether to queue a retry. The
 * retry count lives in the user driver: the driver raises it when the user accepts, and this class
 * clears it.
 */
#include "shell/UpdateService.h"

#include "platform/settings/UserDefaults.h"
#include "platform/system/BuildConfig.h"
#include "platform/update/DesktopUpdateFileHandoff.h"
#include "platform/update/WidgetUpdateAlertPresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

UpdateService::Environment UpdateService::Environment::application(UserDefaults &defaults) {
    Environment environment;
    environment.buildInfo = {
        {feedUrlKey, QString::fromUtf8(BuildConfig::updateFeedUrl)},
        {publicKeyKey, QString::fromUtf8(BuildConfig::updatePublicKey)},
    };
    environment.appName = QString::fromUtf8(BuildConfig::appName);
    environment.runningVersion = QString::fromUtf8(BuildConfig::version);
    // The version text serves both as what the user sees and as what is compared with the feed.
    environment.runningBuild = environment.runningVersion;
    environment.downloadFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
            .absoluteFilePath(QString::fromUtf8(BuildConfig::appName) + QStringLiteral("/Updates"));
    environment.alerts = std::make_shared<WidgetUpdateAlertPresenter>();
    environment.handoff = std::make_shared<DesktopUpdateFileHandoff>();
    environment.defaults = &defaults;
    return environment;
}

// The driver is built from m_environment, not from the parameter, which is moved from by then;
// this relies on m_environment being declared before m_userDriver.
UpdateService::UpdateService(Environment environment, bool startImmediately, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_userDriver(std::make_unique<UpdateRecoveryUserDriver>(
          StandardUpdateUserDriver::Host{m_environment.appName, m_environment.runningVersion},
          m_environment.alerts)) {
    if (startImmediately && updatesConfigured())
        start();
}

// As a child object the updater would be deleted by ~QObject anyway, but only after m_userDriver
// and m_environment, which own objects it points to, are gone.
UpdateService::~UpdateService() {
    // The updater calls back into this object and its driver: it goes first.
    delete m_updater;
    m_updater = nullptr;
}

bool UpdateService::hasConfiguredInfoValue(const QString &key) const {
    const QVariant value = m_environment.buildInfo.value(key);
    // A missing key gives an invalid QVariant and is refused here, as is a value of any type other
    // than string.
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString().trimmed();
    return !text.isEmpty() && !text.contains(QStringLiteral("REPLACE_"));
}

bool UpdateService::updatesConfigured() const {
    return hasConfiguredInfoValue(feedUrlKey) && hasConfiguredInfoValue(publicKeyKey);
}

// The environment is read once, when the updater is made; later calls return the same object. The
// driver and the handoff are passed as raw pointers and remain owned by this service.
Updater &UpdateService::updater() {
    if (!m_updater) {
        Updater::Configuration configuration;
        configuration.feedUrl = m_environment.buildInfo.value(feedUrlKey).toString();
        configuration.publicKey = m_environment.buildInfo.value(publicKeyKey).toString();
        configuration.runningBuild = m_environment.runningBuild;
        configuration.downloadFolder = m_environment.downloadFolder;
        configuration.transferTimeout = m_environment.transferTimeout;
        configuration.automaticCheckInterval = m_environment.automaticCheckInterval;
        configuration.defaults = m_environment.defaults;
        configuration.allowsLoopbackHttp = m_environment.allowsLoopbackHttp;
        m_updater = new Updater(configuration, m_userDriver.get(), this, m_environment.handoff.get(), this);
    }
    return *m_updater;
}

// A failed start is logged with the whole error chain, while the user sees only the description
// and the recovery suggestion. Without an alert presenter the log is the only report.
void UpdateService::start() {
    UpdateError error;
    if (updater().start(&error)) {
        if (updater().automaticallyChecksForUpdates())
            updater().checkForUpdatesInBackground();
        return;
    }
    qWarning("The updater could not start: %s", qPrintable(error.chainText()));
    UpdateAlert alert;
    alert.style = UpdateAlert::Style::warning;
    alert.messageText = error.description();
    alert.informativeText = error.recoverySuggestion();
    alert.buttons = {QStringLiteral("OK")};
    alert.escapeButton = 0;
    if (m_environment.alerts)
        m_environment.alerts->runModal(alert);
}

void UpdateService::checkForUpdates() {
    if (!updatesConfigured()) {
        showUpdatesNotConfiguredAlert();
        return;
    }
    // A new check by the user starts with fresh retries, but during a running session the state is
    // left alone, since a retry may already be recorded in it.
    if (!updater().sessionInProgress())
        m_userDriver->recovery = UpdateDownloadRecovery();
    updater().checkForUpdates();
}

void UpdateService::showUpdatesNotConfiguredAlert() {
    UpdateAlert alert;
    alert.messageText = QStringLiteral("Updates are not configured yet.");
    alert.informativeText =
        Updater::productName +
        QStringLiteral(" is installed, but release signing keys and the appcast feed need to "
                       "be finalized before update checks can run.");
    alert.buttons = {QStringLiteral("OK")};
    alert.escapeButton = 0;
    if (m_environment.alerts)
        m_environment.alerts->runModal(alert);
}

// Finding the same update again, or again finding none, sends no signal.
void UpdateService::setAvailableUpdate(std::optional<AvailableAppUpdate> update) {
    if (m_availableUpdate == update)
        return;
    m_availableUpdate = std::move(update);
    emit availableUpdateChanged();
}

void UpdateService::updaterDidFindValidUpdate(Updater &, const AppcastItem &item) {
    setAvailableUpdate(AvailableAppUpdate{item.displayVersion, item.version});
}

void UpdateService::updaterDidNotFindUpdate(Updater &) {
    setAvailableUpdate(std::nullopt);
}

// The request flag is used up here while the count survives into the retry. With two retries
// allowed, the first failure can raise the count to 1 and the second to 2; the third alert offers
// no "Retry", so the flag stays false and the state is reset.
void UpdateService::updaterDidFinishUpdateCycle(Updater &, UpdateCheck, const UpdateError *error) {
    UpdateDownloadRecovery &recovery = m_userDriver->recovery;
    if (error && recovery.retryRequested) {
        recovery.retryRequested = false;
        if (isRecoverableDownloadError(*error)) {
            // After the updater has finished reporting this cycle; nothing runs if the service is gone.
            QTimer::singleShot(0, this, &UpdateService::retryInterruptedDownload);
            return;
        }
    }
    // Reached when the cycle ended without an error, when no retry was requested, or when the
    // final error is not recoverable.
    recovery = UpdateDownloadRecovery();
}

// Calls the updater directly because this class's checkForUpdates() would reset the retry count,
// and "Retry" could then be offered without end. The conditions are tested here because the call
// was queued, and another session may have begun in the meantime.
void UpdateService::retryInterruptedDownload() {
    if (!m_updater || m_updater->sessionInProgress() || !m_updater->canCheckForUpdates())
        return;
    m_updater->checkForUpdates();
}
