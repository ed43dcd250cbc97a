/*
 * Drives the permission setup through its buttons, the Return key and refreshStatuses(), and
 * checks the outcome in the step progress, the page's texts and the counters of the fakes. The
 * progress and the two status objects live outside the screen, which works on them without owning
 * them. A test therefore prepares progress and fakes, builds the screen, changes a fake and lets
 * the screen read it again through the poll, a refresh or a return to the application. The later
 * tests that use AppServices create the screen over that object's statuses instead of the
 * fixture's.
 */
#include "app/PermissionSetupScreen.h"
#include "app/PermissionSetupPage.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "shell/AccessibilityPermission.h"
#include "shell/CaptureNotificationStatus.h"

#include "support/FakeAccessibilityTrust.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/TestServices.h"
#include "support/TestStore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Step = PermissionSetupProgress::Step;
using Delivery = CaptureNotificationDelivery;

// The screen over a stand-in dashboard, with a fake session and a fake notification service.
class PermissionSetupScreenTest : public ::testing::Test {
protected:
    // Whatever a test has set in progress, trust or center by now is the state the screen opens
    // with. The status objects come first because the screen is constructed over them.
    void build() {
        dashboard.resize(900, 700);
        // The second callback stands in for installing the shortcuts again. It only counts, so a
        // test can tell one restart from two.
        accessibility = std::make_unique<AccessibilityPermission>(
            AccessibilityPermission::defaultCheck(trust), [this] { ++shortcutRestarts; });
        notifications = std::make_unique<CaptureNotificationStatus>(
            CaptureNotificationStatus::defaultCheck(center), CaptureNotificationStatus::defaultRequest());
        // The dashboard is the parent, yet the unique_ptr owns the screen too. That works because
        // screen is declared after dashboard and so is destroyed first, which takes it off the
        // parent's list of children.
        screen =
            std::make_unique<PermissionSetupScreen>(progress, *accessibility, *notifications, &dashboard);
    }

    // Searches the screen's whole tree by object name and returns null when no button carries it,
    // so these names tie the page to the tests.
    QAbstractButton *button(const char *name) const {
        return screen->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    // Visible to the user: shown on a page that is shown.
    bool offered(const char *name) const {
        // In a dashboard that was never shown, isVisible() is false for every widget, while
        // isHidden() still tells what was done to the button itself.
        QAbstractButton *b = button(name);
        return b && !b->isHidden();
    }

    // Must stay the first member: the settings file lies in this folder, progress is built on
    // those settings, and destruction runs the other way round.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    PermissionSetupProgress progress{defaults};
    FakeAccessibilityTrust trust;
    FakeNotificationCenter center;
    int shortcutRestarts = 0;
    QWidget dashboard;
    // The application's are made at launch and outlive the screen.
    std::unique_ptr<AccessibilityPermission> accessibility;
    std::unique_ptr<CaptureNotificationStatus> notifications;
    std::unique_ptr<PermissionSetupScreen> screen;
};

TEST_F(PermissionSetupScreenTest, FillsItsParentAndFollowsItsSize) {
    build();
    // The dashboard got its 900 by 700 before the screen existed, so the screen has to take the
    // size on construction, not from a later resize.
    EXPECT_EQ(screen->geometry(), dashboard.rect());
    dashboard.show(); // a hidden window hears of its new size when it shows
    dashboard.resize(1600, 960);
    EXPECT_EQ(screen->geometry(), QRect(0, 0, 1600, 960));
}

TEST_F(PermissionSetupScreenTest, AGrantWhileTheAccessibilityPageShowsRestartsShortcutsOnceAndWaits) {
    build();
    // Attached after build(), so it counts what is announced from here on and not anything said
    // while the screen was built.
    QSignalSpy announced(&screen->page(), &PermissionSetupPage::announced);
    EXPECT_FALSE(offered("permission-primary")); // no desktop page to open
    EXPECT_TRUE(offered("permission-skip"));

    trust.trusted = true;
    // The once-a-second poll sees it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->accessibility().isGranted(); },
                                3 * PermissionSetupScreen::pollIntervalMs));
    // The wait ends once the grant is seen, so the restart, the new title and the announcement
    // must all belong to that same reading.
    EXPECT_EQ(shortcutRestarts, 1);
    EXPECT_EQ(screen->page().page().primaryTitle, QStringLiteral("Continue"));
    EXPECT_TRUE(offered("permission-primary"));
    EXPECT_FALSE(offered("permission-skip"));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(),
              QStringLiteral("Pasting into other apps is available. Continue to notifications."));
    EXPECT_EQ(progress.step(), Step::accessibility); // the page does not move on by itself

    // Trust is still there, so this reading changes nothing: the restart belongs to the change
    // from denied to granted, not to every reading that says granted.
    screen->refreshStatuses();
    EXPECT_EQ(shortcutRestarts, 1);
    button("permission-primary")->click();
    EXPECT_EQ(progress.step(), Step::notifications);
}

