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

    // Creates the lock file (mode 0600) when missing and takes the lock without waiting. On
    // HeldElsewhere or Failed, `error` says why.
    static std::unique_ptr<InstanceLock> acquire(const QString &path, Result *result, QString *error);

    QString path() const { return m_path; }

private:
    InstanceLock(int fd, const QString &path);

    int m_fd;
    QString m_path;
};
