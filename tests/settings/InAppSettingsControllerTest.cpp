/*
 * Drives InAppSettingsController through its public calls and checks what comes out: its getters,
 * its signals, the stored defaults and the counters kept by the fakes in SettingsFixture. Most
 * tests prepare the fixture, act on one controller and then read both sides, so a setting is
 * checked where it is shown and where it is stored. Time moves only when a test advances the
 * fixture clock, and a queued sync pass is let through by SettingsFixture::turn() and ended by
 * finishPass(). Tests that need a different service copy the services structure, replace one entry
 * and build a controller of their own. The pure rules, notification texts and shortcut conflicts,
 * are checked as tables against static functions without a fixture.
 */
#include "settings/InAppSettingsController.h"
#include "SettingsFixture.h"
#include "app/ApplicationAppearance.h"
#include "shell/CaptureNotificationStatus.h"
#include "support/FakeDesktopSettingsOpener.h"
#include "ui/ThemeEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Kind = CloudSyncService::SyncState::Kind;
using Block = InAppSettingsController::NotificationStatusBlock;
using Delivery = CaptureNotificationDelivery;

// Shared ground for the tests. The controller is built on first use, so a test can change fixture
// fields beforehand; GoogleTest makes a new object of this class for each test, so no state
// carries over.
class InAppSettingsControllerTest : public ::testing::Test {
protected:
    // The flag has to come in through the constructor because the fixture takes it when it is
    // built. The default argument lets TEST_F create the class without arguments.
    explicit InAppSettingsControllerTest(bool updatesConfigured = false)
        : fixture(updatesConfigured) {}

    // The first call decides when fixture.services() is read. Later calls return the same object,
    // so state such as the selected tab lasts through a test.
    InAppSettingsController &controller() {
        if (!m_controller)
            m_controller = std::make_unique<InAppSettingsController>(fixture.services(), [this] { ++backs; });
        return *m_controller;
    }
    // Finds an index entry by its exact title, letter case included; the first match wins.
    SettingsSearchEntry entry(const QString &title) {
        for (const SettingsSearchEntry &candidate : SettingsSearchEntry::index()) {
            if (candidate.title == title)
                return candidate;
        }
        // ADD_FAILURE marks the test as failed but lets it run on, so an empty entry is returned.
        // FAIL() cannot stand here, since it returns without a value.
        ADD_FAILURE() << "no entry " << title.toStdString();
        return {};
    }
    // Keeps the order in which the controller lists the tabs, so comparisons with this list check
    // order as well as content.
    QStringList visibleTabTitles() {
        QStringList titles;
        for (const SettingsTab &tab : controller().visibleTabs())
            titles << tab.title;
        return titles;
    }

    SettingsFixture fixture;
    // Raised by the back action handed to the controller in controller().
    int backs = 0;

private:
    // Declared after the fixture, so it is destroyed before it. The controller works with services
    // that belong to the fixture and must not outlive them.
    std::unique_ptr<InAppSettingsController> m_controller;
};

TEST_F(InAppSettingsControllerTest, StartsAtGeneralWithNoSearchAndTheBackActionLeaves) {
    EXPECT_EQ(controller().selectedTab(), QStringLiteral("General"));
    EXPECT_FALSE(controller().isShowingSearchResults());
    // Eight is the full, unfiltered list; the search tests use the same number to tell that no
    // filter is active.
    EXPECT_EQ(visibleTabTitles().size(), 8);
    controller().backToApp();
    EXPECT_EQ(backs, 1);
}

TEST_F(InAppSettingsControllerTest, AOneShotTabRequestIsHonouredOnceAndRemoved) {
    // Stored before the first controller() call, so the request is already waiting when the
    // controller is built.
    fixture.defaults.set(SettingsKeys::selectedSettingsTab, QStringLiteral("Privacy"));
    controller().handleAppear();
    EXPECT_EQ(controller().shownPageTitle(), QStringLiteral("Privacy"));
    // has_value() tells a removed key from one that holds an empty title.
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::selectedSettingsTab).has_value());

    // A title that names no tab shows General, and goes all the same.
    InAppSettingsController next(fixture.services(), {});
    // Written after the controller was built, so it is handleAppear() that has to read the
    // request, not the constructor.
    fixture.defaults.set(SettingsKeys::selectedSettingsTab, QStringLiteral("Advanced"));
    next.handleAppear();
    // The two getters part here: selectedTab() keeps the requested title as it came, while
    // shownPageTitle() falls back to a page that exists.
    EXPECT_EQ(next.selectedTab(), QStringLiteral("Advanced"));
    EXPECT_EQ(next.shownPageTitle(), QStringLiteral("General"));
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::selectedSettingsTab).has_value());
    // A third controller finds no request left. Had the unknown title stayed stored, every later
    // opening would meet it again.
    InAppSettingsController later(fixture.services(), {});
    later.handleAppear();
    EXPECT_EQ(later.shownPageTitle(), QStringLiteral("General"));
}

