#include "platform/cloud/FolderRecordStore.h"

#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/CloudRecordName.h"
#include "platform/system/WorkerPools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const QString accountFileName = QStringLiteral("account.json");

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// A folder (mode 0700) or file (0600) of the sync folder that others could reach, or that is not
// the user's: sync stops, and the status names it and says how to mend it. Kestrova never changes
// the mode of what the user made.
CloudDatabaseError privacyError(const QString &path, mode_t mode) {
    const bool folder = mode == 0700;
    return CloudDatabaseError(
        CloudDatabaseError::permissionFailure,
        QStringLiteral("The sync %1 %2 must belong to you and be private to you (mode %3). Make it so "
                       "(chmod %4 \"%2\") or name another sync folder, then choose Sync Now.")
            .arg(folder ? QStringLiteral("folder") : QStringLiteral("account file"), QDir::cleanPath(path),
                 QStringLiteral("0%1").arg(mode, 0, 8), QString::number(mode, 8)));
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
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

// An exclusive lock on a folder's lock file, held while the object lives.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
        : FolderLock(AT_FDCWD, folder + QStringLiteral("/.lock")) {}
    // The lock file of an open folder.
    explicit FolderLock(int folder)
        : FolderLock(folder, QStringLiteral(".lock")) {}
    ~FolderLock() {
        if (m_fd && m_error == 0)
            ::flock(m_fd.get(), LOCK_UN);
    }
    int error() const { return m_error; }

private:
    FolderLock(int folder, const QString &name)
        : m_fd(::openat(folder, native(name).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)) {
        if (!m_fd) {
            m_error = errno;
            return;
        }
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            m_error = EINVAL;
            return;
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
    }

    FileDescriptor m_fd;
    int m_error = 0;
};

