/*
 * Checks that a lock file admits one holder at a time, across processes and within one, and that
 * giving up the lock frees it. It also checks that a lock file which cannot be created is reported
 * differently from one held by another instance.
 */
#include "platform/system/InstanceLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether another process can take the lock now.
bool takenInChild(const QString &path) {
    const pid_t child = ::fork();
    // _exit skips the destructors copied from the parent, such as the one that deletes the
    // temporary folder. Status 0 means the child got the lock.
    if (child == 0)
        ::_exit(InstanceLock::acquire(path, nullptr, nullptr) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceLockTest, OneHolderAtATimeAndFreedWithTheHolder) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Kestrova.lock"));
    InstanceLock::Result result;
    QString error;
    auto lock = InstanceLock::acquire(path, &result, &error);
    ASSERT_TRUE(lock);
    EXPECT_EQ(result, InstanceLock::Result::Acquired);

    EXPECT_FALSE(takenInChild(path));
    // A second attempt in the same process is a second start too.
    EXPECT_FALSE(InstanceLock::acquire(path, &result, &error));
    EXPECT_EQ(result, InstanceLock::Result::HeldElsewhere);
    EXPECT_TRUE(error.contains(QStringLiteral("already running"))) << error.toStdString();

    lock.reset();
    EXPECT_TRUE(takenInChild(path));

    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(InstanceLockTest, UnusableLockFileIsAFailureNotAnotherInstance) {
    QTemporaryDir folder;
    InstanceLock::Result result;
    QString error;
    // The folder "missing" does not exist, so the file cannot be created.
    EXPECT_FALSE(
        InstanceLock::acquire(folder.filePath(QStringLiteral("missing/Kestrova.lock")), &result, &error));
    EXPECT_EQ(result, InstanceLock::Result::Failed);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
