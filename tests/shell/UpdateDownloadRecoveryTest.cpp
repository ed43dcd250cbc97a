/*
 * Tests the decision whether a failed update download deserves another attempt, and the alert
 * driver that acts on it. The first part builds chains of errors and asks
 * isRecoverableDownloadError about each one. The second passes such chains to a driver whose
 * presenter is a fake, then inspects the alert shown, the recovery state left behind and the
 * acknowledgement. That state carries a retry count and a flag for a retry that is asked for but
 * not yet started, and it decides which buttons the next alert offers.
 */
#include "shell/UpdateDownloadRecovery.h"
#include "platform/update/UpdateError.h"
#include "shell/UpdateRecoveryUserDriver.h"
#include "support/FakeUpdateAlertPresenter.h"

#include <gtest/gtest.h>

namespace {

UpdateError downloadFailure() {
    return UpdateError(UpdateError::updaterDomain, UpdateError::downloadFailed,
                       QStringLiteral("An error occurred while downloading the update."));
}

UpdateError network(int code) {
    return UpdateError(UpdateError::networkDomain, code, QStringLiteral("network"));
}

// A download failure over `depth` errors: depth - 1 general errors, then the network error.
UpdateError chain(int depth, const UpdateError &bottom) {
    // Wraps from the bottom up. With depth 3 the network error gets wrapper 1, then wrapper 2, and
    // the download failure goes on top, so the network error is the third error below it. With
    // depth 1 the loop does not run and the network error lies directly below.
    UpdateError current = bottom;
    for (int i = 1; i < depth; ++i)
        current =
            UpdateError(QStringLiteral("GeneralErrorDomain"), i, QStringLiteral("wrapper")).causedBy(current);
    return downloadFailure().causedBy(current);
}

TEST(UpdateDownloadRecoveryTest, RecognisesNetworkCausesThatAnotherAttemptMayGetPast) {
    // The domain and code of the top error must both match, and then the first network error below
    // it settles the answer: -1011 above -1005 is refused although -1005 alone would pass. The
    // search covers eight causes, so seven wrappers still leave the network error in reach and
    // eight do not.
    const struct {
        const char *name;
        UpdateError error;
        bool recoverable;
    } cases[] = {
        {"connection lost right below", chain(1, network(-1005)), true},
        {"timed out", chain(1, network(-1001)), true},
        {"not connected", chain(1, network(-1009)), true},
        {"cannot connect", chain(1, network(-1004)), true},
        {"cannot find host", chain(1, network(-1003)), true},
        {"lookup failed", chain(1, network(-1006)), true},
        {"two levels deep", chain(2, network(-1005)), true},
        {"the eighth error examined", chain(8, network(-1005)), true},
        {"the ninth is not examined", chain(9, network(-1005)), false},
        {"another network code (the server refused)", chain(1, network(-1011)), false},
        {"the first network error decides", chain(1, network(-1011).causedBy(network(-1005))), false},
        {"no network error in the chain", chain(3, UpdateError(QStringLiteral("Other"), -1005, {})), false},
        {"no cause", downloadFailure(), false},
        {"not a download failure",
         UpdateError(UpdateError::updaterDomain, UpdateError::feedFetchFailed, {}).causedBy(network(-1005)),
         false},
        {"the code in another domain",
         UpdateError(QStringLiteral("Other"), UpdateError::downloadFailed, {}).causedBy(network(-1005)),
         false},
        {"the network error itself", network(-1005), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRecoverableDownloadError(c.error), c.recoverable) << c.name;
}

struct DriverFixture {
    // Shared with the driver below, so a test can script answers and read alerts while the driver
    // uses the same object. It must be declared first because the driver's initializer takes it.
    std::shared_ptr<FakeUpdateAlertPresenter> presenter = std::make_shared<FakeUpdateAlertPresenter>();
    UpdateRecoveryUserDriver driver{{QStringLiteral("Kestrova"), QStringLiteral("1.0")}, presenter};
};

const QString retryText = QStringLiteral("Check your internet connection, then try again. The download will "
                                         "restart from the beginning.");
const QString stillFailingText = QStringLiteral("The download is still failing. Please try a different "
                                                "connection or check for updates again later.");

TEST(UpdateRecoveryUserDriverTest, OffersRetryTwiceInARowThenOnlyReportsTheFailure) {
    // Picking "Retry" adds one to the count and sets the flag, so {0, false} becomes {1, true},
    // while cancelling leaves both as they were. At a count of 2 the retry button is gone.
    const struct {
        UpdateDownloadRecovery before;
        QString answer; // the button picked
        QStringList buttons;
        QString informative;
        UpdateDownloadRecovery after;
    } cases[] = {
        {{0, false}, "Retry", {"Retry", "Cancel Update"}, retryText, {1, true}},
        {{1, false}, "Retry", {"Retry", "Cancel Update"}, retryText, {2, true}},
        {{0, false}, "Cancel Update", {"Retry", "Cancel Update"}, retryText, {0, false}},
        {{1, false}, "Cancel Update", {"Retry", "Cancel Update"}, retryText, {1, false}},
        // The third alert: the first button is now "Cancel Update", which asks for nothing.
        {{2, false}, "Cancel Update", {"Cancel Update"}, stillFailingText, {2, false}},
        // A retry still waiting to be acted on is not asked for twice.
        {{1, true}, "Retry", {"Retry", "Cancel Update"}, retryText, {1, true}},
    };
    for (const auto &c : cases) {
        DriverFixture f;
        f.driver.recovery = c.before;
        // Captures the row by reference, which holds because the driver asks for the answer during
        // showUpdaterError, within the same pass of the loop.
        f.presenter->answer = [&](const UpdateAlert &alert) {
            return FakeUpdateAlertPresenter::responseFor(alert, c.answer);
        };
        // Starts out visible so that the later check proves the driver took the progress window
        // down itself.
        f.presenter->progressVisible = true;
        int acknowledged = 0;
        f.driver.showUpdaterError(chain(2, network(-1005)), [&] { ++acknowledged; });
        ASSERT_EQ(f.presenter->alerts.size(), 1);
        const UpdateAlert &alert = f.presenter->alerts[0];
        EXPECT_EQ(alert.style, UpdateAlert::Style::warning);
        EXPECT_EQ(alert.messageText, QStringLiteral("The update download was interrupted."));
        EXPECT_EQ(alert.informativeText, c.informative);
        EXPECT_EQ(alert.buttons, c.buttons);
        // Escape is "Cancel Update", the last button.
        EXPECT_EQ(alert.escapeButton, alert.buttons.size() - 1);
        EXPECT_EQ(f.driver.recovery, c.after) << c.before.retryCount << c.answer.toStdString();
        EXPECT_EQ(acknowledged, 1);
        EXPECT_FALSE(f.presenter->progressVisible); // the installation window went first
    }
}

TEST(UpdateRecoveryUserDriverTest, LeavesOtherErrorsToTheUpdatersOwnAlert) {
    DriverFixture f;
    // A count of 1 instead of 0 makes both a stray reset and a stray increment visible after the
    // unrelated error.
    f.driver.recovery = {1, false};
    int custom = 0;
    f.driver.presentRecoveryAlert = [&](const UpdateAlert &) {
        ++custom;
        return UpdateAlert::firstButtonReturn;
    };
    int acknowledged = 0;
    f.driver.showUpdaterError(chain(1, network(-1011)), [&] { ++acknowledged; });
    EXPECT_EQ(custom, 0);
    ASSERT_EQ(f.presenter->alerts.size(), 1);
    EXPECT_EQ(f.presenter->alerts[0].messageText, QStringLiteral("Update Error"));
    EXPECT_EQ(f.driver.recovery, (UpdateDownloadRecovery{1, false}));
    EXPECT_EQ(acknowledged, 1);

    // A recoverable one goes through the replaceable presenter.
    f.driver.showUpdaterError(chain(1, network(-1001)), [&] { ++acknowledged; });
    EXPECT_EQ(custom, 1);
    // Still the one alert from the -1011 error: the second error went to the replacement function,
    // whose first-button answer counts as "Retry" and moves the state from {1, false} to {2,
    // true}.
    EXPECT_EQ(f.presenter->alerts.size(), 1);
    EXPECT_EQ(f.driver.recovery, (UpdateDownloadRecovery{2, true}));
    EXPECT_EQ(acknowledged, 2);
}

} // namespace
