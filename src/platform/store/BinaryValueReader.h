#pragma once

#include "platform/store/Schema.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class SqliteDatabase;

// Reads stored binary values (image bytes) and large texts on any thread, through read-only
// connections of its own to the store file, so that they never have to be read on the main thread:
// a reader sees what was
// committed when its read began. Connections are opened as reads need them and kept for the next
// ones. Thread-safe.
class BinaryValueReader {
public:
    BinaryValueReader(QString path, std::shared_ptr<const Schema> schema);
    ~BinaryValueReader();
    BinaryValueReader(const BinaryValueReader &) = delete;
    BinaryValueReader &operator=(const BinaryValueReader &) = delete;

    // The attribute's value in the entity's row; nothing when the row or the value is absent, or
    // the store cannot be read (logged).
    std::optional<QByteArray> read(int entity, int attribute, qint64 key);
    // The bytes of a text (its UTF-8) or binary attribute in the entity's row while the row is live:
    // nothing when the row is gone or set aside, when `unlessSet` (another attribute, -1 for none)
    // has a value, when the value is absent, or when the store cannot be read (logged).
    std::optional<QByteArray> readLive(int entity, int attribute, qint64 key, int unlessSet = -1);

private:
    // The first row's first column of `sql`, its one parameter bound to `key`.
    std::optional<QByteArray> readFirst(const QString &sql, qint64 key, const char *failure);
    std::unique_ptr<SqliteDatabase> takeConnection();
    void giveBack(std::unique_ptr<SqliteDatabase> connection);

    const QString m_path;
    const std::shared_ptr<const Schema> m_schema;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SqliteDatabase>> m_idle;
};
