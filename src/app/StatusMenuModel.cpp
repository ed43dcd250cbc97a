#include "app/StatusMenuModel.h"

namespace {

ShellMenuEntry separator() {
    return ShellMenuEntry{};
}

} // namespace

QList<ShellMenuEntry> StatusMenuModel::statusMenu(bool paused, bool canCheckForUpdates) {
    // The status menu's titles end in three full stops; the window's use the ellipsis character.
    return {
        {ShellCommand::openSettings, QStringLiteral("Settings..."), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {ShellCommand::checkForUpdates, QStringLiteral("Check for Updates..."), QKeySequence(),
         canCheckForUpdates},
        separator(),
        {ShellCommand::togglePause, pauseTitle(paused), QKeySequence(Qt::CTRL | Qt::Key_P)},
        separator(),
        {ShellCommand::quit, QStringLiteral("Quit Kestrova"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
}

QList<ShellMenuEntry> StatusMenuModel::windowCommands(bool paused) {
    return {
        {ShellCommand::openSettings, QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {ShellCommand::togglePause, pauseTitle(paused), QKeySequence(Qt::CTRL | Qt::Key_P)},
    };
}

QString StatusMenuModel::pauseTitle(bool paused) {
    return paused ? QStringLiteral("Resume Kestrova") : QStringLiteral("Pause Kestrova");
}

QString StatusMenuModel::statusLabel(bool paused) {
    return paused ? QStringLiteral("Kestrova Paused") : QStringLiteral("Kestrova");
}

qreal StatusMenuModel::iconOpacity(bool paused) {
    return paused ? pausedIconOpacity : 1.0;
}

StatusMenuModel::ClickResponse StatusMenuModel::responseTo(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
    // A middle click is another click on the item: it does what a left click does rather than
    // something the user cannot see coming.
    case QSystemTrayIcon::MiddleClick:
        return ClickResponse::openDashboard;
    case QSystemTrayIcon::Context:
        return ClickResponse::contextMenu;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return ClickResponse::nothing;
}
