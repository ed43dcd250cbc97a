/*
 * Checks the launch step that registers the app as a login item and records that it has done so.
 * Each call of configure builds a new LaunchAtLoginSetup, as a new launch would, so only the
 * settings and the fake service carry state from one call to the next. The completed flag is the
 * hinge: it is written once the outcome is settled, and left absent when a later launch should try
 * again.
 */
#include "app/LaunchAtLoginSetup.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeLoginItemService.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class LaunchAtLoginSetupTest : public ::testing::Test {
protected:
    LaunchAtLoginSetupTest()
        : defaults(folder.filePath(QStringLiteral("settings.json"))) {
        // Registered and not stored, so a user who never touched the setting counts as wanting
        // launch at login.
        defaults.registerDefaults({{SettingsKeys::launchAtLogin, true}});
    }

    void configure() {
        // The lambda reads the member when it is called, so a test can change installed between
        // two calls.
        LaunchAtLoginSetup(defaults, loginItem, [this] { return installed; }).configure();
    }
    // Absent reads as nothing; the step writes only true.
    std::optional<bool> completed() const {
        const QVariant value = defaults.persistentObject(SettingsKeys::launchAtLoginSetupCompleted);
        return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }

    // Declared before the settings, whose file path is built from it in the constructor.
    QTemporaryDir folder;
    UserDefaults defaults;
    FakeLoginItemService loginItem;
    bool installed = true;
};

TEST_F(LaunchAtLoginSetupTest, SettlesOnceByTheLoginItemsState) {
    struct Case {
        const char *name;
        LoginItemStatus before;
        LoginItemStatus afterRegister;
        int registerCalls;
        std::optional<bool> completed;
    };
    const Case cases[] = {
        {"registered and enabled", LoginItemStatus::notRegistered, LoginItemStatus::enabled, 1, true},
        {"registered, needs the user's approval", LoginItemStatus::notRegistered,
         LoginItemStatus::requiresApproval, 1, true},
        {"registered but still not there", LoginItemStatus::notRegistered, LoginItemStatus::notRegistered, 1,
         std::nullopt},
        {"registered but not found", LoginItemStatus::notRegistered, LoginItemStatus::notFound, 1,
         std::nullopt},
        {"already enabled: only recorded", LoginItemStatus::enabled, LoginItemStatus::enabled, 0, true},
        {"turned off by the user: only recorded", LoginItemStatus::requiresApproval, LoginItemStatus::enabled,
         0, true},
        {"cannot be looked at", LoginItemStatus::notFound, LoginItemStatus::enabled, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an undecided step. A flag left by the row before would stop configure at
        // once, and the expected register call would never come.
        defaults.remove(SettingsKeys::launchAtLoginSetupCompleted);
        // A new fake also sets the call counter back to zero, so each row counts only its own
        // calls.
        loginItem = FakeLoginItemService();
        loginItem.setStatus(c.before);
        loginItem.statusAfterRegister = c.afterRegister;
        configure();
        EXPECT_EQ(loginItem.registerCalls, c.registerCalls);
        EXPECT_EQ(completed(), c.completed);
    }
}

TEST_F(LaunchAtLoginSetupTest, OnceSettledItNeverLooksAgain) {
    defaults.setValue(SettingsKeys::launchAtLoginSetupCompleted, true);
    configure();
    EXPECT_EQ(loginItem.registerCalls, 0);
    // The fake begins as not registered, and registering would have changed that. The unchanged
    // status backs up the call count.
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
}

TEST_F(LaunchAtLoginSetupTest, AUserWhoSaidNoIsRespectedForGood) {
    defaults.setValue(SettingsKeys::launchAtLogin, false);
    configure();
    // A refusal settles the step too: the flag becomes true although nothing was registered.
    EXPECT_EQ(completed(), true);
    EXPECT_EQ(loginItem.registerCalls, 0);

    // Turned on later: registering is the settings screen's business now, not the launch's.
    defaults.setValue(SettingsKeys::launchAtLogin, true);
    configure();
    EXPECT_EQ(loginItem.registerCalls, 0);
}

TEST_F(LaunchAtLoginSetupTest, ACopyNotInstalledRegistersNothingUntilItIs) {
    installed = false;
    configure();
    EXPECT_EQ(loginItem.registerCalls, 0);
    // Left undecided, which is what lets the same settings lead to a registration once the copy is
    // installed.
    EXPECT_EQ(completed(), std::nullopt);

    installed = true;
    configure();
    EXPECT_EQ(loginItem.registerCalls, 1);
    EXPECT_EQ(completed(), true);
}

TEST_F(LaunchAtLoginSetupTest, AFailedRegistrationIsLoggedAndTriedAgainNextLaunch) {
    loginItem.registerError = QStringLiteral("Permission denied");
    {
        // Lives only in this block, so it captures the messages of the failing call and not those
        // of the retry.
        LogCapture log;
        configure();
        bool logged = false;
        for (const LogCapture::Message &message : log.messages())
            logged = logged || (message.type == QtWarningMsg &&
                                message.text ==
                                    QStringLiteral("Could not configure launch at login: Permission denied"));
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(completed(), std::nullopt);

    loginItem.registerError.clear();
    configure();
    // The failed attempt counts as well: one call that was refused and one that succeeded.
    EXPECT_EQ(loginItem.registerCalls, 2);
    EXPECT_EQ(completed(), true);
}

} // namespace
