/*
 * Ties a tray icon and its menu to the shared commands. Clicks and menu entries only call into the
 * commands; the look comes back the other way, so a pause toggled here changes the icon and titles
 * when pausedChanged arrives, just as one toggled elsewhere does. Scheme changes redraw the icon
 * for the pause state last shown.
 */
#include "app/StatusItemController.h"

#include "app/ShellCommands.h"
#include "app/StatusIconArtwork.h"
#include "ui/ThemeEnvironment.h"

#include <QAction>
#include <QMenu>

StatusItemController::StatusItemController(ShellCommands &commands, ThemeEnvironment &theme, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_theme(theme)
    , m_menu(std::make_unique<QMenu>())
    , m_tray(std::make_unique<QSystemTrayIcon>()) {
    // The entries are made once; only their titles and states change afterwards, so a host that
    // mirrors the menu keeps the same entries.
    const QList<ShellMenuEntry> entries =
        StatusMenuModel::statusMenu(m_commands.isPaused(), m_commands.canCheckForUpdates());
    for (const ShellMenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            // Separators take a slot too, so that an index here means the same entry in the list
            // refreshMenu walks.
            m_entries.append(m_menu->addSeparator());
            continue;
        }
        QAction *action = m_menu->addAction(entry.title);
        // Copied for the lambda, since entry refers to a list that ends with the constructor.
        const ShellCommand command = *entry.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        m_actions.insert(command, action);
        m_entries.append(action);
    }
    // The actions have only their titles so far; this gives them their shortcuts and enabled
    // states.
    refreshMenu();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::refreshMenu);

    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &StatusItemController::activated);
    connect(&m_commands, &ShellCommands::pausedChanged, this, [this](bool paused) {
        refreshMenu();
        updateStatusIcon(paused);
    });
    connect(&m_theme, &ThemeEnvironment::colorSchemeChanged, this, &StatusItemController::refreshIcon);
    if (DesktopAppearance *desktop = m_theme.desktopAppearance())
        connect(desktop, &DesktopAppearance::colorSchemePreferenceChanged, this,
                &StatusItemController::refreshIcon);
    // pausedChanged tells only of later changes, so the starting state is drawn here.
    updateStatusIcon(m_commands.isPaused());
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the complete
// type to delete it.
StatusItemController::~StatusItemController() = default;

void StatusItemController::show() {
    m_tray->show();
}

void StatusItemController::updateStatusIcon(bool paused) {
    // Kept for refreshIcon, which runs on scheme changes and has to redraw without being told the
    // pause state.
    m_shownPaused = paused;
    m_tray->setIcon(
        StatusIconArtwork::icon(m_theme.desktopColorScheme(), StatusMenuModel::iconOpacity(paused)));
    m_tray->setToolTip(StatusMenuModel::statusLabel(paused));
}

void StatusItemController::refreshIcon() {
    updateStatusIcon(m_shownPaused);
}

void StatusItemController::refreshMenu() {
    const QList<ShellMenuEntry> entries =
        StatusMenuModel::statusMenu(m_commands.isPaused(), m_commands.canCheckForUpdates());
    // Entries are matched by position, which holds because the model gives the same order for
    // either pause state: indexes 2 and 4 are separators, and index 3 switches between its pause
    // and resume titles.
    for (qsizetype i = 0; i < entries.size() && i < m_entries.size(); ++i) {
        if (entries[i].isSeparator())
            continue;
        QAction *action = m_entries[i];
        action->setText(entries[i].title);
        action->setShortcut(entries[i].shortcut);
        action->setEnabled(entries[i].enabled);
    }
}

void StatusItemController::activated(QSystemTrayIcon::ActivationReason reason) {
    switch (StatusMenuModel::responseTo(reason)) {
    case StatusMenuModel::ClickResponse::openDashboard:
        m_commands.openAppWindow();
        break;
    case StatusMenuModel::ClickResponse::contextMenu:
        // Qt or the tray host opens the menu; it refreshes itself as it shows.
    case StatusMenuModel::ClickResponse::nothing:
        break;
    }
}

void StatusItemController::run(ShellCommand command) {
    switch (command) {
    case ShellCommand::openSettings:
        m_commands.openSettingsWindow();
        break;
    case ShellCommand::checkForUpdates:
        m_commands.checkForUpdates();
        break;
    // Neither icon nor menu is touched here; both follow from the stored setting.
    case ShellCommand::togglePause:
        m_commands.togglePause();
        break;
    case ShellCommand::quit:
        m_commands.quit();
        break;
    }
}
