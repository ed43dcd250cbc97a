/*
 * Checks how a desktop string and a settings page become a program with its arguments, and how
 * that program is then run. The first test passes a table of desktop strings to the static
 * command() lookup. The second builds an opener for KDE from two lambdas, one that finds a program
 * and one that starts it, so no real program runs and the test can inspect what would have been
 * started.
 */
#include "platform/desktop/XdgDesktopSettingsOpener.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Command = XdgDesktopSettingsOpener::Command;
using Page = DesktopSettingsOpener::Page;

TEST(XdgDesktopSettingsOpenerTest, EachKnownDesktopHasItsNotificationSettingsProgram) {
    struct Case {
        const char *currentDesktop;
        // std::nullopt means no program for this desktop, unlike a command with an empty argument
        // list, which Xfce has.
        std::optional<Command> command;
    };
    const Command gnome{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}};
    const Command kde{QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}};
    const Command xfce{QStringLiteral("xfce4-notifyd-config"), {}};
    const Case cases[] = {
        {"GNOME", gnome},
        {"ubuntu:GNOME", gnome},
        {"gnome", gnome},
        {"KDE", kde},
        {"XFCE", xfce},
        {"X-Cinnamon", std::nullopt},
        {"LXQt", std::nullopt},
        {"", std::nullopt},
        {"GNOME-Classic", std::nullopt}, // not GNOME itself without "GNOME" in the list
        {"GNOME-Classic:GNOME", gnome},
        {"; gnome-control-center", std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.currentDesktop);
        EXPECT_EQ(
            XdgDesktopSettingsOpener::command(Page::notifications, QString::fromLatin1(test.currentDesktop)),
            test.command);
        // Pasting on X11 needs an extension of the X server, not a setting: no desktop has a page.
        EXPECT_EQ(
            XdgDesktopSettingsOpener::command(Page::accessibility, QString::fromLatin1(test.currentDesktop)),
            std::nullopt);
    }
}

TEST(XdgDesktopSettingsOpenerTest, OpensOnlyAnInstalledProgramWithItsArgumentList) {
    QStringList installed;
    QList<std::pair<QString, QStringList>> started;
    bool startSucceeds = true;
    // Both lambdas capture by reference, so changing installed or startSucceeds below alters what
    // this same opener meets on its next call.
    XdgDesktopSettingsOpener opener(
        QStringLiteral("KDE"),
        [&](const QString &program) {
            // An empty string reports a program that was not found; a found one yields the full
            // path that the starter must receive.
            return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        },
        [&](const QString &path, const QStringList &arguments) {
            started.append({path, arguments});
            return startSucceeds;
        });

    EXPECT_FALSE(opener.canOpen(Page::notifications)) << "System Settings is not installed";
    EXPECT_FALSE(opener.open(Page::notifications));
    EXPECT_TRUE(started.isEmpty());

    installed << QStringLiteral("systemsettings");
    EXPECT_TRUE(opener.canOpen(Page::notifications));
    EXPECT_FALSE(opener.canOpen(Page::accessibility));
    EXPECT_TRUE(opener.open(Page::notifications));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].first, QStringLiteral("/usr/bin/systemsettings"));
    EXPECT_EQ(started[0].second, QStringList{QStringLiteral("kcm_notifications")});

    startSucceeds = false;
    EXPECT_FALSE(opener.open(Page::notifications)) << "a program that could not be started";
    EXPECT_FALSE(opener.open(Page::accessibility));
    // The failed start was still attempted and recorded, which makes two; the accessibility page
    // has no command and adds nothing.
    EXPECT_EQ(started.size(), 2);
}

} // namespace
