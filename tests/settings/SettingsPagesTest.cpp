#include "SettingsFixture.h"
#include "settings/AboutSettingsPage.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/FastPasteSettingsPage.h"
#include "settings/GeneralSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/PrivacySettingsPage.h"
#include "settings/SettingsAppearanceTile.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsFeedbackView.h"
#include "settings/SettingsGlyphButton.h"
#include "settings/SettingsLinkRow.h"
#include "settings/SettingsOptionCard.h"
#include "settings/SettingsStepper.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTextButton.h"
#include "settings/ShortcutPresetPicker.h"
#include "settings/ShortcutsSettingsPage.h"
#include "settings/SyncSettingsPage.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemedLabel.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SettingsPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = fixture.makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    template <typename Page> Page *open(const QString &tab) {
        view->controller().selectTab(tab);
        auto *page = qobject_cast<Page *>(view->shownPage());
        EXPECT_NE(page, nullptr) << tab.toStdString();
        return page;
    }
    static void click(QWidget *widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    SettingsFixture fixture;
    std::unique_ptr<InAppSettingsView> view;
};

struct SwitchCase {
    QString tab;
    QString title;
    const SettingKey<bool> *key;
};

// Every plain switch shows its key, follows a change made elsewhere and writes a click. (Launch at
// Login shows whether Kestrova starts at login instead: SettingsTruthfulStatesTest.)
TEST_F(SettingsPagesTest, EverySwitchShowsItsKeyFollowsChangesAndWritesAClick) {
    const QList<SwitchCase> cases{
        {"General", "Show Main Window on Launch", &SettingsKeys::showMainWindowOnLaunch},
        {"Clipboard", "Avoid Duplicate Items", &SettingsKeys::avoidDuplicateItems},
        {"Clipboard", "Text", &SettingsKeys::captureTextItems},
        {"Clipboard", "Links", &SettingsKeys::captureLinkItems},
        {"Clipboard", "Code", &SettingsKeys::captureCodeItems},
        {"Clipboard", "Images", &SettingsKeys::captureImageItems},
        {"Clipboard", "Files", &SettingsKeys::captureFileItems},
        {"Clipboard", "Colors", &SettingsKeys::captureColorItems},
        {"Fast Paste", "Paste on Single Click", &SettingsKeys::pasteOnSingleClick},
        {"Fast Paste", "Move to Top After Paste", &SettingsKeys::moveToTopAfterPaste},
        {"Sync", "Cloud Sync", &SettingsKeys::syncEnabled},
        {"Privacy", "Skip Sensitive Content", &SettingsKeys::skipSensitiveContent},
        {"Privacy", "Notify When Content Is Skipped", &SettingsKeys::notifyWhenSensitiveContentSkipped},
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        SettingsPage *page = open<SettingsPage>(c.tab);
        const QList<SettingsSearchTargets::Target> targets = page->targets().matching(c.title);
        ASSERT_EQ(targets.size(), 1);
        auto *toggle = qobject_cast<SettingsSwitch *>(targets.first().widget.data());
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->accessibleName(), c.title);
        const bool initial = c.key->fallback();
        EXPECT_EQ(toggle->isOn(), initial);

        fixture.defaults.set(*c.key, !initial);
        EXPECT_EQ(toggle->isOn(), !initial);

        view->shownScrollArea()->ensureWidgetVisible(toggle);
        click(toggle);
        EXPECT_EQ(fixture.defaults.value(*c.key), initial);
        EXPECT_EQ(toggle->isOn(), initial);
    }
}

TEST_F(SettingsPagesTest, AnEditOfTheSettingsFileByAnotherProgramShowsAtOnce) {
    fixture.defaults.watchFile();
    auto *page = open<ClipboardSettingsPage>(QStringLiteral("Clipboard"));
    SettingsSwitch *links = page->captureTypeSwitches().at(1);
    ASSERT_TRUE(links->isOn());
    {
        UserDefaults other(fixture.defaults.filePath());
        other.set(SettingsKeys::captureLinkItems, false);
        ASSERT_TRUE(other.synchronize());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !links->isOn(); }, 10000));
}

