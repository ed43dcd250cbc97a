/*
 * Takes an exclusive flock on a file and holds it through the open descriptor that an InstanceLock
 * owns. acquire() opens or creates the file, locks it without waiting, then checks that the path
 * still names the file it locked, and starts over if not. Releasing the lock leaves the file on
 * disk; only removeFile() takes it away.
 */
#include "platform/system/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanceLock::InstanceLock(int fd, const QString &path)
    : m_fd(fd)
    , m_path(path) {}

InstanceLock::~InstanceLock() {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString &path, Result *result, QString *error) {
    Result ignoredResult;
    QString ignoredError;
    if (!result)
        result = &ignoredResult;
    if (!error)
        error = &ignoredError;
    const QByteArray name = QFile::encodeName(path);
    // A few turns at most: each one means another start removed the file in between.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_CLOEXEC keeps the descriptor, and the lock with it, from passing to programs this
        // process starts. O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            *result = Result::Failed;
            *error = QStringLiteral("Could not open the lock file %1: %2")
                         .arg(path, QString::fromLocal8Bit(strerror(errno)));
            return nullptr;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // Saved first, since close() may change errno.
            const int cause = errno;
            ::close(fd);
            if (cause == EWOULDBLOCK) {
                *result = Result::HeldElsewhere;
                *error =
                    QStringLiteral("Another Kestrova is already running with the history store beside %1.")
                        .arg(path);
            } else {
                *result = Result::Failed;
                *error = QStringLiteral("Could not lock %1: %2")
                             .arg(path, QString::fromLocal8Bit(strerror(cause)));
            }
            return nullptr;
        }
        // A start that gave up removes its file while holding it: a lock taken on that file, opened
        // just before, would be a lock on a name no later start finds.
        struct stat held {};
        struct stat named {};
        // Device and inode together identify a file. Say this start opened inode 10 and the holder
        // then unlinked it: the lock succeeds, but the path names nothing, or a new inode 11, so
        // the descriptor is closed and the next turn opens the path again.
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            *result = Result::Acquired;
            // The constructor is private, so make_unique could not call it.
            return std::unique_ptr<InstanceLock>(new InstanceLock(fd, path));
        }
        ::close(fd);
    }
    *result = Result::Failed;
    *error = QStringLiteral("Could not lock %1: it was replaced again and again").arg(path);
    return nullptr;
}

void InstanceLock::removeFile() {
    ::unlink(QFile::encodeName(m_path).constData());
}
