#include "platform/cloud/FolderRecordStore.h"

#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/CloudRecordName.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString accountFileName = QStringLiteral("account.json");
const QString recordSuffix = QStringLiteral(".json");

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

CloudDatabaseError privacyError() {
    return CloudDatabaseError(
        CloudDatabaseError::permissionFailure,
        QStringLiteral("The sync folder must belong to you and be readable only by you."));
}

// The error of a failed system call on the folder; never names a record's contents.
CloudDatabaseError fileError(int error, const char *what) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return CloudDatabaseError(CloudDatabaseError::quotaExceeded,
                                  QStringLiteral("The disk of the sync folder is full."));
    case EACCES:
    case EPERM:
    case EROFS:
        return CloudDatabaseError(
            CloudDatabaseError::permissionFailure,
            QStringLiteral("The sync folder cannot be changed (%1: %2).")
                .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error))));
    default:
        return CloudDatabaseError(
            CloudDatabaseError::internalError,
            QStringLiteral("The sync folder could not be used (%1: %2).")
                .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error))));
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

// An exclusive lock on a folder's lock file, held while the object lives.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
        : m_fd(::open(native(folder + QStringLiteral("/.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (!m_fd) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
    }
    ~FolderLock() {
        if (m_fd && m_error == 0)
            ::flock(m_fd.get(), LOCK_UN);
    }
    int error() const { return m_error; }

private:
    FileDescriptor m_fd;
    int m_error = 0;
};

// Reads a whole regular file of at most `limit` bytes. Absent with errno ENOENT when it does not
// exist, EFBIG when it is larger (nothing of it read).
std::optional<QByteArray> readCapped(const QString &path, qint64 limit, struct stat *info = nullptr) {
    FileDescriptor fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (st.st_size > limit) {
        errno = EFBIG;
        return std::nullopt;
    }
    if (info)
        *info = st;
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// Replaces `path` by a file of `bytes` (mode 0600) through a temporary file in the same folder,
// flushed before it is renamed: a crash leaves the old or the new file, never part of one. One wait
// for the disk: the flush of the data (and of the size that makes it readable), nothing more.
std::optional<CloudDatabaseError> writeAtomically(const QString &folder, const QString &fileName,
                                                  const QByteArray &bytes) {
    const QString temporary = folder + QStringLiteral("/.") + fileName + QLatin1Char('.') +
                              QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    const QByteArray temporaryPath = native(temporary);
    int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fileError(errno, "create");
    auto fail = [&](const char *what) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporaryPath.constData());
        return fileError(error, what);
    };
    if (::fchmod(fd, 0600) != 0)
        return fail("chmod");
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("write");
        written += n;
    }
    if (::fdatasync(fd) != 0)
        return fail("fsync");
    if (::close(fd) != 0) {
        fd = -1;
        return fail("close");
    }
    fd = -1;
    if (::rename(temporaryPath.constData(), native(folder + QLatin1Char('/') + fileName).constData()) != 0)
        return fail("rename");
    // The folder itself is not flushed: a rename lost in a crash leaves the previous record whole,
    // whose tag no longer matches the saver's, so its next save is refused and merged again.
    return std::nullopt;
}

bool isPrivate(const struct stat &st, mode_t mode) {
    return st.st_uid == ::geteuid() && (st.st_mode & 07777) == mode;
}

qint64 nanoseconds(const timespec &time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Whether two looks at a file found the same file, unchanged: files here are replaced by renaming
// a new one over them, and a change in place moves the times.
bool isSameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) &&
           nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

std::optional<CloudAccountStatus> statusFromText(const QString &text) {
    if (text == QLatin1String("available"))
        return CloudAccountStatus::available;
    if (text == QLatin1String("noAccount"))
        return CloudAccountStatus::noAccount;
    if (text == QLatin1String("restricted"))
        return CloudAccountStatus::restricted;
    if (text == QLatin1String("temporarilyUnavailable"))
        return CloudAccountStatus::temporarilyUnavailable;
    return std::nullopt;
}

} // namespace

FolderRecordStore::FolderRecordStore(QString rootPath)
    : m_root(QDir::cleanPath(std::move(rootPath))) {}

QString FolderRecordStore::zonePath(const QString &zone) const {
    return m_root + QLatin1Char('/') + zone;
}

QString FolderRecordStore::recordPath(const QString &zone, const QString &name) const {
    return zonePath(zone) + QLatin1Char('/') + name + recordSuffix;
}

std::optional<CloudDatabaseError> FolderRecordStore::checkPrivateRoot() {
    struct stat st {};
    if (::stat(native(m_root).constData(), &st) != 0) {
        if (errno != ENOENT)
            return fileError(errno, "stat");
        // First use: the root is made private; the folders above it are the user's business.
        const QFileInfo info(m_root);
        if (!QDir().mkpath(info.absolutePath()))
            return fileError(EACCES, "mkdir");
        if (::mkdir(native(m_root).constData(), 0700) != 0 && errno != EEXIST)
            return fileError(errno, "mkdir");
        if (::stat(native(m_root).constData(), &st) != 0)
            return fileError(errno, "stat");
    }
    if (!S_ISDIR(st.st_mode) || !isPrivate(st, 0700))
        return privacyError();
    return std::nullopt;
}