TEST_F(InAppSettingsControllerTest, WhiteSpaceIsNoSearchAndTheTabListNarrowsToTheOwnersOfResults) {
    // Neither spaces nor a tab with a line break start a search, so the full tab list stays.
    for (const QString &blank : {QStringLiteral("   "), QStringLiteral("\t\n")}) {
        controller().setSettingsSearchText(blank);
        EXPECT_FALSE(controller().isShowingSearchResults());
        EXPECT_EQ(visibleTabTitles().size(), 8);
    }
    // Each query is paired with the tabs that own its results, in list order. The query "zebra"
    // matches nothing: the search still counts as active, but the tab list is empty, which sets
    // "no match" apart from "no search".
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("json"), {QStringLiteral("Storage")}},
        {QStringLiteral("history"),
         {QStringLiteral("Clipboard"), QStringLiteral("Fast Paste"), QStringLiteral("Storage")}},
        {QStringLiteral("zebra"), {}},
    };
    for (const auto &[query, tabs] : cases) {
        controller().setSettingsSearchText(query);
        EXPECT_TRUE(controller().isShowingSearchResults());
        EXPECT_EQ(visibleTabTitles(), tabs) << query.toStdString();
    }
    // The last query, "zebra", is still in force here. Choosing a tab clears the text, which
    // brings all eight tabs back.
    controller().selectTab(QStringLiteral("Sync"));
    EXPECT_EQ(controller().settingsSearchText(), QString());
    EXPECT_EQ(visibleTabTitles().size(), 8);
    EXPECT_EQ(controller().shownPageTitle(), QStringLiteral("Sync"));
}

TEST_F(InAppSettingsControllerTest, AboutLinksWithoutAnAddressAreLeftOutOfTheResults) {
    // Only the first of the four links has an address. They are set before the first controller()
    // call, so they are in place when the services are gathered.
    fixture.links = {QStringLiteral("https://kestrova.example"), QString(), QString(), QString()};
    controller().setSettingsSearchText(QStringLiteral("about links"));
    QStringList found;
    for (const SettingsSearchEntry &result : controller().searchResults())
        found << result.title;
    // The query fits the links as a group, so without the filter the three empty ones would be
    // listed too.
    EXPECT_EQ(found, QStringList{QStringLiteral("Website")});
}

TEST_F(InAppSettingsControllerTest,
       OpeningAResultSelectsItsTabEndsTheSearchAndRevealsItForOneAndAHalfSeconds) {
    InAppSettingsController &settings = controller();
    // Both spies are attached before anything happens, so their counts cover the whole test,
    // including the focus and text changes made before the result is opened.
    QSignalSpy focus(&settings, &InAppSettingsController::searchFieldFocusRequested);
    QSignalSpy navigation(&settings, &InAppSettingsController::navigationRequested);
    // Reporting that the field has focus must not itself send a focus request: the single signal
    // counted below is the one that gives focus up.
    settings.setSearchFieldFocused(true);
    settings.setSettingsSearchText(QStringLiteral("clear"));
    // Kept for comparison, since a view can only notice a repeated navigation to the same target
    // by a changed id.
    const QUuid navigationBefore = settings.searchNavigationID();

    settings.openSearchResult(entry(QStringLiteral("Clear History")));
    EXPECT_EQ(settings.selectedTab(), QStringLiteral("Storage"));
    EXPECT_EQ(settings.settingsSearchText(), QString());
    EXPECT_FALSE(settings.isSearchFieldFocused());
    // ASSERT rather than EXPECT, because first() on an empty spy would be invalid. The same holds
    // for the navigation spy below.
    ASSERT_EQ(focus.size(), 1);
    EXPECT_FALSE(focus.first().first().toBool());
    // The destination is the entry's title behind the prefix "settings-target-", and the
    // navigation signal carries the same string.
    EXPECT_EQ(settings.searchDestination(), QStringLiteral("settings-target-Clear History"));
    ASSERT_EQ(navigation.size(), 1);
    EXPECT_EQ(navigation.first().first().toString(), QStringLiteral("settings-target-Clear History"));
    ASSERT_TRUE(settings.searchRequest());
    // A copy, not a reference: opening the result again replaces the controller's request, and the
    // old id is needed for comparison.
    const SettingsSearchRequest first = *settings.searchRequest();
    EXPECT_EQ(first.title, QStringLiteral("Clear History"));
    EXPECT_NE(settings.searchNavigationID(), navigationBefore);
    EXPECT_EQ(settings.highlightedRequest(), first);

    // The outline holds at 1499 ms and goes at 1499 + 1 = 1500 ms, which pins the span down to the
    // millisecond.
    fixture.clock.advance(1499ms);
    EXPECT_TRUE(settings.highlightedRequest());
    fixture.clock.advance(1ms);
    EXPECT_FALSE(settings.highlightedRequest());
    // The request stays until a tab is chosen or another result is opened.
    EXPECT_EQ(settings.searchRequest(), first);

    // The same result again: new ids, revealed again.
    const QUuid navigation1 = settings.searchNavigationID();
    // Title and destination are unchanged, so only new ids make the second opening different from
    // the first. Without them it could pass for no change, and nothing would scroll or light up.
    settings.openSearchResult(entry(QStringLiteral("Clear History")));
    EXPECT_NE(settings.searchRequest()->id, first.id);
    EXPECT_NE(settings.searchNavigationID(), navigation1);
    // Two in total: one for each opening, none from the highlight running out.
    EXPECT_EQ(navigation.size(), 2);
    EXPECT_TRUE(settings.highlightedRequest());
}

