/*
 * Sets a state outside the settings screen, such as the login entry, the settings file, the key
 * grabber or a desktop that cannot open folders, and checks that the open page shows that state
 * and not merely what was stored. The fixture holds the state, and a test changes it before the
 * view is made or while it is open. In the second case the test also sets off the path by which
 * the change reaches the page: a click, the app becoming active, the file watch or a new start of
 * the hotkeys.
 */
#include "SettingsFixture.h"
#include "settings/FastPasteSettingsPage.h"
#include "settings/GeneralSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsFeedbackView.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTextButton.h"
#include "settings/ShortcutsSettingsPage.h"
#include "ui/GlyphView.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// What the settings screen shows matches what is so, whatever the settings file says, and follows
// what changes outside the screen.
class SettingsTruthfulStatesTest : public ::testing::Test {
protected:
    void show() {
        view = fixture.makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Selects the tab through the controller, not by a click. A wrong page type is reported with
    // EXPECT_NE, because the ASSERT macros cannot be used in a function that returns a value; the
    // caller then gets null.
    template <typename Page> Page *open(const QString &tab) {
        view->controller().selectTab(tab);
        auto *page = qobject_cast<Page *>(view->shownPage());
        EXPECT_NE(page, nullptr) << tab.toStdString();
        return page;
    }
    // The click goes to the middle of the widget, which has to be scrolled into view first. The
    // widget must belong to the shown page, since it is that page's scroll area that moves.
    void click(QWidget *widget) {
        view->shownScrollArea()->ensureWidgetVisible(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    SettingsFixture fixture;
    std::unique_ptr<InAppSettingsView> view;
};

struct LaunchAtLoginCase {
    const char *name;
    bool installed;
    LoginItemStatus entry;
    std::optional<bool> setting; // none: never written, the default
    bool shown;
};

// In this table the switch is on only when the copy is installed and its entry is enabled; the
// stored setting decides nothing. The last row has false stored and shows on, the fourth has true
// stored and shows off.
TEST_F(SettingsTruthfulStatesTest, LaunchAtLoginShowsWhetherKestrovaStartsAtLogin) {
    const LaunchAtLoginCase cases[] = {
        {"a build tree, at first start", false, LoginItemStatus::notRegistered, std::nullopt, false},
        {"a build tree with an entry of an installed copy", false, LoginItemStatus::enabled, true, false},
        {"installed, no entry yet", true, LoginItemStatus::notRegistered, std::nullopt, false},
        {"installed, entry removed by hand", true, LoginItemStatus::notRegistered, true, false},
        {"installed, entry turned off in the desktop", true, LoginItemStatus::requiresApproval, true, false},
        {"installed, entry in place", true, LoginItemStatus::enabled, std::nullopt, true},
        {"installed, entry made outside Kestrova", true, LoginItemStatus::enabled, false, true},
    };
    for (const LaunchAtLoginCase &c : cases) {
        SCOPED_TRACE(c.name);
        fixture.installed = c.installed;
        fixture.loginItem.setStatus(c.entry);
        // Removing the key brings back the never written state, which an earlier case may have
        // ended by storing a value.
        if (c.setting)
            fixture.defaults.set(SettingsKeys::launchAtLogin, *c.setting);
        else
            fixture.defaults.remove(SettingsKeys::launchAtLogin);
        show();
        auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
        EXPECT_EQ(page->launchAtLoginSwitch()->isOn(), c.shown);
        EXPECT_FALSE(page->startupFeedbackView()->isVisibleTo(page));
        // The view goes before the next case alters the fixture, so each case tests what a page
        // shows when it opens, not how it follows a change.
        view.reset();
    }
}

TEST_F(SettingsTruthfulStatesTest, LaunchAtLoginFollowsTheEntryAndARefusalLeavesItOff) {
    fixture.installed = false;
    show();
    auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
    SettingsSwitch *toggle = page->launchAtLoginSwitch();
    ASSERT_FALSE(toggle->isOn());

    // A build tree refuses: the line says why, the switch stays off.
    click(toggle);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(page->startupFeedbackView()->isVisibleTo(page));
    // The refusal comes before the login item is asked to register anything.
    EXPECT_EQ(fixture.loginItem.registerCalls, 0);

    // Installed: turned on for real, then the entry is removed in the desktop's settings.
    fixture.installed = true;
    // The same page is still open, so whether the copy is installed is asked at the click and not
    // remembered from when the page was made.
    click(toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(fixture.loginItem.status(), LoginItemStatus::enabled);
    fixture.loginItem.setStatus(LoginItemStatus::notRegistered);
    // The entry was changed behind the screen's back, and becoming active is a moment at which the
    // page catches up. The test calls the handler itself instead of switching windows.
    view->controller().handleAppDidBecomeActive();
    EXPECT_FALSE(toggle->isOn());
}

TEST_F(SettingsTruthfulStatesTest, OpenAutostartFolderMakesAPrivateFolderFirst) {
    const QString autostart = fixture.folder.filePath(QStringLiteral("autostart"));
    ASSERT_FALSE(QFileInfo::exists(autostart));
    fixture.installed = false;
    show();
    auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
    click(page->launchAtLoginSwitch()); // refused: the line and the button show
    ASSERT_TRUE(page->openAutostartFolderButton()->isVisibleTo(page));

    click(page->openAutostartFolderButton());
    ASSERT_TRUE(QFileInfo(autostart).isDir());
    // Read with stat so that the mask 07777 covers the set-user-ID, set-group-ID and sticky bits
    // besides the nine permission bits. Only 0700 passes: the owner may read, write and enter,
    // everyone else nothing.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(autostart).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0700));
    ASSERT_EQ(fixture.opened.size(), 1);
    EXPECT_EQ(fixture.opened.first(), QUrl::fromLocalFile(autostart));
}

// Without a program that opens folders the click is not silent: the row says so and where the
// folder is, and a later open that works takes the line away.
TEST_F(SettingsTruthfulStatesTest, AnAutostartFolderNothingCanOpenIsNamedUnderItsButton) {
    const QString autostart = fixture.folder.filePath(QStringLiteral("autostart"));
    fixture.installed = false;
    fixture.desktopOpensUrls = false;
    show();
    auto *page = open<GeneralSettingsPage>(QStringLiteral("General"));
    click(page->launchAtLoginSwitch()); // refused: the line and the button show
    SettingsFeedbackView *line = page->autostartFolderFeedbackView();
    EXPECT_FALSE(line->isVisibleTo(page));

    click(page->openAutostartFolderButton());
    // The attempt is recorded although it fails, so the count of 2 further down means that the
    // second click really tried again.
    ASSERT_EQ(fixture.opened.size(), 1);
    const QString said =
        QStringLiteral("Couldn't open the autostart folder. Open it in your file manager: ") +
        QDir::toNativeSeparators(autostart);
    ASSERT_TRUE(line->isVisibleTo(page));
    // One text has to arrive in three places: the state of the row, the label that is drawn and
    // the announcement.
    EXPECT_EQ(line->feedback(), SettingsFeedback::failure(said));
    EXPECT_EQ(line->messageLabel()->text(), said);
    EXPECT_EQ(fixture.announced.last(), said);

    fixture.desktopOpensUrls = true;
    click(page->openAutostartFolderButton());
    EXPECT_EQ(fixture.opened.size(), 2);
    EXPECT_FALSE(line->isVisibleTo(page));
}

TEST_F(SettingsTruthfulStatesTest, AWholeNumberWrittenByHandShowsAtOnce) {
    fixture.defaults.watchFile();
    show();
    auto *page = open<FastPasteSettingsPage>(QStringLiteral("Fast Paste"));
    ASSERT_EQ(page->maximumResultsValue()->text(), QStringLiteral("9"));
    {
        // The inner block closes the file, which writes out its buffer, before the wait begins.
        // Truncating replaces the whole content, so this one value is all that the file holds.
        QFile file(fixture.defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"format": 1, "values": {"quickPasteMaxItems": {"type": "integer", "value": 5}}})");
    }
    // The page learns of the change while events are processed, so the test waits for it: until 5
    // shows, or 10 seconds at most.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->maximumResultsValue()->text() == QStringLiteral("5"); }, 10000));
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::quickPasteMaxItems), 5);
}

struct AccessCase {
    const char *name;
    bool canGrab;
    QList<HotkeyPreset> heldElsewhere;
    bool availableLineShown;
    QString text; // of the line, or of the block when keys cannot be taken
    QString glyph;
};

// The Shortcut Access section agrees with the shortcut rows above it.
TEST_F(SettingsTruthfulStatesTest, ShortcutAccessAgreesWithTheShortcutStates) {
    const HotkeyPreset quickPaste = HotkeyPreset::superShiftV; // the defaults
    const HotkeyPreset mainWindow = HotkeyPreset::superAltP;
    const QList<AccessCase> cases{
        {"every shortcut grabbed",
         true,
         {},
         true,
         "Shortcuts are available across your computer.",
         "checkmark.circle"},
        {"one held by another application",
         true,
         {mainWindow},
         true,
         "Some shortcuts are used by another application. The others are available across your computer.",
         "exclamationmark.triangle.fill"},
        {"both held by another application",
         true,
         {quickPaste, mainWindow},
         true,
         "No shortcut is available across your computer: each one set is used by another application. "
         "Choose other shortcuts above.",
         "exclamationmark.triangle.fill"},
        {"keys cannot be taken from the X server",
         false,
         {},
         false,
         "Shortcuts currently work only inside Kestrova, because its key grabber could not reach the X "
         "server. Once Kestrova runs in an X11 session it can connect to, choose Retry to use them in every "
         "application.",
         ""},
    };
    // One page stays open for all cases, so its texts and glyphs have to follow each new start of
    // the hotkeys.
    show();
    auto *page = open<ShortcutsSettingsPage>(QStringLiteral("Shortcuts"));
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The grabber is set up completely before start is called. The list is cleared first, or
        // the presets of the previous case would still count as held.
        fixture.grabber.available = c.canGrab;
        fixture.grabber.heldElsewhere.clear();
        for (HotkeyPreset preset : c.heldElsewhere)
            fixture.grabber.heldElsewhere.append(
                {HotkeyPresets::keysym(preset), HotkeyPresets::modifiers(preset)});
        fixture.hotkeys->start();

        EXPECT_EQ(page->availableLine()->isVisibleTo(page), c.availableLineShown);
        EXPECT_EQ(page->unavailableBlock()->isVisibleTo(page), !c.availableLineShown);
        QWidget *shown = c.availableLineShown ? page->availableLine() : page->unavailableBlock();
        EXPECT_EQ(shown->findChild<ThemedLabel *>()->text(), c.text);
        if (c.availableLineShown) {
            EXPECT_EQ(page->availableLine()->accessibleName(), c.text);
            EXPECT_EQ(page->availableLine()->findChild<GlyphView *>()->glyphName(), c.glyph);
        }
        // True in the second and third case. In the last one no keys can be taken at all, but no
        // other application holds this shortcut, so its row must not blame one.
        EXPECT_EQ(page->mainWindowTakenLine()->isVisibleTo(page), c.heldElsewhere.contains(mainWindow));
    }
}

} // namespace
