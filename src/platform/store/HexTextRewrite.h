#pragma once

#include "platform/store/Schema.h"
#include "platform/system/SerialWorker.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <optional>

class QObject;
class SqliteDatabase;

// Rewrites the hexadecimal text that stores of earlier versions kept in HexBytes columns as the
// bytes it spells, on a serial worker and a connection of its own, a batch of rows per short
// transaction: rewriting a long history at once would hold the store's write lock, and every save
// with it, for seconds. Reads and comparisons take either form, so a row may change form at any
// moment; a process ended half-way leaves rows of both forms, and the next opening goes on with
// those still holding text. Text that spells no bytes is left as it is, and so is a row whose texts
// are so long that writing it again would hold the store for longer than a frame: it keeps 32
// bytes more than it needs, against at least a megabyte.
class HexTextRewrite {
public:
    struct Column {
        QString table;
        QString column;
        QStringList texts; // the table's text columns, whose lengths decide whether a row is left
    };
    // The schema's HexBytes columns.
    static QVector<Column> columns(const Schema &schema);
    // Whether a row of these columns still holds text; an index of each column answers it at once.
    // Nothing when the store could not be read.
    static std::optional<bool> isNeeded(SqliteDatabase &db, const QVector<Column> &columns);

    // Starts at once; `finished` runs on the owner's thread once the work has ended, unless the
    // owner or this is gone first. Names come from the schema, never from outside input.
    HexTextRewrite(const QString &storePath, const QVector<Column> &columns, QObject *owner,
                   std::function<void()> finished);
    // Stops after the batch under way.
    ~HexTextRewrite();
    HexTextRewrite(const HexTextRewrite &) = delete;
    HexTextRewrite &operator=(const HexTextRewrite &) = delete;

    bool isFinished() const { return m_finished; }
    // Waits until every row is rewritten or the work stopped (tests, benchmarks).
    void wait();

    // Rows rewritten per transaction at most; a batch also ends early once it has taken a while
    // (rows of long texts are written again whole).
    static constexpr int batchRows = 200;
    // A row whose texts take more bytes than this keeps its digits.
    static constexpr qint64 largeRowBytes = 1024 * 1024;

private:
    void run(const QString &storePath, const QVector<Column> &columns);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    SerialWorker m_worker;
};
