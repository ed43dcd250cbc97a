/*
 * Checks how the chosen appearance travels from stored text to a mode and from there to what is
 * painted. The first tests cover the text: exact raw values are read back, and anything else
 * counts as following the desktop. The fixture tests then apply modes through
 * ApplicationAppearance and look at two results, the colour scheme of the theme environment and
 * the application palette that Qt's standard widgets use. A fake desktop supplies the preference
 * that a fixed mode overrides and the system mode gives way to.
 */
#include "shell/AppAppearanceMode.h"
#include "app/ApplicationAppearance.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeDesktopAppearance.h"
#include "ui/ThemeEnvironment.h"

#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AppAppearanceMode, RawValuesRoundTripExactlyInTheirListedOrder) {
    const QList<AppAppearanceMode> modes = allAppAppearanceModes();
    // The order is compared too, so a new mode has to be given its place in this list.
    ASSERT_EQ(modes, (QList<AppAppearanceMode>{AppAppearanceMode::system, AppAppearanceMode::light,
                                               AppAppearanceMode::dark}));
    QStringList raw;
    for (const AppAppearanceMode mode : modes) {
        raw += rawValue(mode);
        EXPECT_EQ(appAppearanceModeFromRawValue(rawValue(mode)), mode);
    }
    EXPECT_EQ(raw, (QStringList{QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")}));

    // Near misses in case or spacing are refused, not corrected. The empty string is refused as
    // well.
    for (const char *text : {"Dark", "LIGHT", " dark", "light ", "", "auto", "System"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(appAppearanceModeFromRawValue(QString::fromUtf8(text)), std::nullopt);
    }
    const QSet<AppAppearanceMode> set{AppAppearanceMode::dark, AppAppearanceMode::dark,
                                      AppAppearanceMode::light};
    // Three entries with dark given twice leave two, which needs the hash and the equality of the
    // modes to agree.
    EXPECT_EQ(set.size(), 2);
}

TEST(AppAppearanceMode, StoredTextThatNamesNoModeFollowsTheDesktop) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(storedAppAppearanceMode(defaults), AppAppearanceMode::system) << "nothing stored";

    // From here a default is registered as well, so the cases below must win over it or fall back
    // to the same mode.
    defaults.registerDefaults({{SettingsKeys::appearanceMode, QStringLiteral("system")}});
    struct Case {
        QVariant stored;
        AppAppearanceMode mode;
    };
    const Case cases[] = {
        {QStringLiteral("light"), AppAppearanceMode::light},
        {QStringLiteral("dark"), AppAppearanceMode::dark},
        {QStringLiteral("system"), AppAppearanceMode::system},
        {QStringLiteral("Dark"), AppAppearanceMode::system},
        {QStringLiteral("nonsense"), AppAppearanceMode::system},
        {QVariant(true), AppAppearanceMode::system},
        {QVariant(qlonglong(2)), AppAppearanceMode::system},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The cases overwrite one key in turn. The last ones store a boolean and a number, since a
        // settings file may hold a value of another type than text.
        defaults.setValue(SettingsKeys::appearanceMode, c.stored);
        EXPECT_EQ(storedAppAppearanceMode(defaults), c.mode);
    }
}

class ApplicationAppearanceTest : public ::testing::Test {
protected:
    // The palette belongs to the whole process and would colour the tests that follow. Setting a
    // default-constructed one takes the change back.
    ~ApplicationAppearanceTest() override { QApplication::setPalette(QPalette()); }

    // The colour group is named so that a widget in an inactive window is compared by the same
    // colour as the application palette.
    static QColor windowColor(const QPalette &palette) {
        return palette.color(QPalette::Active, QPalette::Window);
    }

    FakeDesktopAppearance desktop;
    // Watches the fake above it and is in turn changed by the member below, so the three must stay
    // in this order.
    ThemeEnvironment environment{&desktop};
    ApplicationAppearance appearance{environment};
};

TEST_F(ApplicationAppearanceTest, AFixedModeWinsOverTheDesktopForOurPaintingAndQtsWidgets) {
    // The desktop prefers the opposite of the mode applied next, so a dark result can only come
    // from that mode.
    desktop.setColorSchemePreference(DesktopAppearance::ColorSchemePreference::preferLight);
    QPushButton button;

    appearance.apply(AppAppearanceMode::dark);
    EXPECT_EQ(environment.appearanceOverride(), ColorScheme::dark);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::dark);
    // Lightness runs from 0 to 255, so 128 parts dark from light. Window colour and button text
    // must fall on opposite sides.
    EXPECT_LT(windowColor(QApplication::palette()).lightness(), 128);
    QCoreApplication::processEvents(); // widgets that exist learn of the palette through an event
    EXPECT_LT(windowColor(button.palette()).lightness(), 128) << "standard widgets follow the mode";
    EXPECT_GT(button.palette().color(QPalette::ButtonText).lightness(), 128);
    EXPECT_LT(windowColor(QPushButton().palette()).lightness(), 128) << "and so do new ones";

    appearance.apply(AppAppearanceMode::light);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::light);
    QCoreApplication::processEvents();
    EXPECT_GT(windowColor(button.palette()).lightness(), 128);

    // A light mode stays light when the desktop turns dark.
    desktop.setColorSchemePreference(DesktopAppearance::ColorSchemePreference::preferDark);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::light);
}

