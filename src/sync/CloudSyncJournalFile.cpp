#include "sync/CloudSyncJournalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// Gives the path exactly this mode unless it has it already.
bool restrictTo(const QString &path, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return false;
    return (status.st_mode & 07777) == mode || ::chmod(native.constData(), mode) == 0;
}

// Whether the file holds exactly these bytes; a size check first spares reading a changed file.
bool holdsBytes(const QString &path, const QByteArray &bytes) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != bytes.size())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == bytes;
}

} // namespace

CloudSyncJournalFile::CloudSyncJournalFile(QString path)
    : m_path(std::move(path)) {}

QString CloudSyncJournalFile::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/KestrovaSync/journal-v1.json");
}

CloudSyncReadResult<CloudSyncJournal> CloudSyncJournalFile::read() const {
    QFile file(m_path);
    if (!file.exists())
        return CloudSyncJournal();
    if (!file.open(QIODevice::ReadOnly))
        return CloudSyncDecodingError(
            QStringLiteral("the journal file could not be opened (%1).").arg(file.errorString()));
    return CloudSyncJournal::fromJson(file.readAll());
}

std::optional<QString> CloudSyncJournalFile::write(const CloudSyncJournal &journal) {
    const QByteArray bytes = journal.toJson();
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create the folder %1.").arg(folder);
    // Only the owner may list or enter the folder, whatever it held before.
    if (!restrictTo(folder, S_IRWXU))
        return QStringLiteral("Could not restrict the folder %1 to its owner.").arg(folder);
    if (holdsBytes(m_path, bytes)) {
        if (!restrictTo(m_path, S_IRUSR | S_IWUSR))
            return QStringLiteral("Could not restrict %1 to its owner.").arg(m_path);
        return std::nullopt;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(m_path, file.errorString());
    // The temporary file that replaces the journal is the owner's alone before it holds a byte.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return QStringLiteral("Could not restrict %1 to its owner.").arg(m_path);
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(m_path, file.errorString());
    ++m_replacements;
    return std::nullopt;
}
