/*
 * Links two actions to ShellCommands in both directions: a trigger calls the command, and
 * pausedChanged brings back a refresh that rereads titles, shortcuts and enabled states from
 * StatusMenuModel.
 */
#include "app/DashboardWindowActions.h"

#include "app/ShellCommands.h"
#include "app/StatusMenuModel.h"

#include <QAction>
#include <QWidget>

DashboardWindowActions::DashboardWindowActions(ShellCommands &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_settings(new QAction(this))
    , m_pause(new QAction(this)) {
    connect(m_settings, &QAction::triggered, &m_commands, &ShellCommands::openSettingsWindow);
    connect(m_pause, &QAction::triggered, &m_commands, &ShellCommands::togglePause);
    connect(&m_commands, &ShellCommands::pausedChanged, this, &DashboardWindowActions::refresh);
    refresh();
}

void DashboardWindowActions::addTo(QWidget *window) const {
    if (!window)
        return;
    window->addAction(m_settings);
    window->addAction(m_pause);
}

void DashboardWindowActions::refresh() {
    for (const ShellMenuEntry &entry : StatusMenuModel::windowCommands(m_commands.isPaused())) {
        // Whatever is not openSettings lands on the pause action, so a further command in the list
        // would overwrite its title and shortcut.
        QAction *action = entry.command == ShellCommand::openSettings ? m_settings : m_pause;
        action->setText(entry.title);
        action->setShortcut(entry.shortcut);
        action->setEnabled(entry.enabled);
    }
}
