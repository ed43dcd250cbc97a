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

    static std::unique_ptr<StoreSession> begin(const StoreConnectionSource &source, Mode mode,
                                               StoreError *error);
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

private:
    StoreSession() = default;

    Mode m_mode = Mode::Read;
    std::shared_ptr<SqliteDatabase> m_db;
    std::unique_ptr<ModelContext> m_context;
    bool m_open = false;
};