TEST_F(PermissionSetupScreenTest, AlreadyGrantedShowsDoneWithoutAnnouncementOrRestart) {
    // Set before build(), so the first reading already says granted and there is no change to
    // announce or to act on.
    trust.trusted = true;
    build();
    EXPECT_TRUE(screen->page().page().isStepDone);
    EXPECT_TRUE(screen->page().lastAnnouncement().isEmpty());
    EXPECT_EQ(shortcutRestarts, 0);
}

TEST_F(PermissionSetupScreenTest, OnTheNotificationPageThePollReadsNothing) {
    // Done before build(), so that the screen opens on the notification step without having passed
    // through the Accessibility page.
    progress.advance();
    build();
    // Both counts are taken after build(), since building the screen may ask the fakes as well.
    // The wait is 300 ms longer than one interval, so a poll that still read something would show
    // up.
    const int questions = trust.questions;
    const int queries = center.supportQueries;
    QTest::qWait(PermissionSetupScreen::pollIntervalMs + 300);
    EXPECT_EQ(trust.questions, questions);
    EXPECT_EQ(center.supportQueries, queries);
}

TEST_F(PermissionSetupScreenTest, TheNotificationStepReadsTheServiceAndCompletes) {
    center.serverSupport = NotificationServerSupport::none;
    build();
    EXPECT_EQ(center.supportQueries, 0); // not on the Accessibility page
    button("permission-skip")->click();
    ASSERT_EQ(progress.step(), Step::notifications);
    // Arriving at the step is what asks the service, and it asks once.
    EXPECT_EQ(center.supportQueries, 1);
    // With no notification service the delivery is permissionRequired. No settings opener has been
    // installed either, so the page has no primary action to offer.
    EXPECT_EQ(screen->notifications().delivery(), Delivery::permissionRequired);
    EXPECT_FALSE(offered("permission-primary"));
    EXPECT_TRUE(offered("permission-back"));

    // A notification service started meanwhile is found when the user comes back (or the step is
    // shown again).
    center.serverSupport = NotificationServerSupport::withActions;
    // The poll reads nothing on this step, so it is this call that picks up the changed service.
    screen->refreshStatuses();
    EXPECT_EQ(screen->page().page().primaryTitle, QStringLiteral("Open Kestrova"));
    EXPECT_EQ(screen->page().lastAnnouncement(), QStringLiteral("Notifications enabled. Kestrova is ready."));
    button("permission-primary")->click();
    EXPECT_EQ(progress.step(), Step::completed);
    // Progress also writes the step to the settings, as a word. Changing that word would no longer
    // match settings already stored.
    EXPECT_EQ(defaults.object(SettingsKeys::permissionSetupStep).toString(), QStringLiteral("completed"));
}

// The steps run accessibility, notifications, accessibility, notifications, completed. Skipping
// needs no permission, and skipping the last step finishes the setup just as its primary action
// does.
TEST_F(PermissionSetupScreenTest, BackAndSkipMoveThroughTheSteps) {
    build();
    button("permission-skip")->click();
    EXPECT_EQ(progress.step(), Step::notifications);
    button("permission-back")->click();
    EXPECT_EQ(progress.step(), Step::accessibility);
    button("permission-skip")->click();
    button("permission-skip")->click();
    EXPECT_EQ(progress.step(), Step::completed);
}

TEST_F(PermissionSetupScreenTest, SettingsPagesOpenOnlyWhereTheDesktopHasThem) {
    build();
    int accessibilityOpened = 0;
    screen->performPrimaryAction(); // no page: nothing happens
    // Installing an opener has to update the page at once, since no refresh comes before the
    // button is expected.
    screen->setSettingsPageOpener(PermissionSetupScreen::SettingsPage::accessibility,
                                  [&] { ++accessibilityOpened; });
    ASSERT_TRUE(offered("permission-primary"));
    EXPECT_EQ(button("permission-primary")->text(), QStringLiteral("Open Accessibility Settings"));
    button("permission-primary")->click();
    EXPECT_EQ(accessibilityOpened, 1);
    EXPECT_EQ(progress.step(), Step::accessibility); // opening settings does not advance
}

