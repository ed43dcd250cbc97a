#include "app/ApplicationAppearance.h"
#include "app/DashboardWindowActions.h"
#include "app/ShellCommands.h"
#include "app/StatusIconArtwork.h"
#include "app/StatusItemController.h"
#include "app/StatusMenuModel.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "sidebar/DetailsPresentation.h"
#include "support/FakeDesktopAppearance.h"
#include "ui/ThemeEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using Preference = DesktopAppearance::ColorSchemePreference;

// An entry as the user reads it: "Title|Shortcut" with "(off)" for an entry that cannot be used,
// "--" for a separator.
QString describe(const ShellMenuEntry &entry) {
    if (entry.isSeparator())
        return QStringLiteral("--");
    QString text = entry.title + QLatin1Char('|') + entry.shortcut.toString(QKeySequence::PortableText);
    if (!entry.enabled)
        text += QStringLiteral(" (off)");
    return text;
}

QStringList describe(const QList<ShellMenuEntry> &entries) {
    QStringList lines;
    for (const ShellMenuEntry &entry : entries)
        lines.append(describe(entry));
    return lines;
}

QStringList describe(const QMenu &menu) {
    QStringList lines;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            lines.append(QStringLiteral("--"));
            continue;
        }
        QString text =
            action->text() + QLatin1Char('|') + action->shortcut().toString(QKeySequence::PortableText);
        if (!action->isEnabled())
            text += QStringLiteral(" (off)");
        lines.append(text);
    }
    return lines;
}