CloudResult<FolderRecordStore::Account> FolderRecordStore::account() {
    if (auto error = checkPrivateRoot())
        return *error;
    const QString path = m_root + QLatin1Char('/') + accountFileName;
    struct stat st {};
    // The pass asks for the account before every save: a file unchanged since it was read is not
    // read again. Its owner and mode are checked every time all the same.
    if (m_knownAccount && ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        isSameFile(st, m_knownAccount->file)) {
        if (!isPrivate(st, 0600))
            return Account{CloudAccountStatus::restricted, {}};
        return m_knownAccount->account;
    }
    m_knownAccount.reset();
    std::optional<QByteArray> bytes = readCapped(path, 64 * 1024, &st);
    if (!bytes && errno == ENOENT) {
        // Made once, under the root's lock so that two instances starting together agree.
        FolderLock lock(m_root);
        if (lock.error())
            return fileError(lock.error(), "lock");
        bytes = readCapped(path, 64 * 1024, &st);
        if (!bytes && errno == ENOENT) {
            QJsonObject object;
            object.insert(QStringLiteral("status"), QStringLiteral("available"));
            object.insert(QStringLiteral("userRecordName"),
                          QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128));
            if (auto error = writeAtomically(m_root, accountFileName, QJsonDocument(object).toJson()))
                return *error;
            bytes = readCapped(path, 64 * 1024, &st);
        }
    }
    if (!bytes)
        return errno == EFBIG ? CloudRecordFile::damaged(QStringLiteral("account file too large"))
                              : fileError(errno, "read");
    Account account;
    if (!isPrivate(st, 0600)) {
        account.status = CloudAccountStatus::restricted;
        return account;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    const QJsonValue status = document.object().value(QStringLiteral("status"));
    const QJsonValue name = document.object().value(QStringLiteral("userRecordName"));
    if (parseError.error != QJsonParseError::NoError || !status.isString() || !name.isString() ||
        !isSafeCloudRecordName(name.toString()))
        return CloudRecordFile::damaged(QStringLiteral("account file"));
    account.status = statusFromText(status.toString()).value_or(CloudAccountStatus::couldNotDetermine);
    account.userRecordName = name.toString();
    m_knownAccount = KnownAccount{st, account};
    return account;
}

CloudResult<CloudAccountStatus> FolderRecordStore::accountStatus() {
    CloudResult<Account> current = account();
    if (!current) {
        if (current.error().code == CloudDatabaseError::permissionFailure)
            return CloudAccountStatus::restricted;
        return current.error();
    }
    return current->status;
}

CloudResult<QString> FolderRecordStore::userRecordName() {
    CloudResult<Account> current = account();
    if (!current)
        return current.error();
    return current->userRecordName;
}

CloudResult<QStringList> FolderRecordStore::listNames(const QString &zone) {
    QStringList names;
    DIR *directory = ::opendir(native(zonePath(zone)).constData());
    if (!directory) {
        if (errno == ENOENT)
            return names;
        return fileError(errno, "opendir");
    }
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const QString file = QFile::decodeName(entry->d_name);
        if (!file.endsWith(recordSuffix))
            continue;
        const QString name = file.chopped(recordSuffix.size());
        if (isSafeCloudRecordName(name))
            names.append(name);
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        return fileError(error, "readdir");
    std::sort(names.begin(), names.end());
    return names;
}

FolderRecordStore::Read FolderRecordStore::readRecord(const QString &path, const QString &zone,
                                                      const QString &name, const ReadRecord *known) {
    Read read;
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        if (errno != ENOENT)
            read.result = CloudResult<CloudRecord>(fileError(errno, "stat"));
        return read;
    }
    if (known && known->device == quint64(st.st_dev) && known->inode == quint64(st.st_ino) &&
        known->size == qint64(st.st_size) && known->modified == nanoseconds(st.st_mtim) &&
        known->changed == nanoseconds(st.st_ctim)) {
        read.result = CloudResult<CloudRecord>(known->record);
        read.unchanged = true;
        return read;
    }
    std::optional<QByteArray> bytes = readCapped(path, CloudRecordFile::maximumSize, &st);
    if (!bytes) {
        if (errno == EFBIG)
            read.result = CloudResult<CloudRecord>(CloudDatabaseError(CloudDatabaseError::limitExceeded));
        else if (errno != ENOENT)
            read.result = CloudResult<CloudRecord>(fileError(errno, "read"));
        return read;
    }
    CloudResult<CloudRecord> record = CloudRecordFile::decode(*bytes, name, zone);
    if (record) {
        read.fresh = ReadRecord{quint64(st.st_dev),      quint64(st.st_ino),      qint64(st.st_size),
                                nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), record.value()};
    }
    read.result = std::move(record);
    return read;
}