TEST_F(PermissionSetupScreenTest, ReturnRunsThePrimaryActionOnlyWhenItIsOffered) {
    build();
    dashboard.show();
    // A widget gets the keyboard focus only in an active window, hence the wait before setFocus().
    dashboard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    screen->page().setFocus();
    // There is neither trust nor a settings opener, so no primary action is offered and the key
    // must leave the step alone.
    QTest::keyClick(&screen->page(), Qt::Key_Return);
    EXPECT_EQ(progress.step(), Step::accessibility);

    trust.trusted = true;
    screen->refreshStatuses();
    // After the grant the primary action is Continue, so the same key now moves on.
    QTest::keyClick(&screen->page(), Qt::Key_Return);
    EXPECT_EQ(progress.step(), Step::notifications);
}

// Everything Tab reaches on either step is a control with a name, never the area that holds them.
TEST_F(PermissionSetupScreenTest, EveryTabStopIsANamedControl) {
    build();
    // Gives the Accessibility page its primary button, so that the walk covers that one too.
    screen->setSettingsPageOpener(PermissionSetupScreen::SettingsPage::accessibility, [] {});
    dashboard.show();
    dashboard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        screen->page().setFocus();
        QList<QWidget *> walked;
        // Follows Tab from widget to widget until one comes round again. The limit of 20 ends the
        // walk if none ever does.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (walked.contains(focused))
                break;
            walked << focused;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focused);
            ASSERT_NE(iface, nullptr);
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << focused->metaObject()->className();
        }
        EXPECT_GE(walked.size(), 2);
        // After the first round this leads to the notification page. After the second it completes
        // the setup, and the loop ends.
        button("permission-skip")->click();
    }
}

TEST_F(PermissionSetupScreenTest, ComingBackToTheApplicationReadsBothAgain) {
    progress.advance();
    build();
    const int questions = trust.questions;
    const int queries = center.supportQueries;
    // As the application object says when one of its windows is activated again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // The poll is silent on this step, so both increases come from the signal. They are checked
    // right after it, so the screen has to read within the signal's delivery and not later. Trust
    // is read although its page is not showing.
    EXPECT_GT(trust.questions, questions);
    EXPECT_GT(center.supportQueries, queries);
}

