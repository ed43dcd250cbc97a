// libsecret's GLib headers use `signals` as a name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "platform/cloud/SyncPassword.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Items are matched by their attributes alone: one stored with `secret-tool` or a keyring manager
// carries no schema name of ours.
const SecretSchema *passwordSchema() {
    // Static, because the returned pointer is used after this function has ended. The entry with
    // the null name closes the attribute list.
    static const SecretSchema schema = {"app.kestrova.Kestrova.SyncPassword",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SecretSchemaAttributeType(0)},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// The password of the item with exactly these attributes. *failure: why no keyring answered, if
// none did (then there is no point asking again).
std::optional<QString> keyringItem(const QString &server, const QString &user, QString *failure) {
    GError *error = nullptr;
    const QByteArray serverText = server.toUtf8();
    const QByteArray userText = user.toUtf8();
    // Attributes go in as name and value pairs closed by a null pointer. The null before &error is
    // the cancellable, so nothing can cut the wait short.
    gchar *password =
        secret_password_lookup_sync(passwordSchema(), nullptr, &error, "server", serverText.constData(),
                                    "user", userText.constData(), nullptr);
    // An error and a null password are different answers: a lookup that ran but matched nothing
    // sets no error and leaves *failure as it was, which lets fromKeyring try the other spelling
    // of the address.
    if (error) {
        *failure = QString::fromUtf8(error->message);
        g_error_free(error);
    }
    if (!password)
        return std::nullopt;
    // The text is copied before secret_password_free wipes and releases libsecret's buffer.
    QString result = QString::fromUtf8(password);
    secret_password_free(password);
    // An item with an empty password counts as no item, without a failure.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

// Why the file is not read, given what it is (to follow "because"); empty when it may be.
QString refusalOf(const struct stat &st) {
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    // The mask covers the group and other bits: 0640 & 077 is 040 and is refused, while 0600 and
    // 0400 give 0 and pass.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("others may read or change it. Make it private with chmod 600");
    if (st.st_size > 4096)
        return QStringLiteral("it is larger than 4 KB");
    return QString();
}

} // namespace

QString SyncPassword::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kestrova/sync-password");
}

SyncPassword::Found SyncPassword::lookup(const QString &server, const QString &user) {
    const Found keyring = fromKeyring(server, user);
    if (keyring.password)
        return keyring;
    const Found file = fromFile(defaultFilePath());
    if (file.password)
        return file;
    // Each reason is a whole sentence, so a space is enough to join them.
    return Found(std::nullopt, keyring.whyNone + QLatin1Char(' ') + file.whyNone);
}

SyncPassword::Found SyncPassword::fromKeyring(const QString &server, const QString &user) {
    // The address as written first; a final slash is easily left off in one place and not the other.
    QString failure;
    if (auto password = keyringItem(server, user, &failure))
        return Found(password);
    if (failure.isEmpty()) {
        // An address ending in "/dav/" is asked for again with "/dav", and the reverse. This
        // happens only while failure is empty, that is, when the keyring answered the first
        // question.
        const QString other =
            server.endsWith(QLatin1Char('/')) ? server.chopped(1) : server + QLatin1Char('/');
        if (auto password = keyringItem(other, user, &failure))
            return Found(password);
    }
    if (!failure.isEmpty()) {
        // The sentence below brings its own full stop, so "Timed out." loses its dot here and does
        // not end in two.
        while (failure.endsWith(QLatin1Char('.')))
            failure.chop(1);
        return Found(std::nullopt, QStringLiteral("The keyring could not be asked: %1.").arg(failure));
    }
    return Found(
        std::nullopt,
        QStringLiteral("The keyring has no item with server \"%1\" and user \"%2\".").arg(server, user));
}

SyncPassword::Found SyncPassword::fromFile(const QString &path) {
    const auto none = [&path](const QString &why) {
        return Found(std::nullopt,
                     QStringLiteral("The password file %1 is not used, because %2.").arg(path, why));
    };
    // O_NOFOLLOW makes a link as the last path component fail with ELOOP. The checks that follow
    // use the open descriptor, not the path, so the file examined is the file read even if the
    // path is replaced meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return Found(std::nullopt, QStringLiteral("There is no password file %1.").arg(path));
        if (errno == ELOOP)
            return none(QStringLiteral("it is a link"));
        return Found(std::nullopt, QStringLiteral("The password file %1 could not be read: %2.")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    QFile file;
    struct stat st {};
    const QString refusal =
        ::fstat(fd, &st) == 0 ? refusalOf(st) : QStringLiteral("it could not be examined");
    // The open is tried only when there is no refusal. Once it succeeds the QFile owns the
    // descriptor and closes it when destroyed; on this branch it is closed by hand.
    if (!refusal.isEmpty() || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return none(refusal.isEmpty() ? QStringLiteral("it could not be opened") : refusal);
    }
    QByteArray line = file.readLine(4096);
    // Both line endings are handled: "pw\r\n" loses two characters. Spaces are kept as part of the
    // password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return Found(std::nullopt,
                     QStringLiteral("The password file %1 has no password on its first line.").arg(path));
    return Found(QString::fromUtf8(line));
}

} // namespace platform
