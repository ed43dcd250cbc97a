/*
 * Runs the helper program as a child process and talks with it in lines: commands go to its
 * standard input, and reports come back on its standard output, picked out by their first word.
 * start() hands out a target only after the "ready" report, so the other methods can count on a
 * window that has been in front.
 */
#include "PasteTarget.h"
#include "support/ProcessOutput.h"

#include <QList>
#include <QTest>

PasteTarget::~PasteTarget() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the helper ends when its input ends
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

std::unique_ptr<PasteTarget> PasteTarget::start(const QString &title, Process process) {
    auto target = std::unique_ptr<PasteTarget>(new PasteTarget);
    target->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--title"), title};
    if (process == Process::unnamed)
        arguments << QStringLiteral("--no-pid");
    target->m_process.start(QStringLiteral(KESTROVA_PASTE_TARGET), arguments);
    if (!target->m_process.waitForStarted(10000))
        return nullptr;
    const QList<QByteArray> ready = target->waitForLine("ready ", 30000).split(' ');
    // "ready 4194311 812" splits into three fields, window in the second and process in the third.
    // A time-out gives an empty line, which splits into a single field and ends here.
    if (ready.size() != 3)
        return nullptr;
    // The helper reports its process id even with --no-pid; it is dropped here, since the desktop
    // cannot tell it for such a window.
    const qint64 pid = process == Process::named ? ready[2].toLongLong() : 0;
    target->m_application = RunningApplication{title, pid, ready[1].toUInt()};
    return target;
}

QByteArray PasteTarget::waitForLine(const QByteArray &prefix, int timeoutMs) {
    // The event loop runs meanwhile: the target asks us for the clipboard while it pastes.
    return waitForOutputLine(m_process, m_output, prefix, timeoutMs);
}

QByteArray PasteTarget::waitForReceived(int timeoutMs) {
    const QByteArray line = waitForLine("received ", timeoutMs);
    // On a time-out the line is empty, and so is what is left of it.
    return line.mid(int(qstrlen("received ")));
}

QByteArray PasteTarget::waitForKey(int timeoutMs) {
    const QByteArray line = waitForLine("key ", timeoutMs);
    return line.mid(int(qstrlen("key ")));
}

bool PasteTarget::closeWindow() {
    m_process.write("close\n");
    return !waitForLine("closed").isEmpty();
}

void PasteTarget::kill() {
    m_process.kill();
    m_process.waitForFinished(5000);
}
