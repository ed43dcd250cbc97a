/*
 * Writes beside the target and moves the result into place with flush, fsync and rename in that
 * order, so the name never comes to stand for data not yet synced.
 */
#include "transfer/ExportTempFile.h"

#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

ExportTempFile::ExportTempFile(const QString &path)
    : QTemporaryFile(QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                     QStringLiteral(".XXXXXX"))
    , m_path(path) {}

bool ExportTempFile::open() {
    return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

std::optional<QString> ExportTempFile::commit() {
    if (!flush())
        return errorString();
    if (::fsync(handle()) != 0)
        return qt_error_string(errno);
    const QByteArray written = QFile::encodeName(fileName());
    // From here the object no longer deletes the file, so a failed rename has to.
    setAutoRemove(false);
    if (::rename(written.constData(), QFile::encodeName(m_path).constData()) != 0) {
        // Kept because unlink() may overwrite errno.
        const int error = errno;
        ::unlink(written.constData());
        return qt_error_string(error);
    }
    return std::nullopt;
}
