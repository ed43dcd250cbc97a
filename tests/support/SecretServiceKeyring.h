#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// gnome-keyring-daemon's Secret Service alone, on this session's bus, as the desktop runs it: its
// login keyring (made in the test's own data folder) unlocked with the login password. Items are
// stored and cleared with secret-tool, as a user does. Ends with the object.
class SecretServiceKeyring {
public:
    SecretServiceKeyring() = default;
    ~SecretServiceKeyring();
    SecretServiceKeyring(const SecretServiceKeyring &) = delete;
    SecretServiceKeyring &operator=(const SecretServiceKeyring &) = delete;

    // Empty when the keyring serves the session bus; else why not.
    QString start();

    // What a user types: secret-tool store --label=Kestrova server <address> user <user>, and the
    // password at its prompt.
    static bool store(const QString &server, const QString &user, const QString &password);
    static bool clear(const QString &server, const QString &user);

private:
    static bool secretTool(const QStringList &arguments, const QByteArray &input = {});

    QProcess m_daemon;
};
