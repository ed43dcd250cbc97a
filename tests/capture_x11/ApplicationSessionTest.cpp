// The real application in a desktop session: it comes up with its dashboard, hands over to itself
// on a second start, opens its settings from the dashboard, and ends on request with its windows
// open.

#include "FakeKeyboard.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ApplicationSessionTest : public ::testing::Test {
protected:
    QTemporaryDir root;

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"CONFIG", "DATA", "CACHE", "RUNTIME"}) {
            const QString folder = root.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QStringLiteral("XDG_%1_%2")
                                   .arg(QString::fromLatin1(name),
                                        QString::fromLatin1(qstrcmp(name, "RUNTIME") ? "HOME" : "DIR")),
                               folder);
        }
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(KESTROVA_BINARY), {});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
};

TEST_F(ApplicationSessionTest, EndsOnRequestWithItsDashboardOpen) {
    // A tray host, so that the status item lives in a window of its own too.
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(tray.waitForStarted(10000)) << "trayer is missing (see scripts/packages.txt)";
    QTest::qWait(500);
    // A fresh home: the setup is unfinished, so the dashboard opens at launch.
    auto running = start();
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += running->readAll();
            return output.contains("Status item shown") || running->state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(running->state(), QProcess::Running) << output.toStdString();
    QTest::qWait(1000);

    auto second = start();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
    QTest::qWait(500);

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(10000)) << "a terminate request was ignored";
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0);
    tray.terminate();
    tray.waitForFinished(5000);
}

TEST_F(ApplicationSessionTest, OpensItsSettingsFromTheDashboardWithTheKeyboard) {
    // A home whose setup is done and whose dashboard opens at launch.
    {
        UserDefaults defaults(root.filePath(QStringLiteral("config/Kestrova/settings.json")));
        defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
        defaults.setValue(SettingsKeys::showMainWindowOnLaunch, true);
        ASSERT_TRUE(defaults.synchronize());
    }
    auto running = start();
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += running->readAll();
            return output.contains("Dashboard shown") || running->state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(running->state(), QProcess::Running) << output.toStdString();

    // Ctrl+S reaches the dashboard once its window has the keyboard; asked again until it does.
    X11KeyGrabber keys;
    FakeKeyboard keyboard;
    QElapsedTimer asked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += running->readAll();
            if (output.contains("Settings shown") || running->state() == QProcess::NotRunning)
                return true;
            if (!asked.isValid() || asked.elapsed() > 500) {
                keyboard.type(keys, {0xffe3 /* Control_L */, 's'});
                asked.restart();
            }
            return false;
        },
        30000));
    // The screen was built, with the application's own services, before that line was written.
    ASSERT_EQ(running->state(), QProcess::Running) << output.toStdString();

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(10000)) << "a terminate request was ignored";
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(running->exitCode(), 0);
}

} // namespace