TEST_F(InAppSettingsControllerTest, ASecondResultMovesTheOutlineForAFullSpanAndChoosingATabWithdrawsIt) {
    InAppSettingsController &settings = controller();
    settings.openSearchResult(entry(QStringLiteral("Maximum Results")));
    // The second result opens at 1000 ms, while the first still has 500 ms of its span left.
    fixture.clock.advance(1000ms);
    settings.openSearchResult(entry(QStringLiteral("Paste on Single Click")));
    EXPECT_EQ(settings.highlightedRequest()->title, QStringLiteral("Paste on Single Click"));
    // Now at 2000 ms, past the 1500 ms at which the first span would have ended. The outline must
    // still be there, so the first timer may not clear the second result's highlight.
    fixture.clock.advance(1000ms);
    EXPECT_EQ(settings.highlightedRequest()->title, QStringLiteral("Paste on Single Click"));
    // At 2500 ms, 1500 ms after the second opening, its own span is over.
    fixture.clock.advance(500ms);
    EXPECT_FALSE(settings.highlightedRequest());

    settings.openSearchResult(entry(QStringLiteral("Window Position")));
    // No time passes between opening and choosing, so it is the choice of a tab that withdraws the
    // request and the outline, not the timer.
    settings.selectTab(QStringLiteral("Fast Paste"));
    EXPECT_FALSE(settings.searchRequest());
    EXPECT_FALSE(settings.highlightedRequest());
    // Choosing a tab leaves the destination as it was.
    EXPECT_EQ(settings.searchDestination(), QStringLiteral("settings-target-Window Position"));
}

TEST_F(InAppSettingsControllerTest, AStandingRequestRevealsAgainWhenItsPageReturnsAfterASearch) {
    InAppSettingsController &settings = controller();
    settings.openSearchResult(entry(QStringLiteral("Maximum Results")));
    // Results take the place of the page, so the outline ends at once although its span has just
    // begun.
    settings.setSettingsSearchText(QStringLiteral("dark"));
    EXPECT_FALSE(settings.highlightedRequest());
    // Longer than the 1.5 second span, so the outline seen next cannot be what was left of the
    // first one.
    fixture.clock.advance(2s);
    // Emptying the text brings the page back without choosing a tab. The request is still
    // standing, so it is revealed for a second time.
    settings.setSettingsSearchText(QString());
    EXPECT_EQ(settings.highlightedRequest()->title, QStringLiteral("Maximum Results"));
}

TEST_F(InAppSettingsControllerTest, LaunchAtLoginIsWrittenOnlyOnceTheLoginItemChanged) {
    InAppSettingsController &settings = controller();
    // A known start: each check for false below then means that the failed attempt left the stored
    // value alone.
    fixture.defaults.set(SettingsKeys::launchAtLogin, false);

    // A copy that is not installed is refused, and says how to fix it.
    fixture.installed = false;
    settings.setLaunchAtLogin(true);
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::launchAtLogin));
    // Refused before the login item is touched, so no autostart entry can point at a copy that is
    // not installed.
    EXPECT_EQ(fixture.loginItem.registerCalls, 0);
    ASSERT_TRUE(settings.startupFeedback());
    EXPECT_EQ(settings.startupFeedback()->kind, SettingsFeedback::Kind::failure);
    EXPECT_EQ(settings.startupFeedback()->message,
              QStringLiteral(
                  "Couldn't enable Launch at Login. Your previous setting was kept. Check that Kestrova is "
                  "installed (cmake --install) and that the autostart folder ~/.config/autostart can be "
                  "written, then try again."));
    // The retry target holds the value that was wanted, not the one that is stored;
    // retryLaunchAtLogin() takes it from here.
    EXPECT_EQ(settings.startupRetryTarget(), true);

    // Installed, but the autostart folder refuses.
    fixture.installed = true;
    fixture.loginItem.registerError = QStringLiteral("Permission denied");
    settings.retryLaunchAtLogin();
    // One call in all: the first attempt never reached the login item, this one did and was turned
    // down.
    EXPECT_EQ(fixture.loginItem.registerCalls, 1);
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::launchAtLogin));
    EXPECT_EQ(settings.startupRetryTarget(), true);

    // Try Again after the cause went: the setting follows and the line goes.
    fixture.loginItem.registerError.clear();
    settings.retryLaunchAtLogin();
    EXPECT_TRUE(fixture.defaults.value(SettingsKeys::launchAtLogin));
    EXPECT_FALSE(settings.startupFeedback());
    // An optional that holds false still tests as true, so this checks that no target is left, not
    // that the target is "off".
    EXPECT_FALSE(settings.startupRetryTarget());

    // Turning it off is never refused for where the copy runs from, only for the folder.
    fixture.installed = false;
    // Registered again while the copy counts as not installed, so that switching off has something
    // to remove.
    fixture.loginItem.setStatus(LoginItemStatus::enabled);
    settings.setLaunchAtLogin(false);
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::launchAtLogin));
    EXPECT_EQ(fixture.loginItem.unregisterCalls, 1);
}