TEST_F(SettingsPagesTest, AppearanceTilesShowTheStoredModeAndWriteTheirOwn) {
    auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
    const QList<SettingsAppearanceTile *> &tiles = page->appearanceTiles();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->accessibleName(), QStringLiteral("Auto appearance"));
    EXPECT_TRUE(tiles[0]->isSelected());
    click(tiles[2]);
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::appearanceMode), QStringLiteral("dark"));
    EXPECT_TRUE(tiles[2]->isSelected());
    EXPECT_FALSE(tiles[0]->isSelected());
    // A mode written by hand that names none selects none.
    fixture.defaults.set(SettingsKeys::appearanceMode, QStringLiteral("sepia"));
    for (SettingsAppearanceTile *tile : tiles)
        EXPECT_FALSE(tile->isSelected());
    fixture.defaults.set(SettingsKeys::appearanceMode, QStringLiteral("system"));
}

TEST_F(SettingsPagesTest, ARefusedLoginItemKeepsTheSwitchOffAndOffersTryAgainAndTheFolder) {
    fixture.defaults.set(SettingsKeys::launchAtLogin, false);
    fixture.installed = false;
    auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
    EXPECT_FALSE(page->startupFeedbackView()->isVisibleTo(page));
    EXPECT_FALSE(page->openAutostartFolderButton()->isVisibleTo(page));

    click(page->launchAtLoginSwitch());
    EXPECT_FALSE(page->launchAtLoginSwitch()->isOn());
    EXPECT_TRUE(page->startupFeedbackView()->isVisibleTo(page));
    EXPECT_TRUE(
        page->startupFeedbackView()->messageLabel()->text().contains(QStringLiteral("Couldn't enable")));
    EXPECT_TRUE(page->startupFeedbackView()->retryButton()->isVisibleTo(page));
    EXPECT_EQ(fixture.announced.size(), 1);
    click(page->openAutostartFolderButton());
    EXPECT_EQ(fixture.opened.size(), 1);

    fixture.installed = true;
    click(page->startupFeedbackView()->retryButton());
    EXPECT_TRUE(page->launchAtLoginSwitch()->isOn());
    EXPECT_TRUE(fixture.defaults.value(SettingsKeys::launchAtLogin));
    EXPECT_FALSE(page->startupFeedbackView()->isVisibleTo(page));
    EXPECT_FALSE(page->openAutostartFolderButton()->isVisibleTo(page));
}

TEST_F(SettingsPagesTest, UpdatesWithoutAFeedShowADisabledSwitchAndTheNote) {
    auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
    EXPECT_FALSE(page->updatesCard()->isEnabled());
    EXPECT_FALSE(page->automaticUpdatesSwitch()->isOn());
    ASSERT_NE(page->updatesNote(), nullptr);
    EXPECT_EQ(page->updatesNote()->text(),
              QStringLiteral("Automatic updates will be available when release signing is configured."));
}

TEST_F(SettingsPagesTest, AskingBeforeSavingShowsTheNotificationStatusReadAgain) {
    fixture.notificationAnswer = CaptureNotificationDelivery::bannersDisabled;
    auto *page = open<ClipboardSettingsPage>(QStringLiteral("Clipboard"));
    EXPECT_TRUE(page->saveAutomaticallyCard()->isSelected());
    EXPECT_FALSE(page->notificationBlock()->isVisibleTo(page));
    const int checks = fixture.notificationChecks;

    click(page->askBeforeSavingCard());
    EXPECT_FALSE(fixture.defaults.value(SettingsKeys::autoSaveClipboard));
    EXPECT_TRUE(page->askBeforeSavingCard()->isSelected());
    EXPECT_FALSE(page->saveAutomaticallyCard()->isSelected());
    EXPECT_TRUE(page->notificationBlock()->isVisible());
    EXPECT_EQ(fixture.notificationChecks, checks + 1);
    EXPECT_TRUE(
        page->notificationStatusLabel()->text().startsWith(QStringLiteral("Notifications can reach")));
    EXPECT_FALSE(page->notificationErrorLabel()->isVisibleTo(page));

    // Changed elsewhere (the file), the cards and the block follow.
    fixture.defaults.set(SettingsKeys::autoSaveClipboard, true);
    EXPECT_TRUE(page->saveAutomaticallyCard()->isSelected());
    EXPECT_FALSE(page->notificationBlock()->isVisibleTo(page));
}