TEST_F(ApplicationAppearanceTest, SystemHandsBothBackToTheDesktop) {
    const QColor desktopWindow = windowColor(QApplication::palette());
    desktop.setColorSchemePreference(DesktopAppearance::ColorSchemePreference::preferLight);
    appearance.apply(AppAppearanceMode::dark);
    // Without a real change of palette first, finding the old colour again below would prove
    // nothing.
    ASSERT_NE(windowColor(QApplication::palette()), desktopWindow);

    // Made after the dark mode is applied, so it sees only the step from dark to the desktop's
    // light. A count of two would mean another scheme showed in between.
    QSignalSpy changes(&environment, &ThemeEnvironment::colorSchemeChanged);
    appearance.apply(AppAppearanceMode::system);
    EXPECT_EQ(environment.appearanceOverride(), std::nullopt);
    EXPECT_EQ(windowColor(QApplication::palette()), desktopWindow);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::light);
    EXPECT_EQ(changes.count(), 1) << "no flicker through another scheme on the way";

    desktop.setColorSchemePreference(DesktopAppearance::ColorSchemePreference::preferDark);
    EXPECT_EQ(environment.colorScheme(), ColorScheme::dark) << "the desktop is followed again";
}

TEST_F(ApplicationAppearanceTest, TheStoredModeIsApplied) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    defaults.setValue(SettingsKeys::appearanceMode, QStringLiteral("dark"));
    appearance.applyStored(defaults);
    EXPECT_EQ(environment.appearanceOverride(), ColorScheme::dark);

    // The capital letter makes this an unknown text, so the dark override set just before must be
    // lifted, not kept.
    defaults.setValue(SettingsKeys::appearanceMode, QStringLiteral("Dark"));
    appearance.applyStored(defaults);
    EXPECT_EQ(environment.appearanceOverride(), std::nullopt);
}

TEST_F(ApplicationAppearanceTest, AFollowedModeIsAppliedTheMomentItChanges) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    desktop.setColorSchemePreference(DesktopAppearance::ColorSchemePreference::preferLight);
    defaults.setValue(SettingsKeys::appearanceMode, QStringLiteral("light"));
    // Declared after the settings and therefore destroyed before them.
    QObject owner;
    appearance.followStored(defaults, &owner);
    EXPECT_EQ(environment.appearanceOverride(), ColorScheme::light);
    QSignalSpy changes(&environment, &ThemeEnvironment::colorSchemeChanged);
    defaults.setValue(SettingsKeys::appearanceMode, QStringLiteral("dark"));
    EXPECT_EQ(environment.appearanceOverride(), ColorScheme::dark);
    defaults.setValue(SettingsKeys::appearanceMode, QStringLiteral("dark")); // the same: nothing to do
    defaults.remove(SettingsKeys::appearanceMode);
    EXPECT_EQ(environment.appearanceOverride(), std::nullopt);
    // Light to dark is one change and storing dark again is none. Removing the key returns to the
    // desktop, which prefers light, and is the second.
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