TEST_F(InAppSettingsControllerTest, AFailureToTurnItOffSaysDisableAndKeepsTheSetting) {
    // An entry the folder will not let go of.
    class StubbornItem : public FakeLoginItemService {
    public:
        // Stands in for a removal that fails. The error pointer is optional, so it is tested
        // before it is written.
        bool unregisterItem(QString *error) override {
            if (error)
                *error = QStringLiteral("Read-only file system");
            return false;
        }
    } stubborn;
    // Only the copy is changed. The stubborn item is declared before the controller, so it is
    // still alive when the controller goes.
    InAppSettingsServices services = fixture.services();
    services.loginItem = &stubborn;
    InAppSettingsController settings(services, {});
    settings.setLaunchAtLogin(false);
    // Nothing was stored in this test, so this is the key's default, which is on.
    EXPECT_TRUE(fixture.defaults.value(SettingsKeys::launchAtLogin));
    ASSERT_TRUE(settings.startupFeedback());
    EXPECT_TRUE(
        settings.startupFeedback()->message.startsWith(QStringLiteral("Couldn't disable Launch at Login.")));
    // The comparison needs a target that is present and false. A missing target would not equal
    // false, so "retry switching off" stays distinct from "nothing to retry".
    EXPECT_EQ(settings.startupRetryTarget(), false);
}

TEST_F(InAppSettingsControllerTest, ComingBackToTheApplicationClearsTheLineOnlyWhenNoRetryIsPending) {
    InAppSettingsController &settings = controller();
    fixture.installed = false;
    settings.setLaunchAtLogin(true);
    // The login item now reports the very state that was asked for, yet the line stays, because
    // the refused attempt left a retry target behind.
    fixture.loginItem.setStatus(LoginItemStatus::enabled);
    settings.handleAppDidBecomeActive();
    EXPECT_TRUE(settings.startupFeedback()) << "a retry is pending";
}

TEST_F(InAppSettingsControllerTest, TheAutostartFolderIsMadeAndOpened) {
    controller().openAutostartFolder();
    ASSERT_EQ(fixture.opened.size(), 1);
    // The fixture records addresses instead of opening them. The folder must also exist
    // afterwards, since a file manager cannot show a missing one.
    EXPECT_EQ(fixture.opened.first(),
              QUrl::fromLocalFile(fixture.folder.filePath(QStringLiteral("autostart"))));
    EXPECT_TRUE(QDir(fixture.folder.filePath(QStringLiteral("autostart"))).exists());
}

TEST_F(InAppSettingsControllerTest, WithoutAFeedTheUpdateSwitchStaysOffAndWritesNothing) {
    InAppSettingsController &settings = controller();
    settings.handleAppear();
    EXPECT_FALSE(settings.updatesConfigured());
    EXPECT_FALSE(settings.automaticallyChecksForUpdates());
    // The attempt is dropped: the switch reads off again, and hasPersistentValue() shows that
    // nothing was stored, which a plain read could hide behind a default.
    settings.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(settings.automaticallyChecksForUpdates());
    EXPECT_FALSE(fixture.defaults.hasPersistentValue(SettingsKeys::automaticallyChecksForUpdates));
    // Neither appearing nor using the switch may create an updater when there is no feed.
    EXPECT_FALSE(fixture.updates->hasUpdater());
}

// The same ground with updates configured. The choice is made in the constructor because it has to
// reach the fixture while that is being built.
class ConfiguredUpdatesTest : public InAppSettingsControllerTest {
protected:
    ConfiguredUpdatesTest()
        : InAppSettingsControllerTest(true) {}
};

TEST_F(ConfiguredUpdatesTest, TheUpdateSwitchMirrorsTheUpdaterBothWays) {
    // Stored before the controller is built, so the switch must take its first position from the
    // defaults.
    fixture.defaults.set(SettingsKeys::automaticallyChecksForUpdates, false);
    InAppSettingsController &settings = controller();
    settings.handleAppear();
    EXPECT_TRUE(settings.updatesConfigured());
    EXPECT_FALSE(settings.automaticallyChecksForUpdates());
    settings.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(fixture.updates->updater().automaticallyChecksForUpdates());
    EXPECT_TRUE(settings.automaticallyChecksForUpdates());
    // Changed elsewhere (an edit of the file): the switch follows.
    QSignalSpy changed(&settings, &InAppSettingsController::automaticallyChecksForUpdatesChanged);
    // Written past the controller. The spy was attached after the switch was used, so the one
    // signal counted belongs to this change alone.
    fixture.defaults.set(SettingsKeys::automaticallyChecksForUpdates, false);
    EXPECT_FALSE(settings.automaticallyChecksForUpdates());
    EXPECT_EQ(changed.size(), 1);
}

// One row of the table: delivery, requesting and canOpen go in, the other fields are what must
// come out.
struct BlockCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    Delivery delivery;
    bool requesting;
    bool canOpen;
    QString text;
    QString button;
    bool visible;
    bool enabled;
};