TEST_F(SettingsPagesTest, PositionCardsAndTheStepperWriteTheirKeys) {
    auto *page = open<FastPasteSettingsPage>(QStringLiteral("Fast Paste"));
    EXPECT_TRUE(page->centerOfScreenCard()->isSelected());
    click(page->mousePointerCard());
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::hudPosition), QStringLiteral("Mouse Pointer"));
    EXPECT_TRUE(page->mousePointerCard()->isSelected());
    fixture.defaults.set(SettingsKeys::hudPosition, QStringLiteral("Top Left"));
    EXPECT_FALSE(page->mousePointerCard()->isSelected());
    EXPECT_FALSE(page->centerOfScreenCard()->isSelected());
    click(page->centerOfScreenCard());
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::hudPosition), QStringLiteral("Center of Screen"));

    SettingsStepper *stepper = page->maximumResultsStepper();
    EXPECT_EQ(page->maximumResultsValue()->text(), QStringLiteral("9"));
    EXPECT_FALSE(stepper->canStepUp());
    stepper->stepUp();
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteMaxItems), 9);
    stepper->stepDown();
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteMaxItems), 8);
    EXPECT_EQ(page->maximumResultsValue()->text(), QStringLiteral("8"));
    fixture.defaults.set(SettingsKeys::quickPasteMaxItems, 3);
    EXPECT_EQ(page->maximumResultsValue()->text(), QStringLiteral("3"));
    EXPECT_FALSE(stepper->canStepDown());
    stepper->setFocus();
    QTest::keyClick(stepper, Qt::Key_Up);
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteMaxItems), 4);
}

TEST_F(SettingsPagesTest, APickerWritesOnlyTheUsersChoice) {
    auto *page = open<ShortcutsSettingsPage>(QStringLiteral("Shortcuts"));
    ShortcutPresetPicker *picker = page->quickPastePicker();
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Fast Paste HUD"));
    EXPECT_EQ(picker->titles(), (QStringList{QStringLiteral("Super+Shift+V"),
                                             QStringLiteral("Super+Shift+Space"), QStringLiteral("Alt+Space"),
                                             QStringLiteral("Super+Alt+V"), QStringLiteral("Disabled")}));
    EXPECT_EQ(page->mainWindowPicker()->currentText(), QStringLiteral("Super+Alt+P"));
    EXPECT_EQ(picker->width(), page->mainWindowPicker()->width());
    EXPECT_GE(picker->width(), 124);
    QSignalSpy changes(&fixture.defaults, &UserDefaults::changed);

    // Changed from code: shown, nothing written.
    picker->setCurrentIndex(2);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(fixture.defaults.hasPersistentValue(SettingsKeys::quickPasteShortcut));

    fixture.defaults.set(SettingsKeys::quickPasteShortcut, QStringLiteral("optionSpace"));
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(changes.size(), 1);

    // Chosen by the user.
    Q_EMIT picker->activated(3);
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteShortcut), QStringLiteral("optionCommandV"));
    const int builds = picker->menuBuilds();
    // A stored value no entry stands for shows the first entry and stays as it is.
    fixture.defaults.set(SettingsKeys::quickPasteShortcut, QStringLiteral("commandShiftP"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteShortcut), QStringLiteral("commandShiftP"));
    EXPECT_EQ(picker->menuBuilds(), builds);
}

