#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A private Apache httpd (Debian's apache2-bin) serving WebDAV with mod_dav and mod_dav_fs on a free
// port of 127.0.0.1, with basic authentication for one user. It has its own configuration, files
// and logs in a temporary folder and never touches the system's web server.
class ApacheDavServer {
public:
    static QString binaryPath() { return QStringLiteral("/usr/sbin/apache2"); }

    ApacheDavServer(const QString &user, const QString &password);
    ~ApacheDavServer();

    // Starts the server and waits until it accepts connections. False with a reason otherwise.
    bool start();
    QString failure() const { return m_failure; }

    // The server address, ending in '/'.
    QUrl url() const;
    // The folder whose files the server serves.
    QString documentRoot() const;
    // Makes a folder there that the server may write in: url() followed by "<name>/" is then a
    // collection. Call it after start().
    bool makeFolder(const QString &name);
    void stop();

private:
    QString m_user;
    QString m_password;
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_failure;
};