// Needs no services, because notificationStatusBlock() is static and depends on its arguments
// alone.
class NotificationStatusBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(NotificationStatusBlockTest, TextAndButtonFollowTheDelivery) {
    const BlockCase &c = GetParam();
    // No request error is passed, so no row may show an error line; the failing request has its
    // own test further down.
    const Block block =
        InAppSettingsController::notificationStatusBlock(c.delivery, c.requesting, std::nullopt, c.canOpen);
    EXPECT_EQ(block.statusText, c.text);
    EXPECT_EQ(block.buttonTitle, c.button);
    EXPECT_EQ(block.buttonVisible, c.visible);
    EXPECT_EQ(block.buttonEnabled, c.enabled);
    EXPECT_FALSE(block.errorText);
}

const QString openSettings = QStringLiteral("Open Notification Settings");

// Visible and enabled are separate answers. While checking, the button is shown but disabled, and
// a request under way disables it too. "Enable Notifications" stays visible with canOpen false,
// since it asks for access instead of opening settings. Under ready the same false hides the
// button, yet leaves it enabled.
INSTANTIATE_TEST_SUITE_P(
    Deliveries, NotificationStatusBlockTest,
    ::testing::Values(
        BlockCase{"Checking", Delivery::checking, false, true,
                  QString::fromUtf8("Checking notification settings\u2026"), openSettings, true, false},
        BlockCase{
            "NotRequested", Delivery::notRequested, false, false,
            QStringLiteral("Enable notifications to review copies before saving. Automatic saving works "
                           "without notification access."),
            QStringLiteral("Enable Notifications"), true, true},
        BlockCase{
            "NotRequestedWhileAsking", Delivery::notRequested, true, false,
            QStringLiteral("Enable notifications to review copies before saving. Automatic saving works "
                           "without notification access."),
            QStringLiteral("Enable Notifications"), true, false},
        BlockCase{
            "NoService", Delivery::permissionRequired, false, true,
            QStringLiteral("Allow Kestrova notifications in your desktop's notification settings, and make "
                           "sure a notification service is running. Copies are saved only after you choose "
                           "Save to Kestrova."),
            openSettings, true, true},
        BlockCase{
            "NoButtons", Delivery::bannersDisabled, false, true,
            QStringLiteral("Notifications can reach your desktop without showing the Save to Kestrova "
                           "button. Choose pop-ups with buttons for Kestrova in your desktop's notification "
                           "settings."),
            openSettings, true, true},
        BlockCase{
            "Ready", Delivery::ready, false, true,
            QStringLiteral("Choose Save to Kestrova in each notification. If notifications don't appear, "
                           "check Do Not Disturb; your desktop can silence them even when notifications are "
                           "allowed."),
            openSettings, true, true},
        BlockCase{
            "ReadyOnADesktopWithoutSettings", Delivery::ready, false, false,
            QStringLiteral("Choose Save to Kestrova in each notification. If notifications don't appear, "
                           "check Do Not Disturb; your desktop can silence them even when notifications are "
                           "allowed."),
            openSettings, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InAppSettingsControllerTest, AFailedRequestIsShownUntilAReadyRefresh) {
    fixture.notificationAnswer = Delivery::notRequested;
    fixture.notificationRequestError = QStringLiteral("refused");
    InAppSettingsController &settings = controller();
    // The answer set above counts only after a refresh. It also decides what the button does:
    // under notRequested it asks for access.
    settings.refreshCaptureNotificationStatus();
    EXPECT_EQ(settings.notificationStatusBlock().buttonTitle, QStringLiteral("Enable Notifications"));
    settings.notificationStatusAction();
    // The user sees a fixed sentence; the service's own text, "refused", does not reach the line.
    EXPECT_EQ(settings.notificationStatusBlock().errorText,
              QStringLiteral("Couldn't request notification access. Please try again."));
    fixture.notificationAnswer = Delivery::ready;
    settings.refreshCaptureNotificationStatus();
    EXPECT_FALSE(settings.notificationStatusBlock().errorText);
}

TEST_F(InAppSettingsControllerTest, ComingBackRefreshesTheNotificationStatusOnlyWhileAskingBeforeSaving) {
    InAppSettingsController &settings = controller();
    // Counted after the controller exists, so a check made while it is being built would not
    // disturb the result.
    const int before = fixture.notificationChecks;
    settings.handleAppDidBecomeActive();
    EXPECT_EQ(fixture.notificationChecks, before);
    // Switching automatic saving off means asking before each save, which needs notifications.
    // Only then is their status worth another look on return.
    settings.setAutoSaveClipboard(false);
    settings.handleAppDidBecomeActive();
    EXPECT_EQ(fixture.notificationChecks, before + 1);
}

TEST(ShortcutConflictTest, OnlyTheSameEnabledPresetForBothConflicts) {
    // Equal names conflict unless both are "disabled". Names are compared as they are, so even
    // "unknown" with "unknown" is a conflict.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"commandShiftV", "optionCommandP", false},
        {"optionCommandV", "optionCommandV", true},
        {"disabled", "disabled", false},
        {"commandShiftV", "commandShiftV", true},
        {"optionCommandV", "disabled", false},
        {"unknown", "unknown", true},
    };
    for (const auto &[quick, main, conflict] : cases)
        EXPECT_EQ(InAppSettingsController::hasShortcutConflict(QString::fromLatin1(quick),
                                                               QString::fromLatin1(main)),
                  conflict)
            << quick << " " << main;
}

TEST_F(InAppSettingsControllerTest, RestoringTheShortcutsGrabsOnceForEachRealChangeAndNotForTheSameValue) {
    InAppSettingsController &settings = controller();
    fixture.defaults.set(SettingsKeys::quickPasteShortcut, QStringLiteral("optionCommandV"));
    fixture.defaults.set(SettingsKeys::mainWindowShortcut, QStringLiteral("optionCommandV"));
    EXPECT_TRUE(settings.hasShortcutConflict());
    // Taken after the two writes above, as those may already have caused grabs.
    const int grabs = fixture.grabber.grabCalls;
    settings.restoreDefaultShortcuts();
    EXPECT_FALSE(settings.hasShortcutConflict());
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteShortcut), QStringLiteral("commandShiftV"));
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::mainWindowShortcut), QStringLiteral("optionCommandP"));
    // Both shortcuts change, quick paste to commandShiftV and main window to optionCommandP, so
    // two grabs are added. The second restore writes equal values and adds none.
    EXPECT_EQ(fixture.grabber.grabCalls, grabs + 2);
    settings.restoreDefaultShortcuts();
    EXPECT_EQ(fixture.grabber.grabCalls, grabs + 2);
}

