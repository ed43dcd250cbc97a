/*
 * Runs a gnome-keyring-daemon of the test's own and fills it through secret-tool. start() checks
 * the tools and the bus, unlocks the daemon through its standard input and waits until it owns the
 * Secret Service name; store() and clear() need that to have succeeded. The destructor stops the
 * daemon.
 */
#include "support/SecretServiceKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

} // namespace

SecretServiceKeyring::~SecretServiceKeyring() {
    // Asks politely first and kills only after ten seconds, waiting again so that the process is
    // gone before m_daemon is destroyed.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

QString SecretServiceKeyring::start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    // Both programs are checked up front, so a missing secret-tool shows here and not as a failed
    // store() later.
    if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        return QStringLiteral("gnome-keyring and libsecret-tools are needed (scripts/packages.txt)");
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return QStringLiteral("no session bus");
    // It tells where its sockets are on its output; its complaints go to the test's.
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the foreground the daemon stays the process started here, which the process id comparison
    // below relies on.
    m_daemon.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                            QStringLiteral("--unlock")});
    if (!m_daemon.waitForStarted(10000))
        return QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
    m_daemon.write("login-password");
    // The daemon reads the password up to the end of its input, so it is written without a newline
    // and the channel is closed.
    m_daemon.closeWriteChannel();
    // Ours, not one the bus might start on demand.
    const bool serving = QTest::qWaitFor(
        [&] {
            // Running is tested as well, so a daemon that has quit does not pass on a stale id.
            return m_daemon.state() == QProcess::Running &&
                   bus->servicePid(secretsService).value() == uint(m_daemon.processId());
        },
        30000);
    return serving ? QString() : QStringLiteral("gnome-keyring-daemon did not take the Secret Service");
}

bool SecretServiceKeyring::store(const QString &server, const QString &user, const QString &password) {
    // The password travels on standard input, not among the arguments, where other processes could
    // list it.
    return secretTool({QStringLiteral("store"), QStringLiteral("--label=Kestrova"), QStringLiteral("server"),
                       server, QStringLiteral("user"), user},
                      password.toUtf8());
}

bool SecretServiceKeyring::clear(const QString &server, const QString &user) {
    // The same server and user attributes that store() writes, so this finds the item stored for
    // that pair.
    return secretTool(
        {QStringLiteral("clear"), QStringLiteral("server"), server, QStringLiteral("user"), user});
}

bool SecretServiceKeyring::secretTool(const QStringList &arguments, const QByteArray &input) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10000))
        return false;
    tool.write(input);
    tool.closeWriteChannel();
    // An exit code means something only after a normal exit, so a crash or a timeout counts as
    // failure as well.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
