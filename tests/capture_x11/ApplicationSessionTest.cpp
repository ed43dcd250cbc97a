// The real application in a desktop session: it comes up with its dashboard, hands over to itself
// on a second start, opens its settings from the dashboard, runs the budget cleanup from its
// Storage page, and ends on request with its windows open.

#include "FakeKeyboard.h"
#include "model/KestrovaSchema.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/BuildConfig.h"
#include "support/TestStore.h"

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
    // Waits for the log line, asking for the settings with Ctrl+S until the dashboard has the keyboard.
    static bool openSettings(QProcess &running, QByteArray &output) {
        X11KeyGrabber keys;
        FakeKeyboard keyboard;
        QElapsedTimer asked;
        const bool shown = QTest::qWaitFor(
            [&] {
                output += running.readAll();
                if (output.contains("Settings shown") || running.state() == QProcess::NotRunning)
                    return true;
                if (!asked.isValid() || asked.elapsed() > 500) {
                    keyboard.type(keys, {0xffe3 /* Control_L */, 's'});
                    asked.restart();
                }
                return false;
            },
            30000);
        return shown && running.state() == QProcess::Running;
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
    ASSERT_TRUE(openSettings(*running, output)) << output.toStdString();
    // The screen was built, with the application's own services, before that line was written.
    ASSERT_EQ(running->state(), QProcess::Running) << output.toStdString();

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(10000)) << "a terminate request was ignored";
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(running->exitCode(), 0);
}

// The Storage page of the running application runs the budget cleanup on the application's own
// history when the budget changes, here through an edit of the settings file while it is shown.
TEST_F(ApplicationSessionTest, ItsStoragePageRunsTheBudgetCleanupOnItsHistory) {
    const QString settingsFile =
        root.filePath(QStringLiteral("config/Kestrova/%1.json").arg(QString::fromUtf8(BuildConfig::appId)));
    {
        UserDefaults defaults(settingsFile);
        defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
        defaults.setValue(SettingsKeys::showMainWindowOnLaunch, true);
        defaults.setValue(SettingsKeys::firstRunExampleCardsState, QStringLiteral("complete"));
        // The settings open on the Storage tab.
        defaults.setValue(SettingsKeys::selectedSettingsTab, QStringLiteral("Storage"));
        ASSERT_TRUE(defaults.synchronize());
    }
    // Three items of 300 MiB each, as counted; the newest is the one a budget of 512 MiB keeps.
    const QString storeFile = root.filePath(QStringLiteral("data/Kestrova/History/default.store"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storeFile).absolutePath()));
    {
        StoreError error;
        auto history =
            ModelContainer::open(KestrovaMigrationPlan::plan(),
                                 {ModelContainer::Configuration::Location::File, storeFile}, &error);
        ASSERT_TRUE(history) << error.message.toStdString();
        for (int i = 1; i <= 3; ++i) {
            ItemPtr item = makeTextItem(QStringLiteral("item %1").arg(i), testTime(i));
            item->setStoredDataByteCount(300 * 1024 * 1024);
            history->mainContext().insert(item);
        }
        ASSERT_FALSE(history->mainContext().save());
    }

    auto running = start();
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += running->readAll();
            return output.contains("Dashboard shown") || running->state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(openSettings(*running, output)) << output.toStdString();

    // Changed by another program while the page shows: the application reads the file again.
    {
        UserDefaults defaults(settingsFile);
        defaults.setValue(SettingsKeys::storageBudgetMB, 512.0);
        ASSERT_TRUE(defaults.synchronize());
    }
    QStringList live;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            StoreError error;
            auto history = ModelContainer::open(
                KestrovaMigrationPlan::plan(),
                {ModelContainer::Configuration::Location::File, storeFile, true}, &error);
            live = history ? liveTexts(history->mainContext()) : QStringList();
            return live == QStringList{QStringLiteral("item 3")};
        },
        30000))
        << live.join(QStringLiteral(", ")).toStdString() << "\n"
        << output.toStdString();

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(10000)) << "a terminate request was ignored";
    EXPECT_EQ(running->exitCode(), 0) << output.toStdString();
}

} // namespace