TEST_F(InAppSettingsControllerTest, AShortcutHeldByAnotherProgramIsNamedUntilARetryTakesIt) {
    InAppSettingsController &settings = controller();
    // Built from the preset's own key and modifiers, so it equals what the hotkey manager asks for
    // under the default quick paste shortcut.
    const KeyGrabber::Combination superShiftV{HotkeyPresets::keysym(HotkeyPreset::superShiftV),
                                              HotkeyPresets::modifiers(HotkeyPreset::superShiftV)};
    fixture.grabber.heldElsewhere = {superShiftV};
    // The grabs are tried here, so the held combination has to be in place first.
    fixture.hotkeys->start();
    // One combination being taken does not mean that the desktop gives out no keys; the two
    // conditions are reported apart, and the main window shortcut has no line.
    EXPECT_TRUE(settings.shortcutsAvailableEverywhere());
    EXPECT_EQ(settings.takenShortcutLine(GlobalHotkeyManager::Shortcut::quickPaste),
              QStringLiteral("Super+Shift+V is used by another application. Choose another shortcut."));
    EXPECT_FALSE(settings.takenShortcutLine(GlobalHotkeyManager::Shortcut::mainWindow));

    QSignalSpy access(&settings, &InAppSettingsController::shortcutAccessChanged);
    fixture.grabber.heldElsewhere.clear();
    settings.retryShortcutAccess();
    EXPECT_FALSE(settings.takenShortcutLine(GlobalHotkeyManager::Shortcut::quickPaste));
    // At least one signal is enough here; the exact number is left open.
    EXPECT_FALSE(access.isEmpty());

    // Coming back to the application tries again too.
    fixture.grabber.heldElsewhere = {superShiftV};
    // Starting again while the combination is held brings the taken state back for the second
    // half.
    fixture.hotkeys->start();
    fixture.grabber.heldElsewhere.clear();
    settings.handleAppDidBecomeActive();
    EXPECT_FALSE(settings.takenShortcutLine(GlobalHotkeyManager::Shortcut::quickPaste));
}

TEST_F(InAppSettingsControllerTest, WithoutKeysFromTheDesktopRetryStartsTheShortcutsAgain) {
    InAppSettingsController &settings = controller();
    // Stopped shortcuts count as unavailable, and the retry has to start them, not merely try
    // single grabs again.
    fixture.hotkeys->stop();
    EXPECT_FALSE(settings.shortcutsAvailableEverywhere());
    settings.retryShortcutAccess();
    EXPECT_TRUE(settings.shortcutsAvailableEverywhere());
    fixture.grabber.available = false;
    fixture.hotkeys->start();
    EXPECT_FALSE(settings.shortcutsAvailableEverywhere());
    // Without any keys from the desktop no other application is to blame, so the line that names
    // one stays empty.
    EXPECT_FALSE(settings.takenShortcutLine(GlobalHotkeyManager::Shortcut::quickPaste));
}

TEST_F(InAppSettingsControllerTest, TheNotificationButtonOpensTheDesktopsSettingsWhereItHasThem) {
    // The opener is given the pages it can open, here only the notifications page.
    FakeDesktopSettingsOpener desktop({DesktopSettingsOpener::Page::notifications});
    InAppSettingsServices services = fixture.services();
    services.desktopSettings = &desktop;
    InAppSettingsController settings(services, {});
    settings.refreshCaptureNotificationStatus();
    EXPECT_TRUE(settings.notificationStatusBlock().buttonVisible);
    settings.notificationStatusAction();
    EXPECT_EQ(desktop.opened, QList<DesktopSettingsOpener::Page>{DesktopSettingsOpener::Page::notifications});

    // Built without pages, it stands for a desktop that has no such settings.
    FakeDesktopSettingsOpener elsewhere;
    services.desktopSettings = &elsewhere;
    InAppSettingsController without(services, {});
    without.refreshCaptureNotificationStatus();
    EXPECT_FALSE(without.notificationStatusBlock().buttonVisible);
    // Called although the button is hidden: the action itself must also open nothing.
    without.notificationStatusAction();
    EXPECT_TRUE(elsewhere.opened.isEmpty());
}