TEST_F(SettingsPagesTest, TheConflictWarningAndTheAccessBlockFollowTheirState) {
    auto *page = open<ShortcutsSettingsPage>(QStringLiteral("Shortcuts"));
    EXPECT_FALSE(page->conflictWarning()->isVisibleTo(page));
    Q_EMIT page->quickPastePicker()->activated(3);
    Q_EMIT page->mainWindowPicker()->activated(2);
    EXPECT_TRUE(page->conflictWarning()->isVisibleTo(page));
    Q_EMIT page->quickPastePicker()->activated(4);
    Q_EMIT page->mainWindowPicker()->activated(3);
    EXPECT_FALSE(page->conflictWarning()->isVisibleTo(page)) << "two disabled shortcuts do not conflict";
    Q_EMIT page->mainWindowPicker()->activated(2);
    Q_EMIT page->quickPastePicker()->activated(3);
    ASSERT_TRUE(page->conflictWarning()->isVisibleTo(page));
    click(page->restoreDefaultsButton());
    EXPECT_FALSE(page->conflictWarning()->isVisibleTo(page));
    EXPECT_EQ(page->quickPastePicker()->currentText(), QStringLiteral("Super+Shift+V"));

    EXPECT_TRUE(page->availableLine()->isVisibleTo(page));
    EXPECT_FALSE(page->unavailableBlock()->isVisibleTo(page));
    EXPECT_FALSE(page->quickPasteTakenLine()->isVisibleTo(page));

    // Another program holds the Main Window shortcut: its picker says so until it is free.
    fixture.grabber.heldElsewhere = {
        {HotkeyPresets::keysym(HotkeyPreset::superAltP), HotkeyPresets::modifiers(HotkeyPreset::superAltP)}};
    fixture.hotkeys->start();
    EXPECT_TRUE(page->mainWindowTakenLine()->isVisibleTo(page));
    EXPECT_EQ(page->mainWindowTakenLine()->accessibleName(),
              QStringLiteral("Super+Alt+P is used by another application. Choose another shortcut."));
    EXPECT_FALSE(page->quickPasteTakenLine()->isVisibleTo(page));
    Q_EMIT page->mainWindowPicker()->activated(1);
    EXPECT_FALSE(page->mainWindowTakenLine()->isVisibleTo(page));
    fixture.grabber.heldElsewhere.clear();

    fixture.hotkeys->stop();
    EXPECT_FALSE(page->availableLine()->isVisibleTo(page));
    EXPECT_TRUE(page->unavailableBlock()->isVisibleTo(page));
    click(page->retryButton());
    EXPECT_TRUE(page->availableLine()->isVisibleTo(page));
}

TEST_F(SettingsPagesTest, TheSyncSwitchWritesItsKeyBeforeTheOnePassAndTheRowFollowsTheState) {
    auto *page = open<SyncSettingsPage>(QStringLiteral("Sync"));
    EXPECT_EQ(page->statusValue()->text(), QStringLiteral("Off"));
    EXPECT_FALSE(page->syncNowRow()->isEnabled());
    EXPECT_EQ(page->syncNowRow()->objectName(), QStringLiteral("sync-now"));
    EXPECT_FALSE(page->locationValue()->text().isEmpty());

    click(page->syncSwitch());
    EXPECT_EQ(page->statusValue()->text(), QStringLiteral("Syncing..."));
    EXPECT_FALSE(page->syncNowRow()->isEnabled());
    SettingsFixture::turn();
    ASSERT_EQ(fixture.syncEnabledAtPass, QList<bool>{true});
    fixture.finishPass({});
    EXPECT_EQ(fixture.passes, 1);
    EXPECT_TRUE(page->statusValue()->text().startsWith(QStringLiteral("Last synced ")));
    ASSERT_TRUE(page->syncNowRow()->isEnabled());

    click(page->syncNowButton());
    SettingsFixture::turn();
    EXPECT_EQ(fixture.passes, 2);
    const QString message =
        QStringLiteral("Couldn't sync because the sync folder is not yours. It must belong to "
                       "you and be readable by no one else; Kestrova will not use it otherwise.");
    fixture.finishPass({CloudSyncService::PassResult::Outcome::failed, message});
    EXPECT_EQ(page->statusValue()->text(), message);

    click(page->syncSwitch());
    EXPECT_EQ(page->statusValue()->text(), QStringLiteral("Off"));
    EXPECT_FALSE(page->syncNowRow()->isEnabled());
}

// Sync refuses such an address; its location line shows where, never the secret in it.
TEST_F(SettingsPagesTest, TheSyncLocationShowsNoPasswordOrTokenOfTheServerAddress) {
    auto *page = open<SyncSettingsPage>(QStringLiteral("Sync"));
    fixture.defaults.set(SettingsKeys::syncServerUser, QStringLiteral("alice"));
    struct Case {
        QString address;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("https://probe:hunter2secret@127.0.0.1:18999/dav/"),
         QStringLiteral("https://127.0.0.1:18999/dav/, user alice")},
        {QStringLiteral("https://:hunter2secret@dav.example.org/dav/"),
         QStringLiteral("https://dav.example.org/dav/, user alice")},
        {QStringLiteral("https://dav.example.org/dav/?token=hunter2secret"),
         QStringLiteral("https://dav.example.org/dav/, user alice")},
        {QStringLiteral("https://dav.example.org/dav/#hunter2secret"),
         QStringLiteral("https://dav.example.org/dav/, user alice")},
        // Not an address at all (a space in the host, a port that is no number).
        {QStringLiteral("https://probe:hunter2secret@dav example.org/dav/"),
         QStringLiteral("https://dav example.org/dav/, user alice")},
        {QStringLiteral("https://probe:hunter2secret@dav.example.org:x/dav/?token=hunter2secret"),
         QStringLiteral("https://dav.example.org:x/dav/, user alice")},
    };
    for (const Case &c : cases) {
        fixture.defaults.set(SettingsKeys::syncServerURL, c.address);
        SettingsFixture::turn();
        EXPECT_EQ(page->locationValue()->text(), c.shown) << c.address.toStdString();
    }
}

