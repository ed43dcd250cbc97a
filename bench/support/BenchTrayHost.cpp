/*
 * Starts the first tray program found on the path, waits until Qt sees a tray, and ends the
 * program with the object. It needs an application object with a running platform before it is
 * made.
 */
#include "support/BenchTrayHost.h"

#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

BenchTrayHost::BenchTrayHost() {
    QString program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    QStringList arguments{QStringLiteral("--edge"),      QStringLiteral("top"),
                          QStringLiteral("--align"),     QStringLiteral("right"),
                          QStringLiteral("--widthtype"), QStringLiteral("request"),
                          QStringLiteral("--height"),    QStringLiteral("24")};
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("stalonetray"));
        arguments = {QStringLiteral("--no-shrink")};
    }
    // Then no process runs, and the destructor has nothing to wait for.
    if (program.isEmpty())
        return;
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
    // A started process has not yet claimed the tray; this handles events until it has, for ten
    // seconds at most.
    QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
}

BenchTrayHost::~BenchTrayHost() {
    m_process.terminate();
    m_process.waitForFinished(5000);
}