// Reads a whole regular file of at most `limit` bytes, named relative to an open folder (or, with
// AT_FDCWD, a path). A link is not followed, and a FIFO or device is refused without waiting for a
// writer. Absent with errno ENOENT when it does not exist, EFBIG when it is larger (nothing of it
// read), EINVAL when it is not a regular file.
std::optional<QByteArray> readCapped(int folder, const QString &name, qint64 limit,
                                     struct stat *info = nullptr) {
    FileDescriptor fd(::openat(folder, native(name).constData(),
                               O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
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

std::optional<QByteArray> readCapped(const QString &path, qint64 limit, struct stat *info = nullptr) {
    return readCapped(AT_FDCWD, path, limit, info);
}

// A new file written beside the one it is to replace, not yet flushed nor renamed over it.
class TemporaryFile {
public:
    TemporaryFile(int folder, QString fileName)
        : m_folder(folder)
        , m_fileName(std::move(fileName))
        , m_name(native(QLatin1Char('.') + m_fileName + QLatin1Char('.') +
                        QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"))) {}
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created)
            ::unlinkat(m_folder, m_name.constData(), 0);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates the file (mode 0600) and writes the bytes into it.
    std::optional<CloudDatabaseError> write(const QByteArray &bytes) {
        m_fd = ::openat(m_folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600);
        if (m_fd < 0)
            return fileError(errno, "create");
        m_created = true;
        if (::fchmod(m_fd, 0600) != 0)
            return fileError(errno, "chmod");
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fileError(errno, "write");
            written += n;
        }
        return std::nullopt;
    }
    // Waits until the data (and the size that makes it readable) is on the disk. Safe to call for
    // several files on several threads at once.
    std::optional<CloudDatabaseError> flush() const {
        if (::fdatasync(m_fd) != 0)
            return fileError(errno, "fsync");
        return std::nullopt;
    }
    // Closes the file and renames it over the one it replaces.
    std::optional<CloudDatabaseError> replace() {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return fileError(errno, "close");
        if (::renameat(m_folder, m_name.constData(), m_folder, native(m_fileName).constData()) != 0)
            return fileError(errno, "rename");
        m_created = false;
        // The folder itself is not flushed: a rename lost in a crash leaves the previous record
        // whole, whose tag no longer matches the saver's, so its next save is refused and merged
        // again.
        return std::nullopt;
    }

private:
    int m_folder;
    QString m_fileName;
    QByteArray m_name;
    int m_fd = -1;
    bool m_created = false;
};

// Flushes the files together, on several threads: a disk that other programs keep busy makes each
// flush wait its turn, and flushes waiting together are served together (one journal commit, one
// cache flush for many), where one after another each would wait the whole turn. The error of
// each file, in order.
QList<std::optional<CloudDatabaseError>>
flushTogether(const std::vector<std::unique_ptr<TemporaryFile>> &files) {
    QList<std::optional<CloudDatabaseError>> errors(qsizetype(files.size()));
    constexpr size_t maximumThreads = 16;
    const size_t threadCount = std::min(maximumThreads, files.size());
    if (threadCount <= 1) {
        for (size_t i = 0; i < files.size(); ++i)
            errors[qsizetype(i)] = files[i]->flush();
        return errors;
    }
    std::atomic<size_t> next{0};
    const auto flushSome = [&] {
        for (size_t i = next++; i < files.size(); i = next++)
            errors[qsizetype(i)] = files[i]->flush();
    };
    WorkerPools::parts().runParts(int(threadCount), [&](int) { flushSome(); });
    return errors;
}

// Replaces `fileName` in the folder by a file of `bytes` (mode 0600) through a temporary file in
// the same folder, flushed before it is renamed: a crash leaves the old or the new file, never part
// of one.
std::optional<CloudDatabaseError> writeAtomically(int folder, const QString &fileName,
                                                  const QByteArray &bytes) {
    TemporaryFile file(folder, fileName);
    if (auto error = file.write(bytes))
        return error;
    if (auto error = file.flush())
        return error;
    return file.replace();
}

std::optional<CloudDatabaseError> writeAtomically(const QString &folder, const QString &fileName,
                                                  const QByteArray &bytes) {
    FileDescriptor directory(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        return fileError(errno, "open");
    return writeAtomically(directory.get(), fileName, bytes);
}

bool isPrivate(const struct stat &st, mode_t mode) {
    return st.st_uid == ::geteuid() && (st.st_mode & 07777) == mode;
}

// Opens the zone folder below the root: a real folder (never a link followed elsewhere), this
// user's, mode 0700, as the root itself must be. Made (private) when `create` and missing; an
// absent folder otherwise leaves `folder` closed with no error.
std::optional<CloudDatabaseError> openZone(const QString &path, bool create, FileDescriptor &folder) {
    const QByteArray name = native(path);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    folder = FileDescriptor(::open(name.constData(), flags));
    bool made = false;
    if (!folder && errno == ENOENT) {
        if (!create)
            return std::nullopt;
        if (::mkdir(name.constData(), 0700) == 0)
            made = true;
        else if (errno != EEXIST)
            return fileError(errno, "mkdir");
        folder = FileDescriptor(::open(name.constData(), flags));
    }
    if (!folder)
        return errno == ELOOP || errno == ENOTDIR ? privacyError(path, 0700) : fileError(errno, "open");
    if (made)
        ::fchmod(folder.get(), 0700); // whatever the umask
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0)
        return fileError(errno, "stat");
    if (!S_ISDIR(st.st_mode) || !isPrivate(st, 0700)) {
        folder = FileDescriptor();
        return privacyError(path, 0700);
    }
    return std::nullopt;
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
        return privacyError(m_root, 0700);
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
            return privacyError(path, 0600);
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
    if (!bytes) {
        if (errno == EFBIG)
            return CloudRecordFile::damaged(QStringLiteral("account file too large"));
        if (errno == EINVAL || errno == ELOOP)
            return CloudRecordFile::damaged(QStringLiteral("account file is not a regular file"));
        return fileError(errno, "read");
    }
    if (!isPrivate(st, 0600))
        return privacyError(path, 0600);
    Account account;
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
    // A folder others can reach is an error that names it, not an account to set up.
    CloudResult<Account> current = account();
    if (!current)
        return current.error();
    return current->status;
}

CloudResult<QString> FolderRecordStore::userRecordName() {
    CloudResult<Account> current = account();
    if (!current)
        return current.error();
    return current->userRecordName;
}

CloudResult<QStringList> FolderRecordStore::listNames(int zoneFolder) {
    QStringList names;
    // Listed through a descriptor of its own: the directory stream takes it over.
    DIR *directory = ::fdopendir(::openat(zoneFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        return fileError(errno, "opendir");
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const QString file = QFile::decodeName(entry->d_name);
        if (!file.endsWith(CloudRecordFile::suffix))
            continue;
        const QString name = file.chopped(CloudRecordFile::suffix.size());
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

FolderRecordStore::Read FolderRecordStore::readRecord(int zoneFolder, const QString &zone,
                                                      const QString &name, const ReadRecord *known) {
    Read read;
    const QString file = name + CloudRecordFile::suffix;
    struct stat st {};
    if (::fstatat(zoneFolder, native(file).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    std::optional<QByteArray> bytes = readCapped(zoneFolder, file, CloudRecordFile::maximumSize, &st);
    if (!bytes) {
        if (errno == EFBIG)
            read.result = CloudResult<CloudRecord>(CloudDatabaseError(CloudDatabaseError::limitExceeded));
        else if (errno == ELOOP || errno == EINVAL)
            read.result =
                CloudResult<CloudRecord>(CloudRecordFile::damaged(QStringLiteral("not a regular file")));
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
    FileDescriptor zoneFolder;
    if (auto error = openZone(zonePath(query.zoneName), false, zoneFolder))
        return *error;
    if (!zoneFolder)
        return CloudQueryPage{}; // no record saved yet
    if (!query.cursor || m_listedZone != query.zoneName) {
        CloudResult<QStringList> names = listNames(zoneFolder.get());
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
        const int folder = zoneFolder.get();
        const QList<Read> reads = WorkerPools::sync().mapped(batch, [&](const QString &name) {
            const auto cached = known.constFind(name);
            return readRecord(folder, zone, name, cached == known.cend() ? nullptr : &*cached);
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
            page.names.append(batch.at(i));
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
    // The records of one zone are compared and written under one hold of its lock; each is
    // flushed before it replaces the stored one, all of them together.
    QHash<QString, QList<const CloudRecord *>> byZone;
    QStringList zones;
    for (const CloudRecord &sent : records) {
        if (!isSafeCloudRecordName(sent.zoneName) || !isSafeCloudRecordName(sent.recordName) ||
            sent.recordType.isEmpty()) {
            results.insert(sent.recordName, CloudDatabaseError(CloudDatabaseError::invalidArguments));
            continue;
        }
        if (!byZone.contains(sent.zoneName))
            zones.append(sent.zoneName);
        byZone[sent.zoneName].append(&sent);
    }
    for (const QString &zoneName : std::as_const(zones)) {
        if (auto error = saveInZone(zoneName, byZone.value(zoneName), results))
            return *error;
    }
    return results;
}

std::optional<CloudDatabaseError> FolderRecordStore::saveInZone(const QString &zoneName,
                                                                const QList<const CloudRecord *> &records,
                                                                CloudSaveResults &results) {
    FileDescriptor zone;
    if (auto error = openZone(zonePath(zoneName), true, zone))
        return error;
    FolderLock lock(zone.get());
    if (lock.error())
        return fileError(lock.error(), "lock");
    struct Written {
        QString name;
        CloudRecord saved;
    };
    std::vector<Written> written;
    std::vector<std::unique_ptr<TemporaryFile>> files;
    QSet<QString> names;
    for (const CloudRecord *sent : records) {
        const QString &name = sent->recordName;
        // A second copy of a name in one request was read before the first was saved.
        if (names.contains(name)) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::serverRecordChanged));
            continue;
        }
        names.insert(name);
        CloudRecord saved = *sent;
        saved.changeTag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        saved.modificationDate = QDateTime::currentDateTimeUtc();
        const QByteArray bytes = CloudRecordFile::encode(saved, true);
        if (bytes.size() > CloudRecordFile::maximumSize) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::limitExceeded));
            continue;
        }
        std::optional<QString> storedTag;
        std::optional<QByteArray> stored =
            readCapped(zone.get(), name + CloudRecordFile::suffix, CloudRecordFile::maximumSize);
        if (stored) {
            CloudResult<CloudRecord> record = CloudRecordFile::decode(*stored, name, zoneName);
            if (!record) {
                results.insert(name, record.error());
                continue;
            }
            storedTag = record->changeTag;
        } else if (errno == EFBIG) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::limitExceeded));
            continue;
        } else if (errno == ELOOP || errno == EINVAL) {
            results.insert(name, CloudRecordFile::damaged(QStringLiteral("not a regular file")));
            continue;
        } else if (errno != ENOENT) {
            results.insert(name, fileError(errno, "read"));
            continue;
        }
        // A record never saved goes through only where none exists; a read one only while the
        // stored copy still carries the tag it was read with.
        const bool unchanged = storedTag ? !sent->changeTag.isEmpty() && *storedTag == sent->changeTag
                                         : sent->changeTag.isEmpty();
        if (!unchanged) {
            results.insert(name, CloudDatabaseError(CloudDatabaseError::serverRecordChanged));
            continue;
        }
        auto file = std::make_unique<TemporaryFile>(zone.get(), name + CloudRecordFile::suffix);
        if (auto error = file->write(bytes)) {
            results.insert(name, *error);
            continue;
        }
        files.push_back(std::move(file));
        written.push_back(Written{name, std::move(saved)});
    }
    // Only a record on the disk counts as saved.
    const QList<std::optional<CloudDatabaseError>> flushed = flushTogether(files);
    for (size_t i = 0; i < files.size(); ++i) {
        std::optional<CloudDatabaseError> error = flushed[qsizetype(i)];
        if (!error)
            error = files[i]->replace();
        if (error)
            results.insert(written[i].name, *error);
        else
            results.insert(written[i].name, std::move(written[i].saved));
    }
    return std::nullopt;
}

} // namespace platform