TEST_F(SettingsPagesTest, TheIgnoredAppsListFollowsItsKeyAndRemovesARow) {
    auto *page = open<PrivacySettingsPage>(QStringLiteral("Privacy"));
    EXPECT_TRUE(page->listedApps().isEmpty());
    EXPECT_EQ(page->ignoredAppsCard()->rowCount(), 1) << "the empty text";

    fixture.chosenApplication = QStringLiteral("KeePassXC");
    click(page->addApplicationButton());
    fixture.defaults.set(SettingsKeys::ignoredApps,
                         QStringList{QStringLiteral("1Password"), QStringLiteral("KeePassXC")});
    EXPECT_EQ(page->listedApps(), (QStringList{QStringLiteral("1Password"), QStringLiteral("KeePassXC")}));
    SettingsFixture::turn();
    QList<SettingsGlyphButton *> removes;
    for (SettingsGlyphButton *button : page->ignoredAppsCard()->findChildren<SettingsGlyphButton *>()) {
        if (button->isVisibleTo(page))
            removes << button;
    }
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes.first()->accessibleName(), QStringLiteral("Remove 1Password"));
    EXPECT_EQ(removes.first()->toolTip(), QStringLiteral("Remove 1Password from ignored apps"));
    click(removes.first());
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::ignoredApps), QStringList{QStringLiteral("KeePassXC")});
    EXPECT_EQ(page->listedApps(), QStringList{QStringLiteral("KeePassXC")});

    // Without skipping, there is nothing to be told of; the stored choice stays.
    fixture.defaults.set(SettingsKeys::notifyWhenSensitiveContentSkipped, true);
    click(page->skipSensitiveSwitch());
    EXPECT_FALSE(page->notifyRow()->isEnabled());
    EXPECT_TRUE(page->notifySwitch()->isOn());
    click(page->notifySwitch());
    EXPECT_TRUE(fixture.defaults.value(SettingsKeys::notifyWhenSensitiveContentSkipped));
}

TEST_F(SettingsPagesTest, AboutShowsTheVersionTheLinksGivenAndChecksForUpdates) {
    auto *page = open<AboutSettingsPage>(QStringLiteral("About"));
    EXPECT_EQ(page->versionValue()->text(), QStringLiteral("1.2.3"));
    ASSERT_EQ(page->linkRows().size(), 4);
    QStringList titles;
    for (SettingsLinkRow *row : page->linkRows())
        titles << row->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Website"), QStringLiteral("Support"),
                                   QStringLiteral("Give Feedback"), QStringLiteral("Privacy Policy")}));
    click(page->linkRows()[1]);
    EXPECT_EQ(fixture.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:help@kestrova.example"))});
    click(page->checkForUpdatesRow());
    EXPECT_EQ(fixture.alerts->messages(), QStringList{QStringLiteral("Updates are not configured yet.")});

    // A build without addresses shows no Links section.
    fixture.links = {};
    auto bare = fixture.makeView();
    bare->controller().selectTab(QStringLiteral("About"));
    auto *barePage = qobject_cast<AboutSettingsPage *>(bare->shownPage());
    ASSERT_NE(barePage, nullptr);
    EXPECT_EQ(barePage->linksSection(), nullptr);
    EXPECT_TRUE(barePage->linkRows().isEmpty());
}

TEST_F(SettingsPagesTest, PagesAreBuiltOnceAndKeptWhileTheScreenLives) {
    QPointer<SettingsPage> general = view->shownPage();
    view->controller().selectTab(QStringLiteral("About"));
    view->controller().selectTab(QStringLiteral("General"));
    EXPECT_EQ(view->shownPage(), general.data());
    EXPECT_EQ(view->page(QStringLiteral("Clipboard")), nullptr);
    view->controller().selectTab(QStringLiteral("Nonsense"));
    EXPECT_EQ(view->shownPage(), general.data());
}

} // namespace
