#pragma once

#include "platform/workspace/Workspace.h"

#include <QByteArray>
#include <QProcess>

#include <memory>

// Another application of the session that a paste goes to: the paste_target helper. start()
// returns once its window is in front with the focus in its text field.
class PasteTarget {
public:
    // Whether its window names its process (_NET_WM_PID).
    enum class Process { named, unnamed };

    ~PasteTarget();
    static std::unique_ptr<PasteTarget> start(const QString &title = QStringLiteral("Paste target"),
                                              Process process = Process::named);

    // Its window and process, as the desktop names them: no process (0) for an unnamed one.
    RunningApplication application() const { return m_application; }
    // The next text that arrives in its field; empty when none does in time.
    QByteArray waitForReceived(int timeoutMs = 10000);
    // The next shortcut its field receives ("Ctrl+Shift+V"); empty when none does in time.
    QByteArray waitForKey(int timeoutMs = 10000);
    // Waits for a line of output starting with the prefix and answers it (empty on time-out).
    QByteArray waitForLine(const QByteArray &prefix, int timeoutMs = 10000);
    // Destroys its window; the process stays.
    bool closeWindow();
    // Ends the process at once, as a crash would.
    void kill();

private:
    QProcess m_process;
    QByteArray m_output;
    RunningApplication m_application;
};
