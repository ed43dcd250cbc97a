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

    // The column names of a table of the file (none when it has no such table); *result is
    // SQLITE_OK or the result of the call that failed.
    static QSet<QString> tableColumns(const QString &path, const QString &table, int *result);
};
