#pragma once

#include <QObject>

class QAction;
class QWidget;
class ShellCommands;

// The dashboard window's own commands, there because the desktop has no global menu bar:
// "Settings…" (Ctrl+S) and "Pause Kestrova" or "Resume Kestrova" (Ctrl+P). The pause title follows
// the pause switch whoever changes it. The window adds the actions to itself (or to a menu of its
// own); their shortcuts work while it is active.
class DashboardWindowActions : public QObject {
    Q_OBJECT

public:
    explicit DashboardWindowActions(ShellCommands &commands, QObject *parent = nullptr);

    QAction *settingsAction() const { return m_settings; }
    QAction *pauseAction() const { return m_pause; }

    // Adds both actions to the window, in menu order.
    void addTo(QWidget *window) const;

private:
    void refresh();

    ShellCommands &m_commands;
    QAction *m_settings = nullptr;
    QAction *m_pause = nullptr;
};
