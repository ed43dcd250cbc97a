/*
 * Sorts updater errors into two paths: errors that a new download cannot help go to the standard
 * driver, and interrupted downloads get the recovery alert. An accepted retry is only recorded in
 * the recovery state, which UpdateService reads when the update cycle finishes.
 */
#include "shell/UpdateRecoveryUserDriver.h"

UpdateRecoveryUserDriver::UpdateRecoveryUserDriver(Host host, std::shared_ptr<UpdateAlertPresenter> presenter)
    : StandardUpdateUserDriver(std::move(host), std::move(presenter)) {
    // The explicit this-> reaches the inherited presenter() accessor; the bare name would mean the
    // constructor parameter, which has already been moved from.
    presentRecoveryAlert = [this](const UpdateAlert &alert) { return this->presenter().runModal(alert); };
}

UpdateAlert UpdateRecoveryUserDriver::recoveryAlert(int retryCount) {
    const bool offersRetry = retryCount < UpdateDownloadRecovery::maximumRetries;
    UpdateAlert alert;
    alert.style = UpdateAlert::Style::warning;
    alert.messageText = QStringLiteral("The update download was interrupted.");
    alert.informativeText =
        offersRetry
            ? QStringLiteral("Check your internet connection, then try again. The download will restart "
                             "from the beginning.")
            : QStringLiteral("The download is still failing. Please try a different connection or check "
                             "for updates again later.");
    if (offersRetry)
        alert.buttons << QStringLiteral("Retry");
    alert.buttons << QStringLiteral("Cancel Update");
    // Escape always means "Cancel Update", the last button: index 1 beside "Retry", index 0 when
    // it stands alone.
    alert.escapeButton = int(alert.buttons.size()) - 1;
    return alert;
}

void UpdateRecoveryUserDriver::showUpdaterError(const UpdateError &error,
                                                std::function<void()> acknowledgement) {
    if (!isRecoverableDownloadError(error)) {
        StandardUpdateUserDriver::showUpdaterError(error, std::move(acknowledgement));
        return;
    }
    dismissUpdateInstallation();
    // Copied before the alert, so that the response is judged by the buttons that were actually
    // shown.
    const int retriesSoFar = recovery.retryCount;
    const int response = presentRecoveryAlert(recoveryAlert(retriesSoFar));
    // "Retry" is the first button only while retries are left. The state is looked at again after
    // the modal alert: anything may have changed while it showed.
    if (retriesSoFar < UpdateDownloadRecovery::maximumRetries && response == UpdateAlert::firstButtonReturn &&
        recovery.retryCount < UpdateDownloadRecovery::maximumRetries && isRecoverableDownloadError(error) &&
        !recovery.retryRequested) {
        recovery.retryCount += 1;
        recovery.retryRequested = true;
    }
    // Called last, whatever the response, so that anything it sets off already finds the retry
    // recorded.
    acknowledgement();
}
