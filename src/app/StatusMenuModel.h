#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QSystemTrayIcon>

#include <optional>

// The shell's commands that a menu entry can carry.
enum class ShellCommand { openSettings, checkForUpdates, togglePause, quit };

// One entry of a menu: a separator, or a titled command with its shortcut.
struct ShellMenuEntry {
    std::optional<ShellCommand> command; // none for a separator
    QString title;
    QKeySequence shortcut;
    bool enabled = true;

    bool isSeparator() const { return !command; }
    friend bool operator==(const ShellMenuEntry &, const ShellMenuEntry &) = default;
};

// What the status item and the dashboard's commands show, decided without any widget: titles,
// shortcuts, order, which entries can be used, and how the icon looks while capture is paused.
class StatusMenuModel {
public:
    // What a click on the status item does.
    enum class ClickResponse {
        openDashboard,
        // The tray host (or Qt on its behalf) opens the context menu; nothing else happens.
        contextMenu,
        nothing,
    };

    static constexpr qreal pausedIconOpacity = 0.45;

    // The status item's menu: settings, update check, pause or resume, quit. The update entry can
    // only be used when something can check for updates.
    static QList<ShellMenuEntry> statusMenu(bool paused, bool canCheckForUpdates);
    // The two commands the dashboard window carries: settings, pause or resume.
    static QList<ShellMenuEntry> windowCommands(bool paused);

    static QString pauseTitle(bool paused);
    // The icon's tooltip, which tray hosts also read out as its name.
    static QString statusLabel(bool paused);
    static qreal iconOpacity(bool paused);

    static ClickResponse responseTo(QSystemTrayIcon::ActivationReason reason);
};
