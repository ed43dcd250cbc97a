#pragma once

#include "platform/sqlite/StoreError.h"
#include "platform/store/ModelChanges.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SqliteDatabase;

// Bounds on reading the copies of legacy stores, which may hold anything.
struct HistoryStoreRecoveryLimits {
    // Each read of a copy (the search's reading of one, an import's reading of each batch) ends
    // after this long, and when SQLite's memory has grown by `readMemory` bytes meanwhile.
    std::chrono::milliseconds readTime{20000};
    qint64 readMemory = qint64(512) * 1024 * 1024;
    // An item with a text or image larger than this is not imported (and counted in the log).
    qint64 valueBytes = qint64(64) * 1024 * 1024;
    // An import writes in transactions, each committed before the next is read, so that the
    // running application's saves wait little for the store: each is sized after the one before
    // to take about `batchTime`, and holds at most this many items or bytes.
    std::chrono::milliseconds batchTime{150};
    int batchItems = 2000;
    qint64 batchBytes = qint64(32) * 1024 * 1024;
};

// Finds history that an earlier installation left in a store file we no longer use, and adds
// what the current history lacks. Legacy files are never read in place, nor changed: each is
// copied into a private work folder beside the current store (a file in WAL mode byte for byte
// with its log first, so that not even its shared-memory file is touched), and only the copies are
// read, through read-only connections that accept only a file whose tables are real tables of the
// expected shape, and whose reads end at a time and a memory limit. A copy that cannot be read is
// left out (and logged), as if there were nothing in it.
//
// The work runs on whichever thread calls it, over connections of that thread: the application
// runs it on a thread of its own (LegacyHistoryImport), never on the main thread.
class HistoryStoreRecovery {
public:
    HistoryStoreRecovery() = delete;

    // Beside the current store: the marker that ends every later search, and the parent of the
    // work folders.
    static inline const QString markerFileName = QStringLiteral("legacy-history-import-v1.json");
    static inline const QString recoveryFolderName = QStringLiteral("Recovery");
    static inline const QString backupFileName = QStringLiteral("before-recovery.store");

    struct RecoveryError {
        enum class Kind {
            DatabaseBackup, // an SQLite call copying or checking a file failed; code is its result
            UnsavedChanges, // the current history had changes that could not be saved first
            FileSystem,     // a folder, a file's attributes or permissions, or the marker
            Store,          // a read or write of the current store failed
        };
        Kind kind = Kind::FileSystem;
        int code = 0;
        QString message;

        static RecoveryError databaseBackup(int code);
        static RecoveryError unsavedChanges();
        static RecoveryError fileSystem(const QString &message);
        static RecoveryError store(const StoreError &error);
        // The text form for the log: "databaseBackup(5)", "unsavedChanges", or the message.
        QString description() const;
    };

    // Bounds on reading the copies, which may hold anything.
    using Limits = HistoryStoreRecoveryLimits;

    // What a search found missing. It holds the read-only copies open. Dropped without a restore
    // (the user declined), it closes them and removes its work folder with the copies; once the
    // work folder holds a backup of the current store, the folder stays for the user.
    class PendingRecovery {
    public:
        PendingRecovery() = default;
        PendingRecovery(PendingRecovery &&other) noexcept;
        PendingRecovery &operator=(PendingRecovery &&other) noexcept;
        ~PendingRecovery();

        // One connection per accepted copy, in candidate order; each is used on the thread that
        // searched.
        std::vector<std::shared_ptr<SqliteDatabase>> sources;
        QString directory; // the work folder
        qint64 missingItems = 0;
        qint64 missingCollections = 0;

    private:
        void discard();
    };

    struct SearchResult {
        std::optional<PendingRecovery> pending; // nothing: no legacy history, or nothing missing
        std::optional<RecoveryError> error;
    };

    // Looks at the candidate files in order and counts the live items and the collections the
    // current store lacks. Writes the marker when candidates were read and nothing is missing;
    // returns at once when the marker exists. `current` is a connection to the current store,
    // only read.
    static SearchResult prepare(const QStringList &legacyStorePaths, const QString &currentStorePath,
                                SqliteDatabase &current, const Limits &limits = {});

    // What the import committed, batch after batch: the rows it inserted (and, should a failed
    // import take them back, deleted), for the context the application works with.
    using Committed = std::function<void(const ModelChanges &changes)>;

    // Backs the current store up into the work folder, adds the missing collections and items of
    // every copy through `current` in batches, and writes the marker; once it is written the copies
    // are removed and the work folder keeps only the backup. A failed import takes back
    // every row it added, so that the current store is as it was; one stopped through
    // SqliteDatabase::interrupt() (the application quits) keeps what it committed, and the next
    // launch offers the rest.
    static std::optional<RecoveryError> perform(PendingRecovery &recovery, const QString &currentStorePath,
                                                SqliteDatabase &current, const Committed &committed = {},
                                                const Limits &limits = {});

    // The steps, for the launch and for tests.
    static std::optional<RecoveryError> backupDatabase(const QString &from, const QString &to);
    // True when the file's item table has the columns an import needs.
    static bool hasRequiredItemColumns(const QString &path, std::optional<RecoveryError> *error);
    static std::optional<RecoveryError> writeImportMarker(const QString &currentStorePath);
    static QString markerPath(const QString &currentStorePath);
};