// A notification request whose answer the test gives.
TEST_F(PermissionSetupScreenTest, ARunningRequestCannotStartTwiceAndItsErrorStaysAfterBack) {
    // Holds the completion callback of each request, which keeps the request running until the
    // test calls it.
    QList<std::function<void(std::optional<QString>)>> requests;
    progress.advance();
    dashboard.resize(900, 700);
    // Assembled here instead of in build(), because the notification status needs callbacks that
    // the test controls. The order is the same: progress, status objects, screen.
    accessibility =
        std::make_unique<AccessibilityPermission>(AccessibilityPermission::defaultCheck(trust), [] {});
    // The check answers notRequested every time, so a refresh cannot end the step and the page
    // keeps offering the request.
    notifications = std::make_unique<CaptureNotificationStatus>(
        [](std::function<void(Delivery)> answer) { answer(Delivery::notRequested); },
        [&](std::function<void(std::optional<QString>)> done) { requests.append(std::move(done)); });
    screen = std::make_unique<PermissionSetupScreen>(progress, *accessibility, *notifications, &dashboard);
    auto *error = screen->findChild<QLabel *>(QStringLiteral("permission-request-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(button("permission-primary")->text(), QStringLiteral("Enable Notifications"));

    button("permission-primary")->click();
    EXPECT_EQ(button("permission-primary")->text(), QStringLiteral("Requesting\u2026"));
    EXPECT_FALSE(button("permission-primary")->isEnabled());
    // Goes past the disabled button, so a second request has to be refused by the code behind it.
    screen->performPrimaryAction();
    ASSERT_EQ(requests.size(), 1);

    // Takes the callback off the list before answering, so the one request counted at the end is
    // the new one. A string in the answer means failure, an empty optional would mean none.
    requests.takeFirst()(QStringLiteral("refused"));
    EXPECT_TRUE(button("permission-primary")->isEnabled());
    EXPECT_EQ(button("permission-primary")->text(), QStringLiteral("Try Again"));
    EXPECT_FALSE(error->isHidden());
    // The page shows a wording of its own, not the "refused" it was given.
    EXPECT_EQ(error->text(), QStringLiteral("Couldn't request notification access. Please try again."));

    button("permission-back")->click();
    EXPECT_EQ(progress.step(), Step::accessibility);
    EXPECT_FALSE(error->isHidden());
    button("permission-skip")->click();
    button("permission-primary")->click(); // Try Again requests again and clears the text meanwhile
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(error->isHidden());
}

// The application's screen over the status objects the launch made (AppServices), over fakes.
TEST_F(PermissionSetupScreenTest, TheApplicationsScreenInstallsTheShortcutsAgainWhenTrustArrives) {
    TestStore store;
    FakeClock clock;
    TestServices services(defaults, store.context(), clock);
    AppServices &app = services.app();
    FakeKeyGrabber &grabber = services.keyGrabber;
    // Hides the fixture's trust on purpose: the services bring their own fake, and that is the one
    // this screen reads.
    FakeAccessibilityTrust &trust = services.accessibilityTrust;
    services.notifications.serverSupport = NotificationServerSupport::withActions;
    PermissionSetupScreen *made =
        PermissionSetupScreen::create(progress, app.accessibilityPermission(), app.captureNotifications(),
                                      services.desktopSettings, &dashboard);
    ASSERT_EQ(made->parentWidget(), &dashboard);
    made->refreshStatuses();
    EXPECT_EQ(grabber.grabCalls, 0);
    trust.trusted = true;
    // The first refresh sees trust arrive and grabs the shortcuts. The second sees no change, so
    // the count stays at 1.
    made->refreshStatuses();
    made->refreshStatuses();
    EXPECT_EQ(grabber.grabCalls, 1);
    // Trust is granted, so this is Continue. It leads to the notification step, where a service
    // with actions reads as ready.
    made->performPrimaryAction();
    EXPECT_EQ(made->notifications().delivery(), Delivery::ready);
    // The dashboard would delete its child only after the test's local services are gone, so the
    // screen has to go here, while the objects it reads still exist.
    delete made;
}

TEST_F(PermissionSetupScreenTest, TheApplicationsScreenOpensTheDesktopsSettingsPagesItHas) {
    TestStore store;
    FakeClock clock;
    TestServices services(defaults, store.context(), clock);
    AppServices &app = services.app();
    // Locals are destroyed in reverse order, so this guard runs before services goes, also when a
    // failed ASSERT leaves the test early.
    const auto closeFirst = qScopeGuard([this] { screen.reset(); }); // before the services it reads
    using Page = DesktopSettingsOpener::Page;
    // Pasting needs the X server's XTEST: no desktop has a page for it, so none is offered.
    FakeDesktopSettingsOpener &desktop = services.desktopSettings;
    desktop.pages = {Page::notifications};
    services.notifications.serverSupport = NotificationServerSupport::none;
    std::unique_ptr<PermissionSetupScreen> made(PermissionSetupScreen::create(
        progress, app.accessibilityPermission(), app.captureNotifications(), desktop, &dashboard));
    // Handing the screen to the fixture lets button() and offered() search it.
    screen.reset(made.release());
    EXPECT_FALSE(offered("permission-primary"));

    button("permission-skip")->click();
    ASSERT_EQ(screen->notifications().delivery(), Delivery::permissionRequired);
    ASSERT_TRUE(offered("permission-primary"));
    EXPECT_EQ(button("permission-primary")->text(), QStringLiteral("Open Notification Settings"));
    button("permission-primary")->click();
    EXPECT_EQ(desktop.opened, QList<Page>{Page::notifications});
    EXPECT_EQ(progress.step(), Step::notifications) << "opening the settings does not move on";
}

TEST_F(PermissionSetupScreenTest, AtCompletedThePollStops) {
    build();
    progress.complete();
    // Counted after complete(), so that a reading caused by the change of step is not taken for a
    // poll.
    const int questions = trust.questions;
    QTest::qWait(PermissionSetupScreen::pollIntervalMs + 300);
    EXPECT_EQ(trust.questions, questions);
}

} // namespace