TEST_F(InAppSettingsControllerTest, AnAppearanceIsAppliedOnceByTheServiceThatFollowsIt) {
    ThemeEnvironment environment;
    QObject scope;
    // The ApplicationAppearance is a temporary that is gone after this statement, so following the
    // stored value must not depend on it. The scope is declared after the environment and is
    // destroyed first.
    ApplicationAppearance(environment).followStored(fixture.defaults, &scope);
    QSignalSpy schemes(&environment, &ThemeEnvironment::colorSchemeChanged);
    // The controller is given no access to this environment. The override can only change by way
    // of the stored setting, and one signal shows that it was applied once.
    controller().selectAppearanceMode(AppAppearanceMode::dark);
    EXPECT_EQ(environment.appearanceOverride(), ColorScheme::dark);
    EXPECT_EQ(schemes.size(), 1);
    controller().selectAppearanceMode(AppAppearanceMode::dark);
    EXPECT_EQ(schemes.size(), 1);
    controller().selectAppearanceMode(AppAppearanceMode::system);
    // System mode is the absence of an override, while the stored setting still says "system" in
    // words.
    EXPECT_EQ(environment.appearanceOverride(), std::nullopt);
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::appearanceMode), QStringLiteral("system"));
    ApplicationAppearance(ThemeEnvironment::shared()).apply(AppAppearanceMode::system);
}

TEST_F(InAppSettingsControllerTest, SwitchingSyncOnWritesTheKeyFirstAndRunsExactlyOnePass) {
    InAppSettingsController &settings = controller();
    EXPECT_EQ(settings.syncState().statusText(), QStringLiteral("Off"));
    EXPECT_FALSE(settings.isSyncNowEnabled());

    settings.setSyncEnabled(true);
    // The state changes at once, before the pass has had its turn, and "Sync Now" is blocked from
    // this moment on.
    EXPECT_EQ(settings.syncState().kind(), Kind::syncing);
    EXPECT_FALSE(settings.isSyncNowEnabled());
    SettingsFixture::turn();
    EXPECT_EQ(fixture.passes, 1);
    // The fixture notes the stored switch at the start of each pass. True means the key was
    // written first; in the other order the pass would have found sync off.
    EXPECT_EQ(fixture.syncEnabledAtPass, QList<bool>{true});
    fixture.finishPass({});
    // Checked again after the end, as a second pass could have been waiting behind the first.
    EXPECT_EQ(fixture.passes, 1) << "one switch, one pass";
    EXPECT_EQ(settings.syncState().kind(), Kind::success);
    EXPECT_TRUE(settings.syncState().statusText().startsWith(QStringLiteral("Last synced ")));
    EXPECT_TRUE(settings.isSyncNowEnabled());

    settings.requestSyncNow();
    SettingsFixture::turn();
    fixture.finishPass(
        {CloudSyncService::PassResult::Outcome::failed, QStringLiteral("Couldn't reach the server.")});
    EXPECT_EQ(fixture.passes, 2);
    // A failed pass shows its own message as the status and leaves "Sync Now" usable, so the user
    // can try again.
    EXPECT_EQ(settings.syncState().statusText(), QStringLiteral("Couldn't reach the server."));
    EXPECT_TRUE(settings.isSyncNowEnabled());

    settings.setSyncEnabled(false);
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::syncEnabled));
    EXPECT_EQ(settings.syncState().statusText(), QStringLiteral("Off"));
    EXPECT_FALSE(settings.isSyncNowEnabled());
    // Gives a pass started by switching off the chance to show itself; the count stays at two.
    SettingsFixture::turn();
    EXPECT_EQ(fixture.passes, 2);
}

TEST_F(InAppSettingsControllerTest, SyncThatCannotRunIsUnavailableAndCanBeAskedAgain) {
    fixture.syncAllowed = false;
    InAppSettingsController &settings = controller();
    settings.setSyncEnabled(true);
    SettingsFixture::turn();
    EXPECT_EQ(fixture.passes, 0);
    // Unavailable differs from off: the switch is on, no pass ran, and "Sync Now" stays enabled so
    // that the user can ask again.
    EXPECT_EQ(settings.syncState().kind(), Kind::unavailable);
    EXPECT_EQ(settings.syncState().statusText(), CloudSyncService::unavailableMessage());
    EXPECT_TRUE(settings.isSyncNowEnabled());
}

