#pragma once

#include <QString>

#include <memory>

// An exclusive, advisory lock on a file, held for as long as the object lives (and released by
// the kernel when the process ends, however it ends). One process per history store: a second
// start must not open the same store and store every copy twice.
class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Creates the lock file (mode 0600) when missing and takes the lock without waiting. The lock
    // is on the file the path names once taken (one removed meanwhile is opened again). On
    // HeldElsewhere or Failed, `error` says why.
    static std::unique_ptr<InstanceLock> acquire(const QString &path, Result *result, QString *error);

    QString path() const { return m_path; }
    // Removes the lock file while still holding it, for a start that goes no further: nothing is
    // left behind. A start at the same moment finds the lock held, or makes a file of its own.
    void removeFile();

private:
    InstanceLock(int fd, const QString &path);

    int m_fd;
    QString m_path;
};