TEST(StatusMenuModelTest, MenusInOrderWithTitlesShortcutsAndStates) {
    const struct {
        const char *name;
        QList<ShellMenuEntry> entries;
        QStringList expected;
    } cases[] = {
        {"status menu while capturing",
         StatusMenuModel::statusMenu(false, true),
         {"Settings...|Ctrl+S", "Check for Updates...|", "--", "Pause Kestrova|Ctrl+P", "--",
          "Quit Kestrova|Ctrl+Q"}},
        {"status menu while paused",
         StatusMenuModel::statusMenu(true, true),
         {"Settings...|Ctrl+S", "Check for Updates...|", "--", "Resume Kestrova|Ctrl+P", "--",
          "Quit Kestrova|Ctrl+Q"}},
        {"status menu of a build that cannot check for updates",
         StatusMenuModel::statusMenu(false, false),
         {"Settings...|Ctrl+S", "Check for Updates...| (off)", "--", "Pause Kestrova|Ctrl+P", "--",
          "Quit Kestrova|Ctrl+Q"}},
        {"window commands while capturing",
         StatusMenuModel::windowCommands(false),
         {QStringLiteral("Settings\u2026|Ctrl+S"), "Pause Kestrova|Ctrl+P"}},
        {"window commands while paused",
         StatusMenuModel::windowCommands(true),
         {QStringLiteral("Settings\u2026|Ctrl+S"), "Resume Kestrova|Ctrl+P"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(c.entries), c.expected) << c.name;

    const QList<ShellMenuEntry> status = StatusMenuModel::statusMenu(false, true);
    const QList<std::optional<ShellCommand>> commands = {ShellCommand::openSettings,
                                                         ShellCommand::checkForUpdates,
                                                         std::nullopt,
                                                         ShellCommand::togglePause,
                                                         std::nullopt,
                                                         ShellCommand::quit};
    ASSERT_EQ(status.size(), commands.size());
    for (qsizetype i = 0; i < status.size(); ++i)
        EXPECT_EQ(status[i].command, commands[i]) << i;
}

TEST(StatusMenuModelTest, IconStateAndClickResponses) {
    EXPECT_EQ(StatusMenuModel::statusLabel(false), QStringLiteral("Kestrova"));
    EXPECT_EQ(StatusMenuModel::statusLabel(true), QStringLiteral("Kestrova Paused"));
    EXPECT_DOUBLE_EQ(StatusMenuModel::iconOpacity(false), 1.0);
    EXPECT_DOUBLE_EQ(StatusMenuModel::iconOpacity(true), 0.45);

    using Response = StatusMenuModel::ClickResponse;
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        Response expected;
    } clicks[] = {
        {QSystemTrayIcon::Trigger, Response::openDashboard},
        {QSystemTrayIcon::DoubleClick, Response::openDashboard},
        {QSystemTrayIcon::MiddleClick, Response::openDashboard},
        {QSystemTrayIcon::Context, Response::contextMenu},
        {QSystemTrayIcon::Unknown, Response::nothing},
    };
    for (const auto &c : clicks)
        EXPECT_EQ(StatusMenuModel::responseTo(c.reason), c.expected) << int(c.reason);
}

TEST(StatusIconArtworkTest, ALightGlyphOnADarkPanelAndADarkOneOnALightPanel) {
    EXPECT_GT(StatusIconArtwork::glyphColor(ColorScheme::dark).lightness(), 200);
    EXPECT_LT(StatusIconArtwork::glyphColor(ColorScheme::light).lightness(), 60);
}

// The alpha of the icon's most opaque pixel, and the glyph's colour (in the middle of the clip,
// clear of the halo around the glyph).
struct IconLook {
    int maxAlpha = 0;
    QColor color;
};

IconLook look(const QIcon &icon) {
    const QImage image = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
    IconLook result;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result.maxAlpha = std::max(result.maxAlpha, image.pixelColor(x, y).alpha());
    result.color = image.pixelColor(32, 12); // (12, 4.5) of the glyph's 24-unit grid
    return result;
}

// The WCAG contrast ratio of two opaque colours.
double contrastRatio(const QColor &a, const QColor &b) {
    const double la = DetailsPresentation::relativeLuminance(a);
    const double lb = DetailsPresentation::relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How legibly an icon reads on a panel: the contrast with the panel that the icon's most contrasting
// pixels reach, counting as many of them as half the pixels the glyph covers. The glyph's shape
// (or an outline of it) must stand out, not a few stray pixels.
double legibility(const QImage &icon, const QColor &panel) {
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    const QImage glyph = StatusIconArtwork::render(qRound(icon.width() / icon.devicePixelRatio()),
                                                   icon.devicePixelRatio(), Qt::black, 1.0)
                             .convertToFormat(QImage::Format_ARGB32);
    qsizetype glyphPixels = 0;
    std::vector<double> contrasts;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            glyphPixels += qAlpha(glyph.pixel(x, y)) > 127;
            const QColor pixel = argb.pixelColor(x, y);
            const double a = pixel.alphaF();
            const QColor shown = QColor::fromRgbF(float(pixel.redF() * a + panel.redF() * (1 - a)),
                                                  float(pixel.greenF() * a + panel.greenF() * (1 - a)),
                                                  float(pixel.blueF() * a + panel.blueF() * (1 - a)));
            contrasts.push_back(contrastRatio(shown, panel));
        }
    std::sort(contrasts.begin(), contrasts.end(), std::greater<>());
    return contrasts.at(size_t(glyphPixels / 2));
}

class StatusItemTest : public ::testing::Test {
protected:
    StatusItemTest()
        : defaults(folder.filePath(QStringLiteral("settings.json")))
        , theme(&desktop) {}

    ShellCommands::Callbacks recordingCallbacks() {
        return {
            [this] { calls.append(QStringLiteral("openAppWindow")); },
            [this] { calls.append(QStringLiteral("switchToSettingsTab")); },
            [this] { calls.append(QStringLiteral("checkForUpdates")); },
            [this] { calls.append(QStringLiteral("quit")); },
        };
    }

    // Builds the shell the way the application does, over the settings as they are now.
    void build(ShellCommands::Callbacks callbacks) {
        commands.emplace(defaults, std::move(callbacks));
        statusItem.emplace(*commands, theme);
        windowActions.emplace(*commands);
    }
    void build() { build(recordingCallbacks()); }

    std::optional<bool> storedPaused() const {
        const QVariant value = defaults.persistentObject(SettingsKeys::isTrackingPaused);
        return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }

    // Everything that shows the pause state, as one line each.
    QStringList shownState() {
        const IconLook icon = look(statusItem->trayIcon().icon());
        return {
            statusItem->trayIcon().toolTip(),
            QString::number(qRound(icon.maxAlpha / 255.0 * 100)),
            statusItem->action(ShellCommand::togglePause)->text(),
            windowActions->pauseAction()->text(),
        };
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    FakeDesktopAppearance desktop;
    ThemeEnvironment theme;
    QStringList calls;
    std::optional<ShellCommands> commands;
    std::optional<StatusItemController> statusItem;
    std::optional<DashboardWindowActions> windowActions;
};

const QStringList capturing = {"Kestrova", "100", "Pause Kestrova", "Pause Kestrova"};
const QStringList paused = {"Kestrova Paused", "45", "Resume Kestrova", "Resume Kestrova"};

TEST_F(StatusItemTest, TogglingTwiceFromEitherPlaceRestoresTheSettingTheIconAndEveryTitle) {
    build();
    EXPECT_EQ(shownState(), capturing);
    EXPECT_EQ(storedPaused(), std::nullopt);

    statusItem->action(ShellCommand::togglePause)->trigger();
    EXPECT_EQ(storedPaused(), true);
    EXPECT_TRUE(statusItem->isShownPaused());
    EXPECT_EQ(shownState(), paused);

    windowActions->pauseAction()->trigger();
    EXPECT_EQ(storedPaused(), false);
    EXPECT_FALSE(statusItem->isShownPaused());
    EXPECT_EQ(shownState(), capturing);

    windowActions->pauseAction()->trigger();
    statusItem->action(ShellCommand::togglePause)->trigger();
    EXPECT_EQ(storedPaused(), false);
    EXPECT_EQ(shownState(), capturing);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();
}

TEST_F(StatusItemTest, APausedStateStoredBeforeLaunchShowsAtOnce) {
    defaults.setValue(SettingsKeys::isTrackingPaused, true);
    build();
    EXPECT_EQ(shownState(), paused);
    EXPECT_EQ(describe(statusItem->menu()), describe(StatusMenuModel::statusMenu(true, true)));
}

TEST_F(StatusItemTest, EveryPlaceFollowsTheSettingChangedElsewhere) {
    build();
    defaults.setValue(SettingsKeys::isTrackingPaused, true);
    EXPECT_EQ(shownState(), paused);
    // Writing the same value again changes nothing shown.
    defaults.setValue(SettingsKeys::isTrackingPaused, true);
    EXPECT_EQ(shownState(), paused);
    // Removing the key reads as not paused.
    defaults.remove(SettingsKeys::isTrackingPaused);
    EXPECT_EQ(shownState(), capturing);
    // Another key leaves the state alone.
    defaults.setValue(SettingsKeys::launchAtLogin, false);
    EXPECT_EQ(shownState(), capturing);
}

TEST_F(StatusItemTest, TheMenuShowsTheCurrentStateWhenItIsAboutToShow) {
    build();
    // A change the menu was not told of, as when the settings file is replaced while nothing listens.
    {
        const QSignalBlocker blocker(&defaults);
        defaults.setValue(SettingsKeys::isTrackingPaused, true);
    }
    Q_EMIT statusItem->menu().aboutToShow();
    EXPECT_EQ(describe(statusItem->menu()), describe(StatusMenuModel::statusMenu(true, true)));
}

TEST_F(StatusItemTest, SettingsOpensTheWindowBeforeAskingForTheSettingsScreen) {
    build();
    statusItem->action(ShellCommand::openSettings)->trigger();
    EXPECT_EQ(calls, QStringList({"openAppWindow", "switchToSettingsTab"}));
    calls.clear();
    windowActions->settingsAction()->trigger();
    EXPECT_EQ(calls, QStringList({"openAppWindow", "switchToSettingsTab"}));
}

TEST_F(StatusItemTest, TheWindowsShortcutsWorkWhileItIsActive) {
    build();
    QWidget window;
    windowActions->addTo(&window);
    EXPECT_EQ(window.actions(),
              QList<QAction *>({windowActions->settingsAction(), windowActions->pauseAction()}));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(storedPaused(), true);
    EXPECT_EQ(shownState(), paused);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList({"openAppWindow", "switchToSettingsTab"}));
}

TEST_F(StatusItemTest, ClicksAndMenuEntriesReachTheirCommands) {
    build();
    const struct {
        const char *name;
        std::function<void()> act;
        QStringList expected;
    } cases[] = {
        {"left click",
         [&] { Q_EMIT statusItem->trayIcon().activated(QSystemTrayIcon::Trigger); },
         {"openAppWindow"}},
        {"middle click",
         [&] { Q_EMIT statusItem->trayIcon().activated(QSystemTrayIcon::MiddleClick); },
         {"openAppWindow"}},
        {"right click: the menu only",
         [&] { Q_EMIT statusItem->trayIcon().activated(QSystemTrayIcon::Context); },
         {}},
        {"unknown", [&] { Q_EMIT statusItem->trayIcon().activated(QSystemTrayIcon::Unknown); }, {}},
        {"check for updates",
         [&] { statusItem->action(ShellCommand::checkForUpdates)->trigger(); },
         {"checkForUpdates"}},
        {"quit", [&] { statusItem->action(ShellCommand::quit)->trigger(); }, {"quit"}},
    };
    for (const auto &c : cases) {
        calls.clear();
        c.act();
        EXPECT_EQ(calls, c.expected) << c.name;
    }
    EXPECT_EQ(statusItem->trayIcon().contextMenu(), &statusItem->menu());
}

TEST_F(StatusItemTest, WithoutAnUpdateCheckItsEntryCannotBeUsed) {
    ShellCommands::Callbacks callbacks = recordingCallbacks();
    callbacks.checkForUpdates = nullptr;
    build(std::move(callbacks));
    EXPECT_FALSE(statusItem->action(ShellCommand::checkForUpdates)->isEnabled());
    Q_EMIT statusItem->menu().aboutToShow();
    EXPECT_FALSE(statusItem->action(ShellCommand::checkForUpdates)->isEnabled());
    EXPECT_TRUE(statusItem->action(ShellCommand::quit)->isEnabled());
}

TEST_F(StatusItemTest, TheGlyphTakesThePanelsForegroundAndFollowsTheDesktop) {
    desktop.setColorSchemePreference(Preference::preferDark);
    build();
    EXPECT_EQ(look(statusItem->trayIcon().icon()).color.rgb(),
              StatusIconArtwork::glyphColor(ColorScheme::dark).rgb());

    desktop.setColorSchemePreference(Preference::preferLight);
    EXPECT_EQ(look(statusItem->trayIcon().icon()).color.rgb(),
              StatusIconArtwork::glyphColor(ColorScheme::light).rgb());

    // A paused icon keeps its colour and only fades.
    statusItem->action(ShellCommand::togglePause)->trigger();
    const IconLook dimmed = look(statusItem->trayIcon().icon());
    EXPECT_EQ(dimmed.color.rgb(), StatusIconArtwork::glyphColor(ColorScheme::light).rgb());
    EXPECT_NEAR(dimmed.maxAlpha, 0.45 * 255, 2);
}

// The panel is the desktop's: the application's appearance mode never tints the glyph, whether
// the desktop states its scheme or only themes Qt with its palette.
TEST_F(StatusItemTest, TheGlyphFollowsTheDesktopsSchemeNotTheAppearanceMode) {
    const struct {
        const char *name;
        AppAppearanceMode mode;
        Preference desktopPreference;
        ColorScheme desktopPalette;
        ColorScheme panel;
    } cases[] = {
        {"dark mode, light desktop palette", AppAppearanceMode::dark, Preference::noPreference,
         ColorScheme::light, ColorScheme::light},
        {"dark mode, desktop prefers light", AppAppearanceMode::dark, Preference::preferLight,
         ColorScheme::light, ColorScheme::light},
        {"light mode, dark desktop palette", AppAppearanceMode::light, Preference::noPreference,
         ColorScheme::dark, ColorScheme::dark},
        {"light mode, desktop prefers dark", AppAppearanceMode::light, Preference::preferDark,
         ColorScheme::light, ColorScheme::dark},
        {"following the desktop", AppAppearanceMode::system, Preference::noPreference, ColorScheme::dark,
         ColorScheme::dark},
    };
    ApplicationAppearance appearance(theme);
    build();
    for (const auto &c : cases) {
        // The desktop's theme palette, seen while the application follows the desktop.
        appearance.apply(AppAppearanceMode::system);
        QApplication::setPalette(ApplicationAppearance::palette(c.desktopPalette));
        desktop.setColorSchemePreference(c.desktopPreference);
        // Following the desktop again would hand the palette back to the platform's.
        if (c.mode != AppAppearanceMode::system)
            appearance.apply(c.mode);
        for (bool pausedNow : {false, true}) {
            if (commands->isPaused() != pausedNow)
                statusItem->action(ShellCommand::togglePause)->trigger();
            const IconLook icon = look(statusItem->trayIcon().icon());
            // Within the rounding of a faded pixel.
            const QColor expected = StatusIconArtwork::glyphColor(c.panel);
            EXPECT_NEAR(icon.color.red(), expected.red(), 2) << c.name << pausedNow;
            EXPECT_NEAR(icon.color.green(), expected.green(), 2) << c.name << pausedNow;
            EXPECT_NEAR(icon.color.blue(), expected.blue(), 2) << c.name << pausedNow;
            EXPECT_NEAR(icon.maxAlpha, (pausedNow ? 0.45 : 1.0) * 255, 2) << c.name;
        }
    }
    appearance.apply(AppAppearanceMode::system);
    QApplication::setPalette(QPalette());
}

// The panel's colour is not known on every tray, and a panel need not follow the desktop's scheme
// (a dark panel on a light desktop): the icon reads on a light and on a dark panel whatever the
// scheme, at the 3:1 contrast asked of graphics. Paused, it is faded by design (the glyph alone on
// a panel of its own tone reaches about 2:1 then), yet still stands out from either panel.
TEST_F(StatusItemTest, TheIconReadsOnALightAndADarkPanelWhateverTheDesktopsScheme) {
    const QColor lightPanel(0xF0, 0xF0, 0xF0);
    const QColor darkPanel(0x20, 0x20, 0x20);
    build();
    for (Preference preference : {Preference::preferLight, Preference::preferDark}) {
        desktop.setColorSchemePreference(preference);
        for (bool pausedNow : {false, true}) {
            if (commands->isPaused() != pausedNow)
                statusItem->action(ShellCommand::togglePause)->trigger();
            for (int size : {16, 22, 24}) {
                const QImage icon = statusItem->trayIcon().icon().pixmap(QSize(size, size)).toImage();
                ASSERT_EQ(icon.width(), size);
                for (const QColor &panel : {lightPanel, darkPanel}) {
                    const double contrast = legibility(icon, panel);
                    EXPECT_GE(contrast, pausedNow ? 1.5 : 3.0)
                        << (preference == Preference::preferDark ? "dark" : "light") << " scheme, "
                        << (pausedNow ? "paused, " : "capturing, ") << size << " px, panel "
                        << panel.name().toStdString();
                }
            }
        }
    }
}

TEST(StatusIconArtworkTest, EverySizeHoldsTheGlyphInsideItsSquare) {
    for (int size : StatusIconArtwork::sizes()) {
        const QImage image = StatusIconArtwork::render(size, 2.0, Qt::black, 1.0);
        ASSERT_EQ(image.size(), QSize(size * 2, size * 2));
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += qAlpha(image.pixel(x, y)) > 128;
        // Drawn, and neither a blank nor a filled square.
        EXPECT_GT(covered, image.width() * image.height() / 10) << size;
        EXPECT_LT(covered, image.width() * image.height() * 6 / 10) << size;
        // Nothing touches the outermost column on either side: the glyph is not clipped. Nor is
        // its halo, on any side.
        const QImage ringed = StatusIconArtwork::render(size, 1.0, Qt::black, 1.0, Qt::white);
        for (int y = 0; y < image.height(); ++y) {
            EXPECT_EQ(qAlpha(image.pixel(0, y)), 0) << size;
            EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, y)), 0) << size;
        }
        for (int i = 0; i < ringed.width(); ++i) {
            for (const QPoint edge :
                 {QPoint(0, i), QPoint(ringed.width() - 1, i), QPoint(i, 0), QPoint(i, ringed.height() - 1)})
                EXPECT_EQ(qAlpha(ringed.pixel(edge)), 0) << size << " at " << edge.x() << "," << edge.y();
        }
    }
}

} // namespace
