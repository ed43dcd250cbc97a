#pragma once

#include "platform/store/StoreError.h"

#include <optional>

class SqliteDatabase;

// An immediate write transaction that rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    const std::optional<StoreError> &beginError() const { return m_beginError; }
    std::optional<StoreError> commit();
    void rollback();

private:
    SqliteDatabase &m_db;
    bool m_active = false;
    std::optional<StoreError> m_beginError;
};
