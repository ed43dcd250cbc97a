/*
 * Polls a process's output through QTest::qWaitFor and uses up the caller's buffer one full line
 * at a time.
 */
#include "support/ProcessOutput.h"

#include <QProcess>
#include <QTest>

QByteArray waitForOutputLine(QProcess &process, QByteArray &buffer, const QByteArray &prefix, int timeoutMs) {
    QByteArray found;
    (void)QTest::qWaitFor(
        [&] {
            buffer += process.readAllStandardOutput();
            while (buffer.contains('\n')) {
                const QByteArray line = buffer.left(buffer.indexOf('\n'));
                // Lines that do not match are dropped too; an unfinished line stays in the buffer
                // until its newline comes.
                buffer.remove(0, line.size() + 1);
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            // Output is read before this test, so lines already written by a process that has
            // ended are still looked at.
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}
