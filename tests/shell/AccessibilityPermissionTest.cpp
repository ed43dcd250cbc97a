/*
 * Tests that a permission object runs its granted action when the answer changes from refused to
 * granted, and not while the answer stays the same. The tests set the answer in a fake trust
 * source, call refresh, and read back the held value and the count of action runs. The last test
 * joins the default action to a hotkey manager over a fake key grabber, so that a grant shows up
 * as one grab.
 */
#include "shell/AccessibilityPermission.h"
#include "platform/settings/UserDefaults.h"
#include "shell/GlobalHotkeyManager.h"

#include "support/FakeAccessibilityTrust.h"
#include "support/FakeKeyGrabber.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AccessibilityPermissionTest : public ::testing::Test {
protected:
    // The action captures the fixture, so the returned object must not outlive the test that made
    // it.
    std::unique_ptr<AccessibilityPermission> make() {
        return std::make_unique<AccessibilityPermission>(AccessibilityPermission::defaultCheck(trust),
                                                         [this] { ++grantedRuns; });
    }

    FakeAccessibilityTrust trust;
    int grantedRuns = 0;
};

TEST_F(AccessibilityPermissionTest, AlreadyGrantedAtCreationRunsNothing) {
    trust.trusted = true;
    const auto permission = make();
    EXPECT_TRUE(permission->isGranted());
    // Creation and the read of isGranted together cost one question to the session.
    EXPECT_EQ(trust.questions, 1);
    permission->refresh();
    permission->refresh();
    EXPECT_EQ(grantedRuns, 0);
}

TEST_F(AccessibilityPermissionTest, OnlyEachRiseToGrantedRunsTheActionOnce) {
    const auto permission = make();
    EXPECT_FALSE(permission->isGranted());
    QSignalSpy refreshed(permission.get(), &AccessibilityPermission::refreshed);

    // Each step: what the session says, then what the object holds and how often the action ran.
    const struct {
        // The count is cumulative: it goes from 0 to 1 at the second step and from 1 to 2 at the
        // sixth, the two places where false turns into true.
        bool trusted;
        int runs;
    } steps[] = {{false, 0}, {true, 1}, {true, 1}, {false, 1}, {false, 1}, {true, 2}, {true, 2}};
    for (const auto &step : steps) {
        trust.trusted = step.trusted;
        permission->refresh();
        EXPECT_EQ(permission->isGranted(), step.trusted);
        EXPECT_EQ(grantedRuns, step.runs);
    }
    // Observers hear of every refresh, also those that changed nothing.
    EXPECT_EQ(refreshed.size(), qsizetype(std::size(steps)));
}

TEST_F(AccessibilityPermissionTest, TheActionSeesTheNewValue) {
    std::unique_ptr<AccessibilityPermission> permission;
    bool seen = false;
    // The action reads through the pointer, which is still null while the object is being
    // constructed. That works because the first rise comes with the refresh below, after the
    // assignment.
    permission = std::make_unique<AccessibilityPermission>(AccessibilityPermission::defaultCheck(trust),
                                                           [&] { seen = permission->isGranted(); });
    trust.trusted = true;
    permission->refresh();
    EXPECT_TRUE(seen);
}

TEST_F(AccessibilityPermissionTest, DefaultActionInstallsShortcutInterceptionAgain) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    FakeKeyGrabber grabber;
    GlobalHotkeyManager hotkeys(defaults, grabber);
    AccessibilityPermission permission(AccessibilityPermission::defaultCheck(trust),
                                       AccessibilityPermission::defaultOnGranted(hotkeys));
    // Building the manager and the permission grabs nothing while trust is refused.
    EXPECT_EQ(grabber.grabCalls, 0);
    trust.trusted = true;
    permission.refresh();
    EXPECT_EQ(grabber.grabCalls, 1);
    EXPECT_TRUE(hotkeys.interceptionAvailable());
    // Still granted, so there is no new rise and the grab count stays at 1.
    permission.refresh();
    EXPECT_EQ(grabber.grabCalls, 1);
}

} // namespace
