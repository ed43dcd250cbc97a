#pragma once

#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ModelContext;

// Finds history that an earlier installation left in a store file we no longer use, and adds
// what the current history lacks. Legacy files are never read in place: each is copied into a
// private work folder beside the current store, and only the copies are opened, read-only.
// Main thread only; everything runs synchronously.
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
            UnsavedChanges, // the current context had changes not saved yet
            FileSystem,     // a folder, a file's attributes or permissions, or the marker
            Store,          // opening a copy, or a fetch or save, failed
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

    // What a search found missing. It holds the read-only copies open. Dropped without a restore
    // (the user declined), it closes them and removes its work folder with the copies; once the
    // work folder holds a backup of the current store, the folder stays for the user.
    class PendingRecovery {
    public:
        PendingRecovery() = default;
        PendingRecovery(PendingRecovery &&other) noexcept;
        PendingRecovery &operator=(PendingRecovery &&other) noexcept;
        ~PendingRecovery();

        std::vector<std::unique_ptr<ModelContainer>> sources; // one per accepted copy, in candidate order
        QString directory;                                    // the work folder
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
    // returns at once when the marker exists. Only reads the given context.
    static SearchResult prepare(const QStringList &legacyStorePaths, const QString &currentStorePath,
                                ModelContext &context);

    // Backs the current store up into the work folder, adds the missing collections and items of
    // every copy, saves once and writes the marker. Refuses to run over unsaved changes; a failed
    // import leaves the current store as it was.
    static std::optional<RecoveryError> perform(PendingRecovery &recovery, const QString &currentStorePath,
                                                ModelContext &context);

    // The steps, for the launch and for tests.
    static std::optional<RecoveryError> backupDatabase(const QString &from, const QString &to);
    // True when the file's item table has the columns an import needs.
    static bool hasRequiredItemColumns(const QString &path, std::optional<RecoveryError> *error);
    static std::unique_ptr<ModelContainer> openContainer(const QString &path, bool readOnly,
                                                         StoreError *error);
    static std::optional<RecoveryError> importMissingRecords(const QList<ModelContext *> &legacyContexts,
                                                             ModelContext &context);
    static std::optional<RecoveryError> writeImportMarker(const QString &currentStorePath);
    static QString markerPath(const QString &currentStorePath);
};
