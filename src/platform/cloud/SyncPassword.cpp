// libsecret's GLib headers use `signals` as a name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "platform/cloud/SyncPassword.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Items are matched by their attributes alone: one stored with `secret-tool` or a keyring manager
// carries no schema name of ours.
const SecretSchema *passwordSchema() {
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

// The password of the item with exactly these attributes. *answered: whether a keyring answered at
// all (when none does, there is no point asking again).
std::optional<QString> keyringItem(const QString &server, const QString &user, bool *answered) {
    GError *error = nullptr;
    const QByteArray serverText = server.toUtf8();
    const QByteArray userText = user.toUtf8();
    gchar *password =
        secret_password_lookup_sync(passwordSchema(), nullptr, &error, "server", serverText.constData(),
                                    "user", userText.constData(), nullptr);
    *answered = !error;
    if (error)
        g_error_free(error);
    if (!password)
        return std::nullopt;
    QString result = QString::fromUtf8(password);
    secret_password_free(password);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace

QString SyncPassword::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kestrova/sync-password");
}

std::optional<QString> SyncPassword::lookup(const QString &server, const QString &user) {
    if (auto password = fromKeyring(server, user))
        return password;
    return fromFile(defaultFilePath());
}

std::optional<QString> SyncPassword::fromKeyring(const QString &server, const QString &user) {
    // The address as written first; a final slash is easily left off in one place and not the other.
    bool answered = false;
    if (auto password = keyringItem(server, user, &answered); password || !answered)
        return password;
    const QString other = server.endsWith(QLatin1Char('/')) ? server.chopped(1) : server + QLatin1Char('/');
    return keyringItem(other, user, &answered);
}

std::optional<QString> SyncPassword::fromFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st {};
    const bool ownerOnly = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                           (st.st_mode & 077) == 0 && st.st_size <= 4096;
    if (!ownerOnly || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line);
}

} // namespace platform
