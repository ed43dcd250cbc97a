// Renders the settings screen, light and dark, into build/ui-demo/ (settings-*.png): every tab, the
// General page with a refused login item, the Clipboard page asking before saving, the Shortcuts
// page with a shortcut held by another program and with a conflict without desktop-wide shortcuts, search
// results with and without matches, a revealed setting, and the application picker of the Privacy page.

#include "SettingsFixture.h"
#include "app/ApplicationAppearance.h"
#include "settings/ApplicationPickerDialog.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsSearchEntry.h"
#include "support/FakeDesktopSettingsOpener.h"
#include "support/UiDemo.h"
#include "ui/ThemeEnvironment.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test runs once per colour scheme, and GetParam() gives the scheme to both the widgets and
// the saved picture. The tests compare no pixels: they fail only when a step on the way to a
// picture does.
class SettingsDemoTest : public ::testing::TestWithParam<ColorScheme> {
protected:
    void save(InAppSettingsView &view, const QString &name) {
        // Queued work runs first so that the picture has the page's settled state. repaint() then
        // paints at once instead of queueing another paint event.
        SettingsFixture::turn();
        view.repaint();
        UiDemo::save(UiDemo::render(view), name, GetParam());
    }

    // Scheme and palette are set before show(), so the first paint already uses them. The returned
    // view keeps pointers into the fixture, so the fixture must outlive it; the tests declare the
    // fixture first.
    std::unique_ptr<InAppSettingsView> show(SettingsFixture &fixture) {
        auto view = fixture.makeView();
        ThemeEnvironment::setForcedColorScheme(view.get(), GetParam());
        view->setPalette(ApplicationAppearance::palette(GetParam()));
        view->show();
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns the
        // view.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
};

TEST_P(SettingsDemoTest, EveryTab) {
    SettingsFixture fixture;
    fixture.defaults.set(SettingsKeys::iCloudSyncEnabled, true);
    SettingsFixture::turn();
    fixture.finishPass({});
    fixture.defaults.set(
        SettingsKeys::ignoredApps,
        QStringList{QStringLiteral("1Password"), QStringLiteral("KeePassXC"), QStringLiteral("Terminal")});
    auto view = show(fixture);
    InAppSettingsController &controller = view->controller();
    const QStringList names{QStringLiteral("general"),    QStringLiteral("clipboard"),
                            QStringLiteral("fast-paste"), QStringLiteral("shortcuts"),
                            QStringLiteral("sync"),       QStringLiteral("storage"),
                            QStringLiteral("privacy"),    QStringLiteral("about")};
    // The file names are matched to the tabs by position alone, so this list must keep the order
    // and length of SettingsTabs::all(). A tab added there without a name here would make i run
    // past the end of the list.
    int i = 0;
    for (const SettingsTab &tab : SettingsTabs::all()) {
        controller.selectTab(tab.title);
        save(*view, QStringLiteral("settings-") + names[i++]);
    }
}

TEST_P(SettingsDemoTest, StatesWorthSeeing) {
    SettingsFixture fixture;
    // The view asks for this flag through a callback, so the setLaunchAtLogin(true) below is
    // refused. The key is set to false first, so the switch starts from off.
    fixture.installed = false;
    fixture.defaults.set(SettingsKeys::launchAtLogin, false);
    // The fixture keeps only a raw pointer, and services() copies it when the view is made. The
    // fake must therefore be set before show() and outlive the view, which it does by being
    // declared earlier.
    FakeDesktopSettingsOpener desktop({DesktopSettingsOpener::Page::notifications});
    fixture.desktopSettings = &desktop;
    auto view = show(fixture);
    InAppSettingsController &controller = view->controller();
    controller.setLaunchAtLogin(true);
    save(*view, QStringLiteral("settings-general-login-refused"));

    // The fixture's callbacks read both values when they are called, so setting them now still
    // works although the view exists. They must be in place before the page opens and asks.
    fixture.notificationAnswer = CaptureNotificationDelivery::bannersDisabled;
    fixture.notificationRequestError = QStringLiteral("no service");
    controller.selectTab(QStringLiteral("Clipboard"));
    controller.setAutoSaveClipboard(false);
    save(*view, QStringLiteral("settings-clipboard-ask"));

    // The fixture's constructor has already started the shortcut manager, with nothing held
    // elsewhere. The combination is marked as held first and the manager started again after it.
    fixture.grabber.heldElsewhere = {{HotkeyPresets::keysym(HotkeyPreset::optionCommandP),
                                      HotkeyPresets::modifiers(HotkeyPreset::optionCommandP)}};
    fixture.hotkeys->start();
    controller.selectTab(QStringLiteral("Shortcuts"));
    save(*view, QStringLiteral("settings-shortcuts-taken"));

    // Both shortcuts get the same preset, which makes the conflict, and the manager is stopped
    // before the picture is taken.
    fixture.defaults.set(SettingsKeys::quickPasteShortcut, QStringLiteral("optionCommandV"));
    fixture.defaults.set(SettingsKeys::mainWindowShortcut, QStringLiteral("optionCommandV"));
    fixture.hotkeys->stop();
    controller.selectTab(QStringLiteral("Shortcuts"));
    save(*view, QStringLiteral("settings-shortcuts-conflict"));
}

TEST_P(SettingsDemoTest, SearchAndReveal) {
    SettingsFixture fixture;
    auto view = show(fixture);
    InAppSettingsController &controller = view->controller();
    controller.setSettingsSearchText(QStringLiteral("history"));
    save(*view, QStringLiteral("settings-search"));
    controller.setSettingsSearchText(QStringLiteral("zebra"));
    save(*view, QStringLiteral("settings-search-empty"));
    controller.setSettingsSearchText(QStringLiteral("max"));
    // openSearchResult() needs an entry and first() must not be called on an empty list, so the
    // assertion ends the test if "max" finds nothing.
    const QList<SettingsSearchEntry> results = controller.searchResults();
    ASSERT_FALSE(results.isEmpty());
    controller.openSearchResult(results.first());
    save(*view, QStringLiteral("settings-reveal"));
}

TEST_P(SettingsDemoTest, ApplicationPicker) {
    QList<DesktopEntry> entries;
    // Only the name is filled in; the other fields of each entry keep their defaults.
    for (const char *name :
         {"Terminal", "Text Editor", "Files", "Firefox", "KeePassXC", "Calculator", "Settings"}) {
        DesktopEntry entry;
        entry.name = QString::fromLatin1(name);
        entries.append(entry);
    }
    ApplicationPickerDialog dialog(
        ApplicationPickerModel(QVector<DesktopEntry>(entries.cbegin(), entries.cend()),
                               {QStringLiteral("Legacy Editor")}, {QStringLiteral("Files")}),
        nullptr);
    ThemeEnvironment::setForcedColorScheme(&dialog, GetParam());
    dialog.setPalette(ApplicationAppearance::palette(GetParam()));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Among the names listed above, only Calculator has no "e".
    QTest::keyClicks(dialog.filterField(), QStringLiteral("e"));
    SettingsFixture::turn();
    // save() takes only the settings view, so the dialog repeats its steps here: run the queued
    // work, render, and store under the scheme.
    UiDemo::save(UiDemo::render(dialog), QStringLiteral("settings-application-picker"), GetParam());
}

// Four tests with two schemes make eight runs. The lambda supplies each run's name suffix, which
// GoogleTest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, SettingsDemoTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return colorSchemeName(info.param).toStdString(); });

} // namespace