TEST_F(InAppSettingsControllerTest, TheSyncLocationIsTheFolderOrTheServerWithItsUser) {
    InAppSettingsController &settings = controller();
    // A path below the home folder is shortened with "~"; one outside, such as /srv/sync, is shown
    // in full.
    fixture.defaults.set(SettingsKeys::syncFolder, QDir::homePath() + QStringLiteral("/Shared/Kestrova"));
    EXPECT_EQ(settings.syncLocation(), QStringLiteral("~/Shared/Kestrova"));
    fixture.defaults.set(SettingsKeys::syncFolder, QStringLiteral("/srv/sync"));
    EXPECT_EQ(settings.syncLocation(), QStringLiteral("/srv/sync"));
    // The folder from above is still stored, so this also shows that a server address goes before
    // it.
    fixture.defaults.set(SettingsKeys::syncServerURL,
                         QStringLiteral("https://dav.example.org/remote.php/dav"));
    fixture.defaults.set(SettingsKeys::syncServerUser, QStringLiteral("alice"));
    EXPECT_EQ(settings.syncLocation(), QStringLiteral("https://dav.example.org/remote.php/dav, user alice"));
}

TEST_F(InAppSettingsControllerTest, IgnoredAppsAreAddedOnceSortedByCodeUnitsAndRemovedExactly) {
    InAppSettingsController &settings = controller();
    for (const QString &name : {QStringLiteral("Zoom"), QStringLiteral("Arc"), QStringLiteral("iTerm")})
        settings.addIgnoredAppNamed(name);
    // Capital letters come before small ones in code units: A is 65, Z is 90, i is 105. A
    // dictionary order would have put "iTerm" before "Zoom".
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::ignoredApps),
              (QStringList{QStringLiteral("Arc"), QStringLiteral("Zoom"), QStringLiteral("iTerm")}));
    // A name already listed and an empty name are ignored. "zoom" is a different name, as letter
    // case counts, and goes last because z is 122.
    settings.addIgnoredAppNamed(QStringLiteral("Zoom"));
    settings.addIgnoredAppNamed(QString());
    settings.addIgnoredAppNamed(QStringLiteral("zoom"));
    EXPECT_EQ(settings.ignoredApps(), (QStringList{QStringLiteral("Arc"), QStringLiteral("Zoom"),
                                                   QStringLiteral("iTerm"), QStringLiteral("zoom")}));
    settings.removeIgnoredApp(QStringLiteral("Arc"));
    // Removing a name that is not listed changes nothing.
    settings.removeIgnoredApp(QStringLiteral("Nothing"));
    EXPECT_EQ(settings.ignoredApps(),
              (QStringList{QStringLiteral("Zoom"), QStringLiteral("iTerm"), QStringLiteral("zoom")}));

    // Asked through the picker: a cancelled question changes nothing.
    fixture.chosenApplication.reset();
    settings.addIgnoredApp();
    EXPECT_EQ(settings.ignoredApps().size(), 3);
    fixture.chosenApplication = QStringLiteral("Firefox");
    settings.addIgnoredApp();
    EXPECT_EQ(settings.ignoredApps().first(), QStringLiteral("Firefox"));
    // The cancelled question counts too, so the picker was asked both times.
    EXPECT_EQ(fixture.applicationQuestions, 2);
}

TEST_F(InAppSettingsControllerTest, OnlyWebAndMailAddressesOpen) {
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("https://kestrova.example/privacy"), true},
        {QStringLiteral("http://kestrova.example"), true},
        {QStringLiteral("mailto:help@kestrova.example"), true},
        {QStringLiteral("HTTPS://kestrova.example"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://kestrova.example"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("mailto:"), false},
        {QStringLiteral("kestrova.example"), false},
        {QString(), false},
    };
    for (const auto &[address, opens] : cases) {
        // The record grows with each opened link, so it is emptied before each case to make 0 or 1
        // the right answer.
        fixture.opened.clear();
        controller().openLink(address);
        EXPECT_EQ(fixture.opened.size(), opens ? 1 : 0) << address.toStdString();
    }
}

TEST_F(InAppSettingsControllerTest, TheAboutLinksAreThoseWithAnAddressAndSupportIsAMailLink) {
    // Spaces around an address are dropped, and an address made only of spaces counts as none. Two
    // of the four links remain.
    fixture.links = {QStringLiteral("https://kestrova.example"), QStringLiteral(" help@kestrova.example "),
                     QString(), QStringLiteral("  ")};
    const QList<InAppSettingsController::AboutLink> links = controller().aboutLinks();
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].title, QStringLiteral("Website"));
    EXPECT_EQ(links[1], (InAppSettingsController::AboutLink{QStringLiteral("Support"),
                                                            QStringLiteral("mailto:help@kestrova.example")}));
}

TEST_F(InAppSettingsControllerTest, TheVersionIsTheBuildsOrUnknownAndAnUnconfiguredCheckSaysSo) {
    EXPECT_EQ(controller().versionText(), QStringLiteral("1.2.3"));
    InAppSettingsServices services = fixture.services();
    // Cleared in the copy only, so the first controller keeps its version.
    services.version.clear();
    EXPECT_EQ(InAppSettingsController(services, {}).versionText(), QStringLiteral("Unknown"));
    // The user asked for this check, so it answers with a message instead of staying silent, and
    // still creates no updater.
    controller().checkForUpdates();
    EXPECT_EQ(fixture.alerts->messages(), QStringList{QStringLiteral("Updates are not configured yet.")});
    EXPECT_FALSE(fixture.updates->hasUpdater());
}

} // namespace
