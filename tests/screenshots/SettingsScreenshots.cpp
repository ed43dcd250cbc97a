// Renders the settings screen, light and dark, into build/ui-demo/ (settings-*.png): every tab, the
// General page with a refused login item, the Clipboard page asking before saving (and with the
// keyboard focus on the choice not taken), the Shortcuts page with a shortcut held by another
// program and with a conflict without desktop-wide shortcuts, search results with and without
// matches, a revealed setting, the application picker of the Privacy page,
// and the Storage page with its usage figures, the result lines of export, import and clearing
// (failed, with Try Again, and done), the note while the cleared history is removed from the disk,
// the clear-history confirmation and the alert of a failed export; the General page also with an
// autostart folder nothing could open.

#include "SettingsFixture.h"
#include "app/ApplicationAppearance.h"
#include "settings/ApplicationPickerDialog.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsAlertDialog.h"
#include "settings/SettingsOptionCard.h"
#include "settings/SettingsSearchEntry.h"
#include "settings/StoragePageController.h"
#include "settings/StorageSettingsPage.h"
#include "support/FailureScript.h"
#include "support/FakeDesktopSettingsOpener.h"
#include "support/UiDemo.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemedLabel.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SettingsScreenshots : public ::testing::TestWithParam<ColorScheme> {
protected:
    // Lets queued changes reach the widgets, then repaints at once, so that the picture shows the
    // state the test has just set and not the one before it.
    void save(InAppSettingsView &view, const QString &name) {
        SettingsFixture::turn();
        view.repaint();
        UiDemo::save(UiDemo::render(view), name, GetParam());
    }

    // The forced scheme serves the application's own widgets and the palette serves Qt's stock
    // ones, so both are needed. The exposure check is an EXPECT because the ASSERT macros return
    // without a value and cannot be used in a function that returns one. The fixture must outlive
    // the returned view.
    std::unique_ptr<InAppSettingsView> show(SettingsFixture &fixture) {
        auto view = fixture.makeView();
        ThemeEnvironment::setForcedColorScheme(view.get(), GetParam());
        view->setPalette(ApplicationAppearance::palette(GetParam()));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
};

TEST_P(SettingsScreenshots, EveryTab) {
    SettingsFixture fixture;
    // Sync is switched on and one pass is finished with a default result before the view exists,
    // so the Sync tab shows the state after a pass.
    fixture.defaults.set(SettingsKeys::syncEnabled, true);
    SettingsFixture::turn();
    fixture.finishPass({});
    // Gives the Privacy tab a list to show instead of an empty one.
    fixture.defaults.set(
        SettingsKeys::ignoredApps,
        QStringList{QStringLiteral("1Password"), QStringLiteral("KeePassXC"), QStringLiteral("Terminal")});
    auto view = show(fixture);
    InAppSettingsController &controller = view->controller();
    // Matched to the tabs by position alone. A tab that is added, removed or moved needs the same
    // change here: otherwise the files get the wrong names, or the index runs past the end of the
    // list.
    const QStringList names{QStringLiteral("general"),    QStringLiteral("clipboard"),
                            QStringLiteral("fast-paste"), QStringLiteral("shortcuts"),
                            QStringLiteral("sync"),       QStringLiteral("storage"),
                            QStringLiteral("privacy"),    QStringLiteral("about")};
    int i = 0;
    for (const SettingsTab &tab : SettingsTabs::all()) {
        controller.selectTab(tab.title);
        save(*view, QStringLiteral("settings-") + names[i++]);
    }
}

