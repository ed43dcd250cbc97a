/*
 * Copies SQLite databases whole and reads a table's column names, through connections opened for
 * one call and closed by scope guards on each way out. A backup opens and hardens the source,
 * creates the destination with private permissions, lets SQLite copy the pages and then turns the
 * copy back to a rollback journal. For a foreign file, the header and a log beside it decide
 * whether the backup reads the file directly or first makes a scratch copy and opens that for
 * writing. Results are SQLite codes, with failures of plain file calls reported as
 * SQLITE_CANTOPEN.
 */
#include "platform/sqlite/SqliteFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int busyTimeoutMilliseconds = 2000;

// Leaves closing to the caller even on failure: SQLite usually hands back a handle with a failed
// open, and harden() may fail on an open one.
int openReadOnly(const QString &path, sqlite3 **db) {
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return SqliteFile::harden(*db);
}

} // namespace

int SqliteFile::harden(sqlite3 *db) {
    // Both settings belong to the connection and not to the file, so each newly opened handle
    // needs them again. The second is tried only when the first succeeded.
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return rc;
}

int SqliteFile::backup(const QString &source, const QString &destination) {
    return backup(source, destination, BackupOptions{});
}

int SqliteFile::backup(const QString &source, const QString &destination, BackupOptions options) {
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    // Set up before either open, so an early return closes whatever exists by then; closing a null
    // handle does nothing.
    const auto closeBoth = qScopeGuard([&] {
        sqlite3_close(from);
        sqlite3_close(to);
    });
    int rc = SQLITE_OK;
    if (options.sourceWritable) {
        rc = sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = harden(from);
    } else {
        rc = openReadOnly(source, &from);
    }
    if (rc != SQLITE_OK)
        return rc;

    // Private from the first byte: the copy holds someone's clipboard history.
    const QByteArray name = QFile::encodeName(destination);
    // The mode given here counts only when the file is created, so fchmod also narrows one that
    // already existed. O_NOFOLLOW refuses a symbolic link as the last part of the path. The
    // descriptor is closed before SQLite opens the file, because closing it later would drop the
    // POSIX locks this process holds there.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return SQLITE_CANTOPEN;
    ::fchmod(fd, 0600);
    ::close(fd);

    rc = sqlite3_open_v2(destination.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                         nullptr);
    if (rc != SQLITE_OK)
        return rc;
    if ((rc = harden(to)) != SQLITE_OK)
        return rc;
    if (!options.durable &&
        (rc = sqlite3_exec(to, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return rc;
    sqlite3_busy_timeout(from, busyTimeoutMilliseconds);
    sqlite3_busy_timeout(to, busyTimeoutMilliseconds);

    // A failure to start the backup is recorded on the destination connection, which is why the
    // code is read from there.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return sqlite3_errcode(to);
    // -1 asks for all remaining pages in one step, so anything but SQLITE_DONE means the copy is
    // incomplete.
    const int step = sqlite3_backup_step(backup, -1);
    // Called even after a failed step, since it frees the backup object. The step's code is looked
    // at first: a busy or locked step is not repeated by finish.
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE)
        return step;
    if (finish != SQLITE_OK)
        return finish;
    // The copied pages include the source's header, so a source in WAL mode makes the copy one too
    // until this statement changes it.
    return sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
}

bool SqliteFile::isInWalMode(const QString &path) {
    // Bytes 18 and 19 of the header: the file format versions for writing and reading, 2 in WAL mode.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than 20 bytes, or one that cannot be read, fails the size test and counts as
    // not in WAL mode.
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") &&
           (header[18] == 2 || header[19] == 2);
}

namespace {

// Copies a file byte for byte into a new private file; false (errno set) when it could not.
bool copyPrivately(const QString &from, const QString &to) {
    // O_NONBLOCK keeps the open from hanging on a named pipe; the check below then turns away
    // everything but regular files.
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return false;
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat status {};
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return false;
    const auto closeOut = qScopeGuard([out] { ::close(out); });
    ::fchmod(out, 0600);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // A write may take fewer bytes than asked: with 65536 read and 40000 written, the next
        // turn writes the other 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
}

} // namespace

int SqliteFile::backupForeign(const QString &source, const QString &destination) {
    const QString log = source + QStringLiteral("-wal");
    // An unreadable source without a log also comes this way, and backup() then reports the failed
    // open.
    if (!isInWalMode(source) && !QFileInfo::exists(log))
        return backup(source, destination, {false, false}); // a reading connection leaves such a file alone
    const QString copy = destination + QStringLiteral(".source");
    // Set up before the copying starts, so a half-written copy goes too. The last backup() has
    // closed its connections by the time this runs.
    const auto removeCopy = qScopeGuard([copy] {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink(QFile::encodeName(copy + QLatin1String(suffix)).constData());
    });
    if (!copyPrivately(source, copy))
        return SQLITE_CANTOPEN;
    // SQLite finds a log by its name, so the copied log must be called after the copy: x.db.source
    // goes with x.db.source-wal.
    if (QFileInfo::exists(log) && !copyPrivately(log, copy + QStringLiteral("-wal")))
        return SQLITE_CANTOPEN;
    return backup(copy, destination, {true, false});
}

QSet<QString> SqliteFile::tableColumns(const QString &path, const QString &table, int *result) {
    QSet<QString> names;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    // The statement is finalized first, because sqlite3_close refuses a connection that still has
    // one.
    const auto release = qScopeGuard([&] {
        sqlite3_finalize(statement);
        sqlite3_close(db);
    });
    *result = openReadOnly(path, &db);
    if (*result != SQLITE_OK)
        return names;
    // The table's name is bound, never written into the statement.
    *result = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &statement, nullptr);
    if (*result != SQLITE_OK)
        return names;
    // Bound as SQLITE_STATIC, so these bytes must stay alive and unchanged while the statement is
    // stepped.
    const QByteArray tableName = table.toUtf8();
    *result = sqlite3_bind_text(statement, 1, tableName.constData(), int(tableName.size()), SQLITE_STATIC);
    if (*result != SQLITE_OK)
        return names;
    int rc = SQLITE_ROW;
    // A missing table gives no rows and ends in SQLITE_DONE, so the result is an empty set with
    // SQLITE_OK. After a failed step, the names read so far are returned with the error code.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (const unsigned char *text = sqlite3_column_text(statement, 0))
            names.insert(QString::fromUtf8(reinterpret_cast<const char *>(text)));
    }
    *result = rc == SQLITE_DONE ? SQLITE_OK : rc;
    return names;
}
