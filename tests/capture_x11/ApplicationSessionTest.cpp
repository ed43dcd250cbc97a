// The real application in a desktop session: it comes up with its dashboard, hands over to itself
// on a second start, opens its settings from the dashboard, runs the budget cleanup from its
// Storage page, tells of settings it cannot read, and ends on request with its windows open.

#include "FakeKeyboard.h"
#include "SessionSupport.h"
#include "model/KestrovaSchema.h"
#include "platform/desktop/X11KeyGrabber.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/BuildConfig.h"
#include "support/TestStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

class ApplicationSessionTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // The configuration folder, when not the root's "config".
    QString configFolder;

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"CONFIG", "DATA", "CACHE", "RUNTIME"}) {
            const QString folder = qstrcmp(name, "CONFIG") == 0 && !configFolder.isEmpty()
                                       ? configFolder
                                       : root.filePath(QString::fromLatin1(name).toLower());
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

// A settings file Kestrova cannot read, at launch and again while it runs: each time the
// notification server receives the whole notice, down to where the file was kept.
TEST_F(ApplicationSessionTest, TellsInFullWhereUnreadableSettingsWereKept) {
    FakeNotificationServer server(QStringLiteral("notification-server"));
    ASSERT_TRUE(server.registerService());
    // As deep as a home's configuration folder often is.
    configFolder = root.filePath(QStringLiteral("home/alexandra.lindqvist/.config"));
    const QString folder = configFolder + QStringLiteral("/Kestrova");
    const QString settingsFile =
        folder + QStringLiteral("/%1.json").arg(QString::fromUtf8(BuildConfig::appId));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto damage = [&settingsFile](const QByteArray &bytes) {
        // As an editor saves: a new file in its place.
        const QString edit = settingsFile + QStringLiteral(".edit");
        {
            QFile edited(edit);
            if (!edited.open(QIODevice::WriteOnly) || edited.write(bytes) != bytes.size())
                return false;
        }
        return std::rename(QFile::encodeName(edit).constData(),
                           QFile::encodeName(settingsFile).constData()) == 0;
    };
    const auto keptFiles = [&] {
        QStringList kept;
        for (const QString &name :
             QDir(folder).entryList({QFileInfo(settingsFile).fileName() + QStringLiteral(".damaged-*")},
                                    QDir::Files | QDir::Hidden, QDir::Name))
            kept.append(folder + QLatin1Char('/') + name);
        return kept;
    };
    // The notice of that title, once the server has it.
    const auto notice =
        [&server](const QString &title) -> std::optional<FakeNotificationServer::Notification> {
        for (const FakeNotificationServer::Notification &notification : server.notifications()) {
            if (notification.summary == title)
                return notification;
        }
        return std::nullopt;
    };
    const QByteArray damaged = R"({"format": 1, "values": {)";
    ASSERT_TRUE(damage(damaged));

    auto running = start();
    QByteArray output;
    const auto waitForNotice = [&](const QString &title) {
        return QTest::qWaitFor(
            [&] {
                output += running->readAll();
                return notice(title) || running->state() == QProcess::NotRunning;
            },
            30000);
    };
    const QString reset = QStringLiteral("Kestrova's Settings Were Reset");
    ASSERT_TRUE(waitForNotice(reset) && notice(reset)) << output.toStdString();
    QStringList kept = keptFiles();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(notice(reset)->body.toStdString(),
              QStringLiteral("The settings file could not be read. It was kept as %1, and Kestrova started "
                             "with its default settings.")
                  .arg(kept.first())
                  .toStdString());

    // Damaged again while it runs. A write of its own under way as the edit lands replaces the edit
    // unseen: the edit is made again until it is moved aside.
    const auto edited = [&] {
        QFile file(settingsFile);
        return file.open(QIODevice::ReadOnly) && file.readAll() == damaged;
    };
    ASSERT_TRUE(damage(damaged));
    const QString replaced = QStringLiteral("Kestrova's Settings File Could Not Be Read");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += running->readAll();
            if (notice(replaced) || running->state() == QProcess::NotRunning)
                return true;
            if (keptFiles().size() == 1 && !edited())
                damage(damaged);
            return false;
        },
        30000));
    ASSERT_TRUE(notice(replaced)) << output.toStdString();
    kept = keptFiles();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(notice(replaced)->body.toStdString(),
              QStringLiteral("The settings file was changed into something Kestrova cannot read. It was kept "
                             "as %1, and Kestrova wrote its current settings in its place.")
                  .arg(kept.last())
                  .toStdString());

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(10000)) << "a terminate request was ignored";
    EXPECT_EQ(running->exitCode(), 0) << output.toStdString();
}

} // namespace