TEST_P(SettingsScreenshots, StatesWorthSeeing) {
    SettingsFixture fixture;
    // Set before the view is made. With this flag off and the setting starting as false, turning
    // on the login item below is refused.
    fixture.installed = false;
    fixture.defaults.set(SettingsKeys::launchAtLogin, false);
    // The opener is given the notifications page only. It is declared before the view, so it is
    // still there when the view is destroyed.
    FakeDesktopSettingsOpener desktop({DesktopSettingsOpener::Page::notifications});
    fixture.desktopSettings = &desktop;
    auto view = show(fixture);
    InAppSettingsController &controller = view->controller();
    controller.setLaunchAtLogin(true);
    save(*view, QStringLiteral("settings-general-login-refused"));
    // From here on opening a folder fails. The refused login item is still on the page, so this
    // picture adds the second failure to the first.
    fixture.desktopOpensUrls = false;
    controller.openAutostartFolder();
    save(*view, QStringLiteral("settings-general-folder-not-opened"));

    // The answer and the error are in place before the tab is opened and automatic saving is
    // turned off, so that whichever step asks for them finds them.
    fixture.notificationAnswer = CaptureNotificationDelivery::bannersDisabled;
    fixture.notificationRequestError = QStringLiteral("no service");
    controller.selectTab(QStringLiteral("Clipboard"));
    controller.setAutoSaveClipboard(false);
    save(*view, QStringLiteral("settings-clipboard-ask"));
    // The keyboard on the choice not taken: its ring must not read as the selected outline.
    if (auto *page = qobject_cast<ClipboardSettingsPage *>(view->shownPage())) {
        // The Tab reason makes the focus count as coming from the keyboard, not from a click.
        page->saveAutomaticallyCard()->setFocus(Qt::TabFocusReason);
        save(*view, QStringLiteral("settings-clipboard-focus"));
        // Takes the focus away again, so that the ring does not stay on the card after this
        // picture.
        page->saveAutomaticallyCard()->clearFocus();
    }

    // The combination must be marked as held before start(), which is when the shortcuts are
    // claimed.
    fixture.grabber.heldElsewhere = {
        {HotkeyPresets::keysym(HotkeyPreset::superAltP), HotkeyPresets::modifiers(HotkeyPreset::superAltP)}};
    fixture.hotkeys->start();
    controller.selectTab(QStringLiteral("Shortcuts"));
    save(*view, QStringLiteral("settings-shortcuts-taken"));

    // Both actions get the same stored shortcut, which makes the conflict. Stopping the hotkeys
    // then gives the state without desktop-wide shortcuts, so one picture shows both.
    fixture.defaults.set(SettingsKeys::quickPasteShortcut, QStringLiteral("optionCommandV"));
    fixture.defaults.set(SettingsKeys::mainWindowShortcut, QStringLiteral("optionCommandV"));
    fixture.hotkeys->stop();
    controller.selectTab(QStringLiteral("Shortcuts"));
    save(*view, QStringLiteral("settings-shortcuts-conflict"));

    // A long status: it wraps, whole.
    fixture.defaults.set(SettingsKeys::syncServerURL, QStringLiteral("https://dav.example.org/dav"));
    // The account is complete and sync is on before the event loop turns; the pass is then ended
    // as failed, with a message of several sentences to test the wrapping.
    fixture.defaults.set(SettingsKeys::syncServerUser, QStringLiteral("alice"));
    fixture.defaults.set(SettingsKeys::syncEnabled, true);
    SettingsFixture::turn();
    fixture.finishPass(
        {CloudSyncService::PassResult::Outcome::failed,
         QStringLiteral("Couldn't sync because no password was found for the sync account. The "
                        "keyring has no item with server \"https://dav.example.org/dav\" and "
                        "user \"alice\". The password file /home/alice/.config/Kestrova/"
                        "sync-password is not used, because others may read or change it. Make "
                        "it private with chmod 600.")});
    controller.selectTab(QStringLiteral("Sync"));
    save(*view, QStringLiteral("settings-sync-no-password"));
}

