#pragma once

#include "platform/sqlite/StoreError.h"

#include <functional>
#include <memory>
#include <optional>

class ModelContext;
class SetAsideState;
class SqliteDatabase;
struct Schema;

// What opening a connection of its own to a store file takes; copied to the thread that opens it.
struct StoreConnectionSource {
    using ConnectionFactory = std::function<std::shared_ptr<SqliteDatabase>(StoreError *error)>;

    std::shared_ptr<const Schema> schema;
    std::shared_ptr<SetAsideState> setAside;
    ConnectionFactory open; // empty for a store that cannot be shared (in memory)
    // The same connection with its writes to the write-ahead log gathered into large ones
    // (SqliteLogWriteBuffer), for a session that writes much; empty where `open` is.
    ConnectionFactory openGatheringLogWrites;

    bool canConnect() const { return bool(open); }
};

// A context over a connection of its own, for long work on another thread, inside one transaction:
// a read session sees the store as it was when the session began, whatever is saved meanwhile; a
// write session holds the store's write lock from the start, and what its context saves (each save
// a savepoint) reaches the store only at commit, all together, or not at all. Made, used and
// destroyed on one thread; destroyed without a commit, it rolls back.
class StoreSession {
public:
    enum class Mode { Read, Write };

    // A write session waits this long for a writer that holds the lock when it begins.
    static constexpr int writeLockWaitMs = 10'000;

    // How a session's connection departs from the store's usual settings, for work on the whole
    // history.
    struct Tuning {
        // Off: deleted content stays in the freed pages instead of being overwritten with zeros,
        // for a caller that rebuilds the file right after (StoreFileRebuild).
        bool overwriteDeletedContent = true;
        // Off only for work that removes related rows itself: SQLite then frees a whole table at
        // once instead of row by row.
        bool foreignKeys = true;
        // The connection's page cache in KiB; 0 keeps SQLite's default (2 MB).
        int cacheKiB = 0;
        // Off: the commit leaves the write-ahead log as it is, and the caller copies it into the
        // store file later (checkpoint()), instead of SQLite doing so inside the commit.
        bool checkpointAtCommit = true;
        // On: the connection gathers its writes to the write-ahead log into large ones, for a
        // write session that writes gigabytes (the other writers wait meanwhile).
        bool gatherLogWrites = false;
    };

    static std::unique_ptr<StoreSession> begin(const StoreConnectionSource &source, Mode mode,
                                               StoreError *error);
    static std::unique_ptr<StoreSession> begin(const StoreConnectionSource &source, Mode mode,
                                               StoreError *error, const Tuning &tuning);
    ~StoreSession();
    StoreSession(const StoreSession &) = delete;
    StoreSession &operator=(const StoreSession &) = delete;

    Mode mode() const { return m_mode; }
    // Autosave off; its saves land in the session's transaction.
    ModelContext &context() const { return *m_context; }
    // Ends the transaction: a write session's saves reach the store. After a failure nothing of
    // them does.
    std::optional<StoreError> commit();
    void rollback();
    bool isOpen() const { return m_open; }
    // Starts the system writing what the session has put into the write-ahead log so far to the
    // disk, without waiting for it: the commit's flush then finds little left to write, instead
    // of all of a large transaction at once. Does nothing where the system offers no such call.
    void startWritingBack();
    // Sets the connection's page cache in KiB (more than 0) from now on: pages beyond it that hold
    // no unsaved change are given back at once, the others as SQLite writes them to the log.
    std::optional<StoreError> setCacheKiB(int kib);

private:
    StoreSession() = default;

    Mode m_mode = Mode::Read;
    std::shared_ptr<SqliteDatabase> m_db;
    std::unique_ptr<ModelContext> m_context;
    bool m_open = false;
    int m_logFile = -1; // the write-ahead log, opened by startWritingBack()
};
