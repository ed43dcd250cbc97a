#pragma once

#include "platform/store/ModelChanges.h"
#include "platform/store/StoreResult.h"

#include <QVector>

#include <memory>
#include <optional>

class SetAsideState;
class SqliteDatabase;
struct Schema;

// Rows set aside: kept by the store, left out of every fetch by predicate until put back or
// deleted (a deletion that can still be undone). Each entity has a table of the keys set aside;
// the state shared by the store's connections tells when a fetch need not ask it.
class SetAsideRows {
public:
    SetAsideRows(const Schema &schema, SqliteDatabase &db, std::shared_ptr<SetAsideState> state);

    const std::shared_ptr<SetAsideState> &state() const { return m_state; }
    // Whether the entity may have rows set aside; asks the store only when the shared state says
    // some may be.
    bool hasRows(int entity);
    // Sets the rows aside (or puts them back) in one transaction: the entries of the rows that
    // changed, in key order. Keys of rows that do not exist or are not set aside are ignored.
    StoreResult<QVector<ModelChanges::Entry>> write(int entity, const QVector<qint64> &keys, bool aside);
    // The keys set aside: all, ascending, or those among the given keys, in their order.
    StoreResult<QVector<qint64>> keys(int entity, const std::optional<QVector<qint64>> &among);

private:
    const Schema &m_schema;
    SqliteDatabase &m_db;
    std::shared_ptr<SetAsideState> m_state;
};
