#pragma once

#include "platform/desktop/DesktopSettingsOpener.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The settings pages of the running desktop, chosen by XDG_CURRENT_DESKTOP: GNOME's Settings, KDE's
// System Settings and Xfce's notification settings. Each page is a fixed program with a fixed
// argument list, started directly (never through a shell) and only when it is installed.
class XdgDesktopSettingsOpener : public DesktopSettingsOpener {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };
    // Finds a program on PATH: its absolute path, empty when it is not installed.
    using FindProgram = std::function<QString(const QString &program)>;
    // Starts a program detached from this process; false when it could not be started.
    using StartProgram = std::function<bool(const QString &path, const QStringList &arguments)>;

    // Defaults: XDG_CURRENT_DESKTOP, PATH and a detached process.
    explicit XdgDesktopSettingsOpener(std::optional<QString> currentDesktop = std::nullopt,
                                      FindProgram find = {}, StartProgram start = {});

    // The program of the page on a desktop named by an XDG_CURRENT_DESKTOP value (a colon-separated
    // list, compared without regard to letter case); nothing for a desktop or page it does not know.
    static std::optional<Command> command(Page page, const QString &currentDesktop);

    bool canOpen(Page page) const override;
    bool open(Page page) override;

private:
    QString m_currentDesktop;
    FindProgram m_find;
    StartProgram m_start;
};
