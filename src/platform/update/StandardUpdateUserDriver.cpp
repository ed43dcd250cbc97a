/*
 * Turns the steps of an update cycle into modal alerts and a progress window on the presenter, and
 * turns the button chosen back into a reply. Because runModal returns an answer, each reply or
 * acknowledgement runs before its show method returns. The progress window outlives its call and
 * stays until dismissUpdateInstallation hides it, which the ready and error steps do before their
 * alerts.
 */
#include "platform/update/StandardUpdateUserDriver.h"

#include "platform/update/UpdateAlertPresenter.h"

StandardUpdateUserDriver::StandardUpdateUserDriver(Host host, std::shared_ptr<UpdateAlertPresenter> presenter)
    : m_host(std::move(host))
    , m_presenter(std::move(presenter)) {}

StandardUpdateUserDriver::~StandardUpdateUserDriver() = default;

void StandardUpdateUserDriver::showUpdateFound(const AppcastItem &item,
                                               std::function<void(UpdateChoice)> reply) {
    UpdateAlert alert;
    alert.messageText = QStringLiteral("A new version of %1 is available.").arg(m_host.name);
    // The texts go into one arg call, which fills the markers in a single pass, so a percent sign
    // inside a version is not taken for a marker.
    alert.informativeText = QStringLiteral("%1 %2 (build %3) is available; you have %4. Would you like to "
                                           "download it now?")
                                .arg(m_host.name, item.displayVersion, item.version, m_host.displayVersion);
    alert.buttons = {QStringLiteral("Download Update"), QStringLiteral("Later")};
    // An index into buttons, not an answer code: 1 is Later, which runModal reports as 1001.
    alert.escapeButton = 1;
    const int response = m_presenter->runModal(alert);
    // Just the first button starts a download; every other answer counts as later.
    reply(response == UpdateAlert::firstButtonReturn ? UpdateChoice::install : UpdateChoice::later);
}

void StandardUpdateUserDriver::showUpdateNotFound(std::function<void()> acknowledgement) {
    UpdateAlert alert;
    alert.messageText = QStringLiteral("You\u2019re up to date.");
    alert.informativeText =
        QStringLiteral("%1 %2 is the newest version available.").arg(m_host.name, m_host.displayVersion);
    alert.buttons = {QStringLiteral("OK")};
    alert.escapeButton = 0;
    m_presenter->runModal(alert);
    acknowledgement();
}

void StandardUpdateUserDriver::showDownloadStarted(const AppcastItem &item, std::function<void()> cancel) {
    m_presenter->showProgress(QStringLiteral("Downloading %1 %2\u2026").arg(m_host.name, item.displayVersion),
                              std::move(cancel));
}

void StandardUpdateUserDriver::showDownloadProgress(qint64 received, qint64 expected) {
    m_presenter->setProgress(received, expected);
}

void StandardUpdateUserDriver::showReadyToInstall(const AppcastItem &item, const QString &path,
                                                  std::function<void(InstallChoice)> reply) {
    Q_UNUSED(path);
    // The download has ended, so its progress window goes before the modal alert blocks.
    dismissUpdateInstallation();
    UpdateAlert alert;
    alert.messageText = QStringLiteral("%1 %2 is ready to install.").arg(m_host.name, item.displayVersion);
    alert.informativeText = QStringLiteral("The download is complete and its signature is verified. Open it "
                                           "with your package installer, or show it in the file manager to "
                                           "install it yourself.");
    alert.buttons = {QStringLiteral("Open"), QStringLiteral("Show in File Manager"), QStringLiteral("Later")};
    alert.escapeButton = 2;
    // The subtraction turns answers into button indexes: 1000 gives 0 for Open, 1001 gives 1 for
    // the file manager, and 1002 gives 2, which falls to the default.
    switch (m_presenter->runModal(alert) - UpdateAlert::firstButtonReturn) {
    case 0:
        reply(InstallChoice::open);
        break;
    case 1:
        reply(InstallChoice::reveal);
        break;
    default:
        reply(InstallChoice::later);
        break;
    }
}

void StandardUpdateUserDriver::showUpdaterError(const UpdateError &error,
                                                std::function<void()> acknowledgement) {
    // Errors can also come before a download has started, so hideProgress may be called with no
    // progress window up.
    dismissUpdateInstallation();
    UpdateAlert alert;
    alert.style = UpdateAlert::Style::warning;
    alert.messageText = QStringLiteral("Update Error");
    alert.informativeText = error.recoverySuggestion().isEmpty()
                                ? error.description()
                                : error.description() + QLatin1Char(' ') + error.recoverySuggestion();
    alert.buttons = {QStringLiteral("OK")};
    alert.escapeButton = 0;
    m_presenter->runModal(alert);
    acknowledgement();
}

void StandardUpdateUserDriver::dismissUpdateInstallation() {
    m_presenter->hideProgress();
}
