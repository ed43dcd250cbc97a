#pragma once

#include "app/StatusMenuModel.h"

#include <QMap>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;
class ShellCommands;
class ThemeEnvironment;

// The status item: an icon in the desktop's tray for as long as the application runs. A click
// opens the dashboard; the context menu offers settings, the update check, pause or resume and
// quit. The icon is dimmed and retitled while capture is paused, following the pause switch
// whoever changes it.
class StatusItemController : public QObject {
    Q_OBJECT

public:
    StatusItemController(ShellCommands &commands, ThemeEnvironment &theme, QObject *parent = nullptr);
    ~StatusItemController() override;

    // Puts the icon in the tray. A tray that appears later still receives it.
    void show();

    // Sets the icon's look and tooltip for the state.
    void updateStatusIcon(bool paused);
    bool isShownPaused() const { return m_shownPaused; }

    QSystemTrayIcon &trayIcon() { return *m_tray; }
    // The one context menu; tray hosts that draw menus themselves read it when it is about to show.
    QMenu &menu() { return *m_menu; }
    QAction *action(ShellCommand command) const { return m_actions.value(command); }

public Q_SLOTS:
    // Brings every entry's title, shortcut and state up to date.
    void refreshMenu();
    // Draws the icon again in the panel's current scheme.
    void refreshIcon();

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void run(ShellCommand command);

    ShellCommands &m_commands;
    ThemeEnvironment &m_theme;
    // The menu outlives the icon that shows it.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QMap<ShellCommand, QAction *> m_actions;
    QList<QAction *> m_entries;
    bool m_shownPaused = false;
};
