#include "platform/cloud/CloudDatabaseFactory.h"
#include "platform/cloud/SyncPassword.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include "support/ApacheDavServer.h"
#include "support/AwaitCallback.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

// gnome-keyring-daemon's Secret Service alone, on this session's bus, as the desktop runs it: its
// login keyring (made in the test's own data folder) unlocked with the login password.
class Keyring {
public:
    ~Keyring() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(10000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    // Empty when the keyring serves the session bus; else why not.
    QString start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            return QStringLiteral("gnome-keyring and libsecret-tools are needed (scripts/packages.txt)");
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (!bus)
            return QStringLiteral("no session bus");
        // It tells where its sockets are on its output; its complaints go to the test's.
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                QStringLiteral("--unlock")});
        if (!m_daemon.waitForStarted(10000))
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
        m_daemon.write("login-password");
        m_daemon.closeWriteChannel();
        // Ours, not one the bus might start on demand.
        const bool serving = QTest::qWaitFor(
            [&] {
                return m_daemon.state() == QProcess::Running &&
                       bus->servicePid(secretsService).value() == uint(m_daemon.processId());
            },
            30000);
        return serving ? QString() : QStringLiteral("gnome-keyring-daemon did not take the Secret Service");
    }

    // What a user types: secret-tool store --label=Kestrova server <address> user <user>, and the
    // password at its prompt.
    static bool store(const QString &server, const QString &user, const QString &password) {
        return secretTool({QStringLiteral("store"), QStringLiteral("--label=Kestrova"),
                           QStringLiteral("server"), server, QStringLiteral("user"), user},
                          password.toUtf8());
    }
    static bool clear(const QString &server, const QString &user) {
        return secretTool(
            {QStringLiteral("clear"), QStringLiteral("server"), server, QStringLiteral("user"), user});
    }

private:
    static bool secretTool(const QStringList &arguments, const QByteArray &input = {}) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("secret-tool"), arguments);
        if (!tool.waitForStarted(10000))
            return false;
        tool.write(input);
        tool.closeWriteChannel();
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    QProcess m_daemon;
};

// The user stores the password with secret-tool under the server address as they wrote it in the
// settings, with or without a final slash (in one place or both), and Kestrova signs in with it.
TEST(SyncPasswordKeyringTest, AnItemStoredAsAUserDoesIsFoundForTheAddressAsWritten) {
    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("app-password-7");
    ApacheDavServer server(user, password);
    if (!server.start())
        GTEST_SKIP() << "Apache httpd could not run here: " << server.failure().toStdString();
    ASSERT_TRUE(server.makeFolder(QStringLiteral("dav")));
    Keyring keyring;
    const QString failure = keyring.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_FALSE(QFile::exists(SyncPassword::defaultFilePath())) << "only the keyring may answer";

    const QString dav = server.url().toString() + QStringLiteral("dav");
    struct Case {
        QString inSettings;
        QString inKeyring;
    };
    const Case cases[] = {
        {dav, dav},
        {dav + QLatin1Char('/'), dav + QLatin1Char('/')},
        {dav + QLatin1Char('/'), dav},
        {dav, dav + QLatin1Char('/')},
    };
    for (const Case &c : cases) {
        const std::string name = (c.inSettings + QStringLiteral(" in the settings, ") + c.inKeyring +
                                  QStringLiteral(" in the keyring"))
                                     .toStdString();
        ASSERT_TRUE(Keyring::store(c.inKeyring, user, password)) << name;
        QTemporaryDir folder;
        UserDefaults settings(folder.filePath(QStringLiteral("settings.json")));
        settings.setValue(SettingsKeys::syncServerURL, c.inSettings);
        settings.setValue(SettingsKeys::syncServerUser, user);
        const std::shared_ptr<CloudDatabase> database = CloudDatabaseFactory::fromSettings(settings);

        // Available only once the server took the credentials: it asks for them on every request.
        const std::optional<CloudResult<CloudAccountStatus>> status =
            awaitCallback<CloudResult<CloudAccountStatus>>([&](auto done) { database->accountStatus(done); });
        ASSERT_TRUE(status.has_value()) << name;
        ASSERT_TRUE(status->ok()) << name << ": " << status->error().description().toStdString();
        EXPECT_EQ(status->value(), CloudAccountStatus::available) << name;
        ASSERT_TRUE(Keyring::clear(c.inKeyring, user)) << name;
    }
}

} // namespace
