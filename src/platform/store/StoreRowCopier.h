#pragma once

#include "platform/store/FetchedValues.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreResult.h"

#include <QByteArrayView>
#include <QHash>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class SqliteDatabase;
class SqliteStatement;

// Reads the rows of a store file and copies them into another store of the same schema without
// making objects: each value goes from the source connection's statement to the destination's as
// SQLite holds it, a binary value with its own row. For an import that runs on a thread of its
// own over connections of its own; whatever the destination writes goes through its triggers
// (the substring index), and the caller wraps the writes in its transactions.
class StoreRowCopier {
public:
    // A source row being copied: the values a computed attribute is made from.
    class SourceRow {
    public:
        bool isNull(int attribute) const;
        // A text attribute's value.
        std::optional<QString> text(int attribute) const;
        // A binary attribute's bytes; valid while the row is being copied.
        std::optional<QByteArrayView> bytes(int attribute) const;

    private:
        friend class StoreRowCopier;
        SqliteStatement *m_row = nullptr;
        const QVector<QByteArray> *m_binaries = nullptr;
        const QVector<bool> *m_hasBinary = nullptr;
    };
    // Attributes whose destination value is computed from the source row instead of copied, in
    // the attribute's Qt form (a digest the source cannot be trusted to hold, for instance).
    using Computed = QHash<int, std::function<QVariant(const SourceRow &)>>;

    StoreRowCopier(std::shared_ptr<const Schema> schema, SqliteDatabase &source, SqliteDatabase &destination);
    ~StoreRowCopier();
    StoreRowCopier(const StoreRowCopier &) = delete;
    StoreRowCopier &operator=(const StoreRowCopier &) = delete;

    // Every row of the entity in a store (rows set aside included), in key order, with the given
    // attributes (no binary ones).
    static StoreResult<FetchedValues> allRows(SqliteDatabase &db, const Schema &schema, int entity,
                                              const QVector<int> &attributes);
    // The relationship's rows in a store: per source key, the destination keys in order.
    static StoreResult<QHash<qint64, QVector<qint64>>>
    allRelationships(SqliteDatabase &db, const Schema &schema, int relationship);

    // For each source row, the size in bytes of its largest text or binary value, found without
    // reading the values.
    StoreResult<QVector<qint64>> largestValues(int entity, const QVector<qint64> &sourceKeys);

    // Copies the source rows into the destination in order, with their binary values, and answers
    // each one's new key (0 for a row the destination already holds by its unique attribute, left
    // as it is). Rows the source does not hold are left out (0).
    StoreResult<QVector<qint64>> copyRows(int entity, const QVector<qint64> &sourceKeys,
                                          const Computed &computed = {});
    // Adds rows of the relationship to the destination: each source key with its destinations in order.
    std::optional<StoreError> relate(int relationship, const QVector<QPair<qint64, QVector<qint64>>> &rows);
    // Deletes rows of a store (their binary values and relationship rows with them).
    static std::optional<StoreError> removeRows(SqliteDatabase &db, const Schema &schema, int entity,
                                                const QVector<qint64> &keys);

private:
    struct Statements;
    Statements &statements(int entity);

    std::shared_ptr<const Schema> m_schema;
    SqliteDatabase &m_source;
    SqliteDatabase &m_destination;
    QHash<int, std::shared_ptr<Statements>> m_statements;
};
