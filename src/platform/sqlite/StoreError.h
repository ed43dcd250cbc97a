#pragma once

#include <QString>

// A failure of the history store: what the store layer reports for a failed open, fetch or save.
struct StoreError {
    enum class Kind {
        Sqlite,        // SQLite refused; code holds its extended result code
        ReadOnly,      // a save on a store opened read-only
        Schema,        // the file's schema is not one this build can open
        Io,            // the file system refused (folder, permissions)
        InvalidObject, // an object of another context or one that is no longer in the store
        Injected,      // a failure injected by a test
        InUse,         // another process holds the store
        Busy,          // a long write of this process holds the store (an import); try again after it
    };

    Kind kind = Kind::Sqlite;
    int code = 0;
    QString message;

    static StoreError sqlite(int code, const QString &message);
    static StoreError make(Kind kind, const QString &message);

    // Full text form, as logs and standard output show it.
    QString description() const;
};

enum class StoreOperation { Save, Fetch };
