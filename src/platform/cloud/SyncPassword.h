#pragma once

#include <QString>

#include <optional>

namespace platform {

// Where the password (an app password) of a WebDAV sync account comes from: the desktop's Secret
// Service keyring, looked up by server and user; where no keyring answers, a file that only its
// owner can read. The password is never logged. The lookups may block on D-Bus or the disk: call
// them off the main thread.
class SyncPassword {
public:
    // $XDG_CONFIG_HOME/Kestrova/sync-password.
    static QString defaultFilePath();

    // The keyring first, then the file.
    static std::optional<QString> lookup(const QString &server, const QString &user);
    static std::optional<QString> fromKeyring(const QString &server, const QString &user);
    // The file's first line, when the file belongs to this user and neither group nor others may
    // read or write it.
    static std::optional<QString> fromFile(const QString &path);
};

} // namespace platform