TEST_P(SettingsScreenshots, SearchAndReveal) {
    SettingsFixture fixture;
    auto view = show(fixture);
    InAppSettingsController &controller = view->controller();
    controller.setSettingsSearchText(QStringLiteral("history"));
    save(*view, QStringLiteral("settings-search"));
    // A word chosen to match no setting.
    controller.setSettingsSearchText(QStringLiteral("zebra"));
    save(*view, QStringLiteral("settings-search-empty"));
    controller.setSettingsSearchText(QStringLiteral("max"));
    const QList<SettingsSearchEntry> results = controller.searchResults();
    // Taking the first element of an empty list is not allowed, so an empty result must end the
    // test here.
    ASSERT_FALSE(results.isEmpty());
    // Leaves the search and goes to the setting behind the result, so the last picture shows a
    // page and not the result list.
    controller.openSearchResult(results.first());
    save(*view, QStringLiteral("settings-reveal"));
}

TEST_P(SettingsScreenshots, ApplicationPicker) {
    QList<DesktopEntry> entries;
    // Only the name is filled in, so these entries carry no icon of their own.
    for (const char *name :
         {"Terminal", "Text Editor", "Files", "Firefox", "KeePassXC", "Calculator", "Settings"}) {
        DesktopEntry entry;
        entry.name = QString::fromLatin1(name);
        entries.append(entry);
    }
    // The second list names an application that is not among the entries, the third one that is,
    // so the picker has to deal with both cases.
    ApplicationPickerDialog dialog(
        ApplicationPickerModel(QVector<DesktopEntry>(entries.cbegin(), entries.cend()),
                               {QStringLiteral("Legacy Editor")}, {QStringLiteral("Files")}),
        nullptr);
    ThemeEnvironment::setForcedColorScheme(&dialog, GetParam());
    dialog.setPalette(ApplicationAppearance::palette(GetParam()));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Typed as real key presses once the dialog is exposed. Of the seven entries, Calculator alone
    // has no "e" in its name, so the filter still leaves a well-filled list.
    QTest::keyClicks(dialog.filterField(), QStringLiteral("e"));
    SettingsFixture::turn();
    UiDemo::save(UiDemo::render(dialog), QStringLiteral("settings-application-picker"), GetParam());
}

