#pragma once

#include "platform/update/StandardUpdateUserDriver.h"
#include "platform/update/UpdateAlertPresenter.h"
#include "shell/UpdateDownloadRecovery.h"

#include <functional>

// The application's user driver: the updater's own windows, except that a download interrupted by
// the network gets an alert that offers "Retry" (at most twice in a row) instead of the updater's
// error message. The retry itself is started by the update service once the cycle has ended.
class UpdateRecoveryUserDriver : public StandardUpdateUserDriver {
public:
    UpdateRecoveryUserDriver(Host host, std::shared_ptr<UpdateAlertPresenter> presenter);
    // The default alert presenter refers to this driver.
    UpdateRecoveryUserDriver(const UpdateRecoveryUserDriver &) = delete;
    UpdateRecoveryUserDriver &operator=(const UpdateRecoveryUserDriver &) = delete;

    UpdateDownloadRecovery recovery;
    // Shows the recovery alert and answers the response; the presenter's modal alert unless replaced.
    std::function<int(const UpdateAlert &)> presentRecoveryAlert;

    void showUpdaterError(const UpdateError &error, std::function<void()> acknowledgement) override;

    // The recovery alert for the retries accepted so far.
    static UpdateAlert recoveryAlert(int retryCount);
};
