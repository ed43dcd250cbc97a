#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The desktop's accessibility bus, as it is when someone turns a screen reader on: the bus launcher
// joins the session bus, starts the accessibility bus and, on it, the registry that lists the
// applications. This process notices the launcher and registers its windows there. Everything runs
// in this process's private folders and settings, and ends with the object.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();

    // Whether this application is now on the bus, waiting for it.
    bool waitUntilRegistered();
    QString launcherOutput();

    struct Answer {
        int exitCode = -1;
        QString output;
        QString errors;
    };
    // Runs the screen reader's client (another process) on this application; the event loop keeps
    // turning meanwhile, so the application answers what the client asks.
    static Answer ask(const QStringList &arguments);
    // The same on the application with this process id.
    static Answer ask(qint64 pid, const QStringList &arguments);

private:
    QProcess m_launcher;
};