TEST_P(SettingsScreenshots, StoragePage) {
    // The store has to be a file: the later steps open a second session on it and watch the file
    // being rebuilt.
    SettingsFixture fixture(false, TestStore::Kind::File);
    // A history of every type, with the sizes a few weeks of copying give.
    const QList<std::tuple<const char *, const char *, qint64>> items{
        {"Meeting notes for Thursday", "text", 48'213},
        {"https://kestrova.example/docs", "link", 3'210},
        {"int main() { return 0; }", "code", 120'400},
        {"Screenshot", "image", 58'300'000},
        {"Photo", "image", 4'120'000},
        {"/home/user/report.pdf", "file", 1'024},
        {"#0088FF", "color", 42},
        {"Address", "text", 96},
    };
    qint64 seconds = 0;
    for (const auto &[text, type, bytes] : items) {
        ItemPtr item = makeTextItem(QString::fromUtf8(text), testTime(++seconds), QString::fromLatin1(type));
        // Sets the recorded size without creating the data. The eight sizes add up to 62'592'985
        // bytes, nearly all of it from the two images.
        item->setStoredDataByteCount(bytes);
        fixture.store.context().insert(item);
    }
    ASSERT_FALSE(fixture.store.context().save());
    auto view = show(fixture);
    view->controller().selectTab(QStringLiteral("Storage"));
    auto *page = qobject_cast<StorageSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    // The figures arrive after the page is shown. The expected 8 is the length of the list above
    // and has to change with it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->usageValue(QStringLiteral("Saved Items"))->text() == "8"; }, 20000));
    save(*view, QStringLiteral("settings-storage-usage"));
    QScrollBar *bar = view->scrollArea(QStringLiteral("Storage"))->verticalScrollBar();
    // The page is taller than the window, so its lower part gets a picture of its own.
    bar->setValue(bar->maximum());
    save(*view, QStringLiteral("settings-storage-data"));

    StoragePageController &storage = *view->storageController();
    fixture.filePanels.exportPath = fixture.folder.filePath(QStringLiteral("backup.json"));
    storage.exportHistory();
    // The export runs on after the call returns; its result line marks the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage.storageFeedback().has_value(); }, 60000));
    save(*view, QStringLiteral("settings-storage-success"));
    // The same file back: every item a duplicate.
    fixture.filePanels.importPath = fixture.filePanels.exportPath;
    storage.importHistory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage.storageFeedback().has_value(); }, 60000));
    save(*view, QStringLiteral("settings-storage-import"));

    // Makes the clearing fail while leaving the eight items in place for the later attempt. The
    // injector stays active until it is replaced with an empty one after the failure picture.
    FailureScript().failEverySave().install(fixture.store.context());
    // Asking for the action only opens the confirmation; nothing is cleared until
    // confirmClearHistory() is called.
    storage.requestStorageAction(StorageAction::clearHistory);
    SettingsAlertDialog *confirmation = view->clearHistoryDialog();
    ASSERT_NE(confirmation, nullptr);
    SettingsFixture::turn();
    UiDemo::save(UiDemo::render(*confirmation), QStringLiteral("settings-storage-confirmation"), GetParam());
    storage.confirmClearHistory();
    // An action to retry is recorded only after a failure, so this waits for the failed result and
    // not just for any result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage.retryStorageAction().has_value(); }, 60000));
    save(*view, QStringLiteral("settings-storage-failure"));
    fixture.store.context().setFailureInjector({});

    // Try Again, then a clearing that works: the history and its figures empty. A reader of the
    // history as it was holds the rebuild of the store file that follows for a while.
    StoreError error;
    auto reader =
        StoreSession::begin(fixture.store.container().connectionSource(), StoreSession::Mode::Read, &error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    // The texts are read for the effect alone: the session looks at the old history before the
    // clearing begins.
    savedTexts(reader->context());
    // Far longer than the 60 seconds of the waits below, so the rebuild does not stop waiting for
    // the reader before the picture is taken.
    fixture.clearing->setReaderWait(std::chrono::minutes(10));
    storage.retryFailedStorageAction();
    // Trying again does not skip the question: the same dialog has to be open again before the
    // clearing is confirmed.
    ASSERT_TRUE(confirmation->isVisible());
    storage.confirmClearHistory();
    // Both conditions are needed: the note belongs to the rebuild, and the result line shows that
    // the clearing itself has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.clearing->isRebuilding() && storage.storageFeedback(); },
                                60000));
    save(*view, QStringLiteral("settings-storage-rebuilding"));
    // Ending the read session lets the rebuild go on.
    reader.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Having a result is not enough, since a failure has one too. No action to retry means
            // success, and no running operation means that the rebuild is over as well.
            return storage.storageFeedback() && !storage.retryStorageAction() &&
                   !storage.isOperationRunning();
        },
        60000));
    // The figures are read anew after the clearing, so they need a wait of their own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->usageValue(QStringLiteral("Saved Items"))->text() == "0"; }, 20000));
    save(*view, QStringLiteral("settings-storage-cleared"));

    // The folder "missing" is never created, so the file cannot be written. This failure is
    // reported as an operation message, which opens an alert, and not as a result line on the
    // page.
    fixture.filePanels.exportPath = fixture.folder.filePath(QStringLiteral("missing/backup.json"));
    storage.exportHistory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage.operationMessage().has_value(); }, 60000));
    SettingsAlertDialog *alert = view->operationAlert();
    ASSERT_NE(alert, nullptr);
    SettingsFixture::turn();
    UiDemo::save(UiDemo::render(*alert), QStringLiteral("settings-storage-alert"), GetParam());
    // Closes the alert before the view and the fixture are destroyed.
    alert->button(QStringLiteral("OK"))->click();
}

INSTANTIATE_TEST_SUITE_P(Schemes, SettingsScreenshots,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return colorSchemeName(info.param).toStdString(); });

} // namespace
