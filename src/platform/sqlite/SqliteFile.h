#pragma once

#include <QSet>
#include <QString>

struct sqlite3;

// Copies and checks of whole SQLite files, some of them written by other programs. Each call opens
// connections of its own, closes them before it returns, and runs only fixed statements.
class SqliteFile {
public:
    SqliteFile() = delete;

    // Makes a connection safe for a file we did not write: defensive mode on (no writable schema,
    // no direct page edits) and functions named by the file's schema untrusted.
    static int harden(sqlite3 *db);

    // Copies the source completely into the destination (created or overwritten) with the online
    // backup interface, waiting up to two seconds for a locked file, and leaves the copy in
    // rollback-journal mode, one self-contained file. The destination is created only readable
    // by the user. Answers SQLITE_OK or the result of the call that failed.
    static int backup(const QString &source, const QString &destination);
    // Options of a backup: a source file this process may write to (a private copy), whose log
    // left beside it is taken into the copy; and a copy that need not reach the disk before the
    // call returns (a working copy made again should it be lost).
    struct BackupOptions {
        bool sourceWritable = false;
        bool durable = true;
    };
    static int backup(const QString &source, const QString &destination, BackupOptions options);

    // The same for a file another program may have left, which is never changed: not even the
    // shared-memory file a reading connection would take over beside a file in WAL mode. Such a
    // file is copied byte for byte (with its log) into the destination's folder first, and the
    // backup is made from that private copy, which is then removed. The copy is a working copy,
    // not flushed to the disk.
    static int backupForeign(const QString &source, const QString &destination);

    // Whether the file's header says it is in WAL mode.
    static bool isInWalMode(const QString &path);

    // The column names of a table of the file (none when it has no such table); *result is
    // SQLITE_OK or the result of the call that failed.
    static QSet<QString> tableColumns(const QString &path, const QString &table, int *result);
};
