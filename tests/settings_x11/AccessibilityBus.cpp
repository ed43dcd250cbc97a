#include "AccessibilityBus.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int busPatience = 120000;

} // namespace

AccessibilityBus::AccessibilityBus() {
    const QString launcher = QStringLiteral(KESTROVA_AT_SPI_BUS_LAUNCHER);
    if (!QFileInfo(launcher).isExecutable()) {
        ADD_FAILURE() << "at-spi-bus-launcher is missing (see scripts/packages.txt)";
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Turning accessibility on would otherwise be stored in the desktop's settings.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    // Accessibility on, as a screen reader sets it, and the bus started at once.
    m_launcher.start(launcher, {QStringLiteral("--a11y=1"), QStringLiteral("--launch-immediately")});
    EXPECT_TRUE(m_launcher.waitForStarted(busPatience)) << qPrintable(m_launcher.errorString());
}

AccessibilityBus::~AccessibilityBus() {
    if (m_launcher.state() == QProcess::NotRunning)
        return;
    // The launcher stops its bus, and the registry with it.
    m_launcher.terminate();
    if (!m_launcher.waitForFinished(busPatience))
        m_launcher.kill();
}

bool AccessibilityBus::waitUntilRegistered() {
    return QTest::qWaitFor([] { return QAccessible::isActive(); }, busPatience);
}

QString AccessibilityBus::launcherOutput() {
    return QString::fromLocal8Bit(m_launcher.readAll());
}

AccessibilityBus::Answer AccessibilityBus::ask(const QStringList &arguments) {
    return ask(QCoreApplication::applicationPid(), arguments);
}

AccessibilityBus::Answer AccessibilityBus::ask(qint64 pid, const QStringList &arguments) {
    QProcess client;
    // An event loop, not polling: the client's every question waits for an answer from it.
    QSignalSpy finished(&client, &QProcess::finished);
    client.start(QStringLiteral(KESTROVA_ATSPI_CLIENT), QStringList{QString::number(pid)} + arguments);
    Answer answer;
    if (!client.waitForStarted(busPatience)) {
        answer.errors = client.errorString();
        return answer;
    }
    if (!finished.wait(busPatience)) {
        client.kill();
        client.waitForFinished();
        answer.errors = QStringLiteral("the client did not finish");
        return answer;
    }
    answer.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    answer.output = QString::fromUtf8(client.readAllStandardOutput());
    answer.errors = QString::fromUtf8(client.readAllStandardError());
    return answer;
}
