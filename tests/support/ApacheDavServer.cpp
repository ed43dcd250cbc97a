/*
 * Runs a throwaway Apache process for tests. start() checks the binary and its modules, picks a
 * port, writes a password file and a configuration into the temporary folder, launches the server
 * and polls the port until it answers; when it returns false, m_failure holds the reason. Run as
 * root, it hands the folders the server writes in to the user nobody, and makeFolder() does the
 * same for folders added later. stop() ends the process and also runs from the destructor.
 */
#include "support/ApacheDavServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each name serves twice in start(): dav_fs is looked for as mod_dav_fs.so and loaded as
// dav_fs_module. The order is the load order, and dav comes before dav_fs, which builds on it.
const char *modules[] = {"mpm_event",  "authn_core", "authn_file", "authz_core",
                         "authz_user", "auth_basic", "dav",        "dav_fs"};

// Earlier content is replaced, and a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Apache will not serve as root: the server's own files then belong to an unprivileged user.
bool giveTo(const QString &path, uid_t uid, gid_t gid) {
    // The path itself changes owner first, then what lies below it. The first failure ends the
    // walk, and entries already handed over stay so.
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    QDir dir(path);
    if (!QFileInfo(path).isDir())
        return true;
    // Hidden brings in the dot files; NoDotAndDotDot keeps the recursion from looping on the
    // folder or climbing to its parent.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!giveTo(entry.absoluteFilePath(), uid, gid))
            return false;
    }
    return true;
}

} // namespace

ApacheDavServer::ApacheDavServer(const QString &user, const QString &password)
    : m_user(user)
    , m_password(password)
    , m_folder(QDir::tempPath() + QStringLiteral("/kestrova-dav-XXXXXX")) {}

ApacheDavServer::~ApacheDavServer() {
    // Runs before the members are destroyed, so the process has been told to end before
    // QTemporaryDir removes the folder it works in.
    stop();
}

QUrl ApacheDavServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QString ApacheDavServer::documentRoot() const {
    return m_folder.path() + QStringLiteral("/dav");
}

bool ApacheDavServer::makeFolder(const QString &name) {
    const QString path = documentRoot() + QLatin1Char('/') + name;
    if (!QDir().mkpath(path))
        return false;
    // Without root the server runs as the user who made the folder, so it can write there already.
    if (::geteuid() != 0)
        return true;
    const passwd *nobody = ::getpwnam("nobody");
    return nobody && giveTo(path, nobody->pw_uid, nobody->pw_gid);
}

bool ApacheDavServer::start() {
    if (!QFileInfo(binaryPath()).isExecutable()) {
        m_failure = QStringLiteral("%1 is not installed (Debian package apache2-bin)").arg(binaryPath());
        return false;
    }
    const QString moduleDir = QStringLiteral("/usr/lib/apache2/modules");
    for (const char *module : modules) {
        if (!QFileInfo::exists(moduleDir + QStringLiteral("/mod_%1.so").arg(QLatin1String(module)))) {
            m_failure = QStringLiteral("Apache module mod_%1 is missing").arg(QLatin1String(module));
            return false;
        }
    }
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of this block,
        // which frees the port for Apache to listen on.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_failure = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        m_port = probe.serverPort();
    }
    const QString root = m_folder.path();
    QDir().mkpath(documentRoot());
    QDir().mkpath(root + QStringLiteral("/run"));
    // The {SHA} form of a password file takes the base64 of the raw SHA-1 digest, not of its hex
    // text.
    const QByteArray hash =
        "{SHA}" + QCryptographicHash::hash(m_password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    writeFile(root + QStringLiteral("/htpasswd"), m_user.toUtf8() + ':' + hash + '\n');

    QByteArray config;
    config += "ServerRoot \"" + root.toUtf8() + "\"\n";
    config += "ServerName 127.0.0.1\n";
    config += "Listen 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    config += "PidFile \"" + root.toUtf8() + "/run/httpd.pid\"\n";
    config += "ErrorLog \"" + root.toUtf8() + "/error.log\"\n";
    config += "LogLevel warn\n";
    config += "Timeout 10\n";
    for (const char *module : modules)
        config +=
            QByteArray("LoadModule ") + module + "_module " + moduleDir.toUtf8() + "/mod_" + module + ".so\n";
    // Started as root, Apache serves requests as the configured user and group. QTemporaryDir
    // gives its folder to the owner alone, so the mode is widened here to let nobody reach the
    // files inside.
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody) {
            m_failure = QStringLiteral("running as root, and there is no user nobody to serve as");
            return false;
        }
        const group *nogroup = ::getgrgid(nobody->pw_gid);
        config += "User nobody\n";
        config += "Group " + QByteArray(nogroup ? nogroup->gr_name : "nogroup") + "\n";
        ::chmod(QFile::encodeName(root).constData(), 0755);
        // The server writes uploaded files below the document root and its lock database below
        // run, so both need the new owner; the password file only has to be readable.
        giveTo(documentRoot(), nobody->pw_uid, nobody->pw_gid);
        giveTo(root + QStringLiteral("/run"), nobody->pw_uid, nobody->pw_gid);
        ::chmod(QFile::encodeName(root + QStringLiteral("/htpasswd")).constData(), 0644);
    }
    config += "DavLockDB \"" + root.toUtf8() + "/run/davlock\"\n";
    config += "DocumentRoot \"" + documentRoot().toUtf8() + "\"\n";
    config += "<Directory \"" + documentRoot().toUtf8() +
              "\">\n"
              "  Dav On\n"
              "  AuthType Basic\n"
              "  AuthName \"Kestrova test\"\n"
              "  AuthUserFile \"" +
              root.toUtf8() +
              "/htpasswd\"\n"
              "  Require valid-user\n"
              "</Directory>\n";
    const QString configPath = root + QStringLiteral("/httpd.conf");
    writeFile(configPath, config);

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // FOREGROUND keeps Apache from detaching. Otherwise the started process would exit at once,
    // and neither the state check below nor stop() would concern the real server.
    m_process->start(binaryPath(), {QStringLiteral("-f"), configPath, QStringLiteral("-DFOREGROUND")});
    if (!m_process->waitForStarted(5000)) {
        m_failure = QStringLiteral("apache2 did not start: %1").arg(m_process->errorString());
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // A bad configuration makes Apache exit early, so this ends the wait before the 15 seconds
        // are over. The cause may be on its output or in the error log, so the failure text
        // carries both.
        if (m_process->state() != QProcess::Running) {
            QFile log(root + QStringLiteral("/error.log"));
            log.open(QIODevice::ReadOnly);
            m_failure =
                QStringLiteral("apache2 exited: %1 %2")
                    .arg(QString::fromLocal8Bit(m_process->readAll()), QString::fromLocal8Bit(log.readAll()));
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        // An accepted connection is the sign of readiness; no request is sent. Each round waits up
        // to 200 ms for it, then pauses 50 ms.
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    m_failure = QStringLiteral("apache2 did not accept connections on port %1").arg(m_port);
    return false;
}

void ApacheDavServer::stop() {
    if (!m_process)
        return;
    // The server is asked to end first and killed only after 5 seconds. With no process the method
    // has already returned, so a second call, such as the destructor's, does nothing.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}
