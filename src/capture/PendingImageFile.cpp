/*
 * Ties a uniquely named file to a shared holder: create() fills it, read() loads it afresh on each
 * call, and the destructor deletes it.
 */
#include "capture/PendingImageFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

std::shared_ptr<PendingImageFile> PendingImageFile::create(const QString &folder, const QByteArray &bytes) {
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    // Created with owner-only permissions, under a name no other file can take.
    QTemporaryFile file(folder + QStringLiteral("/pending-copy-XXXXXX.tiff"));
    // Otherwise the file would vanish when create() returns.
    file.setAutoRemove(false);
    if (!file.open())
        return nullptr;
    // The XXXXXX is replaced only by open().
    const QString path = file.fileName();
    std::shared_ptr<PendingImageFile> pending(new PendingImageFile(path));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile buffers writes, so a full disk may show only at flush().
    if (file.write(bytes) != bytes.size() || !file.flush())
        return nullptr; // the holder removes what was written
    return pending;
}

PendingImageFile::PendingImageFile(QString path)
    : m_path(std::move(path)) {}

PendingImageFile::~PendingImageFile() {
    QFile::remove(m_path);
}

std::optional<QByteArray> PendingImageFile::read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
