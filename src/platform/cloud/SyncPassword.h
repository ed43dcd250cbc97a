#pragma once

#include <QString>

#include <optional>

namespace platform {

// Where the password (an app password) of a WebDAV sync account comes from: the desktop's Secret
// Service keyring, an item with the attributes `server` (the address as the user wrote it) and
// `user`, whatever else it carries; where the keyring gives none, a file that only its owner can
// read. The password is never logged. The lookups may block on D-Bus or the disk: call them off
// the main thread.
class SyncPassword {
public:
    // What a lookup gave: the password, or why there is none, in full sentences that name where it
    // looked and never hold a secret.
    struct Found {
        // NOLINTNEXTLINE(google-explicit-constructor): a lookup may answer with the password alone
        Found(std::optional<QString> value = std::nullopt, QString why = {})
            : password(std::move(value))
            , whyNone(std::move(why)) {}

        std::optional<QString> password;
        QString whyNone;
    };

    // $XDG_CONFIG_HOME/Kestrova/sync-password.
    static QString defaultFilePath();

    // The keyring first, then the file; without a password, why each gave none.
    static Found lookup(const QString &server, const QString &user);
    // The item for the address as written, else for it with its final slash added or removed.
    static Found fromKeyring(const QString &server, const QString &user);
    // The file's first line, when the file belongs to this user and neither group nor others may
    // read or write it.
    static Found fromFile(const QString &path);
};

} // namespace platform
