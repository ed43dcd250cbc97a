/*
 * Maps the running desktop and a requested page to a fixed settings program, looks that program up
 * and starts it. canOpen and open both go through the static command function and then the
 * injected finder, so they agree on what is supported; open alone goes on to the injected starter.
 * The desktop name is read once, at construction, and the object keeps no other changing state.
 */
#include "platform/desktop/XdgDesktopSettingsOpener.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

enum class Desktop { unknown, gnome, kde, xfce };

// Names are compared whole, after trimming and lower-casing: "ubuntu:GNOME" skips "ubuntu" and
// answers gnome, while a variant such as "gnome-classic" alone stays unknown.
Desktop desktopOf(const QString &currentDesktop) {
    // The most specific name comes first ("ubuntu:GNOME"); the first one known wins.
    for (const QString &name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString lower = name.trimmed().toLower();
        if (lower == QLatin1String("gnome"))
            return Desktop::gnome;
        if (lower == QLatin1String("kde"))
            return Desktop::kde;
        if (lower == QLatin1String("xfce"))
            return Desktop::xfce;
    }
    return Desktop::unknown;
}

} // namespace

// Only nullopt falls back to the environment; an empty string passed in is kept and leads to no
// known desktop.
XdgDesktopSettingsOpener::XdgDesktopSettingsOpener(std::optional<QString> currentDesktop, FindProgram find,
                                                   StartProgram start)
    : m_currentDesktop(currentDesktop ? *currentDesktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
    , m_find(find ? std::move(find)
                  : [](const QString &program) { return QStandardPaths::findExecutable(program); })
    , m_start(start ? std::move(start) : [](const QString &path, const QStringList &arguments) {
        return QProcess::startDetached(path, arguments);
    }) {}

std::optional<XdgDesktopSettingsOpener::Command>
XdgDesktopSettingsOpener::command(Page page, const QString &currentDesktop) {
    if (page != Page::notifications)
        return std::nullopt;
    switch (desktopOf(currentDesktop)) {
    case Desktop::gnome:
        return Command{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}};
    case Desktop::kde:
        return Command{QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}};
    case Desktop::xfce:
        return Command{QStringLiteral("xfce4-notifyd-config"), {}};
    case Desktop::unknown:
        break;
    }
    return std::nullopt;
}

bool XdgDesktopSettingsOpener::canOpen(Page page) const {
    const std::optional<Command> known = command(page, m_currentDesktop);
    return known && !m_find(known->program).isEmpty();
}

bool XdgDesktopSettingsOpener::open(Page page) {
    const std::optional<Command> known = command(page, m_currentDesktop);
    if (!known)
        return false;
    // Looked up again on each call, so open needs no earlier canOpen and notices a program removed
    // since.
    const QString path = m_find(known->program);
    if (path.isEmpty())
        return false;
    return m_start(path, known->arguments);
}