CloudResult<CloudQueryPage> FolderRecordStore::queryRecords(const CloudQuery &query) {
    if (!isSafeCloudRecordName(query.zoneName) || query.recordType.isEmpty() || query.resultsLimit < 1)
        return CloudDatabaseError(CloudDatabaseError::invalidArguments);
    CloudResult<Account> current = account();
    if (!current)
        return current.error();
    if (current->status != CloudAccountStatus::available)
        return CloudDatabaseError(CloudDatabaseError::notAuthenticated);
    if (!query.cursor || m_listedZone != query.zoneName) {
        CloudResult<QStringList> names = listNames(query.zoneName);
        if (!names)
            return names.error();
        m_listedZone = query.zoneName;
        m_listedNames = std::move(names).value();
    }
    auto position = query.cursor
                        ? std::upper_bound(m_listedNames.cbegin(), m_listedNames.cend(), *query.cursor)
                        : m_listedNames.cbegin();
    CloudQueryPage page;
    QHash<QString, ReadRecord> &known = m_readRecords[query.zoneName];
    const QString zone = query.zoneName;
    while (position != m_listedNames.cend()) {
        if (page.results.size() == query.resultsLimit) {
            page.cursor = *(position - 1);
            break;
        }
        // The files of the rest of the page are read together, on the thread pool; what they
        // held is then taken in the listing's order.
        const qsizetype wanted =
            std::min<qsizetype>(query.resultsLimit - page.results.size(), m_listedNames.cend() - position);
        const QStringList batch(position, position + wanted);
        position += wanted;
        const QList<Read> reads = QtConcurrent::blockingMapped<QList<Read>>(batch, [&](const QString &name) {
            const auto cached = known.constFind(name);
            return readRecord(recordPath(zone, name), zone, name,
                              cached == known.cend() ? nullptr : &*cached);
        });
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const Read &read = reads.at(i);
            if (read.fresh)
                known.insert(batch.at(i), *read.fresh);
            else if (!read.unchanged)
                known.remove(batch.at(i));
            if (!read.result)
                continue; // replaced or removed since the listing
            if (read.result->ok() && (*read.result)->recordType != query.recordType)
                continue;
            page.results.append(*read.result);
        }
    }
    return page;
}

CloudResult<CloudSaveResults> FolderRecordStore::saveRecordsIfUnchanged(const QList<CloudRecord> &records) {
    CloudResult<Account> current = account();
    if (!current)
        return current.error();
    if (current->status != CloudAccountStatus::available)
        return CloudDatabaseError(CloudDatabaseError::notAuthenticated);
    CloudSaveResults results;
    for (const CloudRecord &sent : records) {
        const QString &name = sent.recordName;
        if (!isSafeCloudRecordName(sent.zoneName) || !isSafeCloudRecordName(name) ||
            sent.recordType.isEmpty()) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::invalidArguments));
            continue;
        }
        CloudRecord saved = sent;
        saved.changeTag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        saved.modificationDate = QDateTime::currentDateTimeUtc();
        const QByteArray bytes = CloudRecordFile::encode(saved, true);
        if (bytes.size() > CloudRecordFile::maximumSize) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::limitExceeded));
            continue;
        }
        const QString zone = zonePath(sent.zoneName);
        std::optional<FolderLock> lock(std::in_place, zone);
        if (lock->error() == ENOENT) {
            // The zone's first record.
            if (::mkdir(native(zone).constData(), 0700) != 0 && errno != EEXIST)
                return fileError(errno, "mkdir");
            lock.emplace(zone);
        }
        if (lock->error())
            return fileError(lock->error(), "lock");
        std::optional<QString> storedTag;
        std::optional<QByteArray> stored =
            readCapped(recordPath(sent.zoneName, name), CloudRecordFile::maximumSize);
        if (stored) {
            CloudResult<CloudRecord> record = CloudRecordFile::decode(*stored, name, sent.zoneName);
            if (!record) {
                results.insert(name, record.error());
                continue;
            }
            storedTag = record->changeTag;
        } else if (errno == EFBIG) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::limitExceeded));
            continue;
        } else if (errno != ENOENT) {
            results.insert(name, fileError(errno, "read"));
            continue;
        }
        // A record never saved goes through only where none exists; a read one only while the
        // stored copy still carries the tag it was read with.
        const bool unchanged =
            storedTag ? !sent.changeTag.isEmpty() && *storedTag == sent.changeTag : sent.changeTag.isEmpty();
        if (!unchanged) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::serverRecordChanged));
            continue;
        }
        if (auto error = writeAtomically(zone, name + recordSuffix, bytes)) {
            results.insert(name, *error);
            continue;
        }
        results.insert(name, saved);
    }
    return results;
}

} // namespace platform
