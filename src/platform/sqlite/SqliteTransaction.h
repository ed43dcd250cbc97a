#pragma once

#include "platform/sqlite/StoreError.h"

#include <optional>

class SqliteDatabase;

// An immediate write transaction that rolls back unless committed. Opened while the connection is
// already in a transaction, it is a savepoint of that one instead: its commit keeps its changes
// in the enclosing transaction, which alone decides whether they reach the store.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    const std::optional<StoreError> &beginError() const { return m_beginError; }
    std::optional<StoreError> commit();
    void rollback();
    bool isNested() const { return m_nested; }

private:
    SqliteDatabase &m_db;
    bool m_active = false;
    bool m_nested = false;
    std::optional<StoreError> m_beginError;
};
