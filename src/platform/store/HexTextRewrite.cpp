#include "platform/store/HexTextRewrite.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/AttributeCodec.h"
#include "platform/store/StoredValueSize.h"

#include <QElapsedTimer>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// In a column's index every text sorts after the numbers and before any bytes: the rows still to
// rewrite are one range of it.
QString textRange(const QString &column) {
    return QStringLiteral("%1 >= '' AND %1 < X''").arg(column);
}

// A batch ends once it has held the write lock this long, however few rows it rewrote.
constexpr qint64 batchMilliseconds = 20;

// Another connection holds the store.
bool busyElsewhere(const StoreError &error) {
    return error.kind == StoreError::Kind::Sqlite && ((error.code & 0xff) == SQLITE_BUSY);
}

} // namespace

QVector<HexTextRewrite::Column> HexTextRewrite::columns(const Schema &schema) {
    QVector<Column> found;
    for (const EntityDescription &entity : schema.entities) {
        QStringList texts;
        for (const AttributeDescription &attribute : entity.attributes) {
            if (attribute.type == AttributeType::String)
                texts << attribute.column;
        }
        for (const AttributeDescription &attribute : entity.attributes) {
            if (attribute.type == AttributeType::HexBytes)
                found.append({entity.table, attribute.column, texts});
        }
    }
    return found;
}

std::optional<bool> HexTextRewrite::isNeeded(SqliteDatabase &db, const QVector<Column> &columns) {
    for (const Column &column : columns) {
        SqliteStatement *statement = db.cached(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2)")
                                                   .arg(column.table, textRange(column.column)));
        if (!statement)
            return std::nullopt;
        SqliteStatementScope scope(statement);
        if (statement->step() != SqliteStatement::StepResult::Row)
            return std::nullopt;
        if (statement->columnInt64(0) != 0)
            return true;
    }
    return false;
}

HexTextRewrite::HexTextRewrite(const QString &storePath, const QVector<Column> &columns, QObject *owner,
                               std::function<void()> finished) {
    m_worker.run(
        owner, [this, storePath, columns] { run(storePath, columns); }, std::move(finished));
}

HexTextRewrite::~HexTextRewrite() {
    m_stop = true;
    m_worker.stop();
}

void HexTextRewrite::wait() {
    m_worker.waitUntilIdle();
}

void HexTextRewrite::run(const QString &storePath, const QVector<Column> &columns) {
    SqliteDatabase db;
    // Never creates the file. A commit does not wait for the disk while it holds the write lock (a
    // batch lost to a power cut is simply rewritten next time); the copy of the log into the store
    // after each batch, outside that lock, brings it to the disk, so that the next save of the
    // application's own, which waits for the disk, does not have to write it.
    std::optional<StoreError> error = db.open(storePath, SqliteDatabase::OpenMode::ReadWrite);
    if (!error)
        error = db.executeScript(QStringLiteral("PRAGMA busy_timeout = 200; PRAGMA synchronous = NORMAL;"));
    // Runs a statement, trying again while other connections hold the store.
    auto execute = [&](const QString &sql) -> std::optional<StoreError> {
        for (;;) {
            std::optional<StoreError> e = db.executeScript(sql);
            if (!e || !busyElsewhere(*e) || m_stop)
                return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    for (const Column &column : columns) {
        if (error || m_stop)
            break;
        // In the index's order, from where the previous batch ended: text that spells no bytes stays
        // behind, and is passed over rather than read again by every batch.
        SqliteStatement first(db,
                              QStringLiteral("SELECT Z_PK, %2 FROM %1 WHERE %3 ORDER BY %2, Z_PK LIMIT %4")
                                  .arg(column.table, column.column, textRange(column.column))
                                  .arg(batchRows));
        SqliteStatement next(db,
                             QStringLiteral("SELECT Z_PK, %2 FROM %1 WHERE %3 AND %2 >= ?1 AND (%2 > ?1 OR "
                                            "Z_PK > ?2) ORDER BY %2, Z_PK LIMIT %4")
                                 .arg(column.table, column.column, textRange(column.column))
                                 .arg(batchRows));
        SqliteStatement update(
            db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE Z_PK = ?").arg(column.table, column.column));
        for (SqliteStatement *statement : {&first, &next, &update}) {
            if (!statement->isValid() && !error)
                error = statement->prepareError();
        }
        std::optional<std::pair<QString, qint64>> last;
        while (!error && !m_stop) {
            if ((error = execute(QStringLiteral("BEGIN IMMEDIATE"))))
                break;
            // Read whole before any row changes: the rows move out of the range as they are rewritten.
            QVector<std::pair<qint64, QString>> rows;
            {
                SqliteStatement &read = last ? next : first;
                SqliteStatementScope scope(&read);
                if (last) {
                    read.bindText(1, last->first);
                    read.bindInt64(2, last->second);
                }
                SqliteStatement::StepResult step;
                while ((step = read.step()) == SqliteStatement::StepResult::Row)
                    rows.append({read.columnInt64(0), read.columnText(1)});
                if (step == SqliteStatement::StepResult::Error)
                    error = read.error(QStringLiteral("read %1").arg(column.column));
            }
            QElapsedTimer held;
            held.start();
            std::vector<std::unique_ptr<StoredValueSize>> sizes;
            for (const QString &text : column.texts)
                sizes.push_back(
                    std::make_unique<StoredValueSize>(db.handle(), column.table.toUtf8(), text.toUtf8()));
            auto rowBytes = [&sizes](qint64 key) {
                qint64 total = 0;
                for (const auto &size : sizes)
                    total += size->of(key).value_or(0);
                return total;
            };
            bool moved = false; // at least one row a batch, however slow the disk
            for (const auto &[key, text] : std::as_const(rows)) {
                if (error || (moved && held.elapsed() >= batchMilliseconds))
                    break;
                moved = true;
                const std::optional<QByteArray> bytes = AttributeCodec::hexBytes(text);
                if (bytes && rowBytes(key) <= largeRowBytes) {
                    SqliteStatementScope scope(&update);
                    update.bindBlob(1, *bytes);
                    update.bindInt64(2, key);
                    error = update.execute();
                }
                last = std::make_pair(text, key);
            }
            sizes.clear();
            if (error) {
                db.executeScript(QStringLiteral("ROLLBACK"));
                break;
            }
            if ((error = db.executeScript(QStringLiteral("COMMIT")))) {
                db.executeScript(QStringLiteral("ROLLBACK"));
                break;
            }
            sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (rows.size() < batchRows && (rows.isEmpty() || last->second == rows.constLast().first))
                break; // the range is done
            // Gives the store's other writers their turn, and the disk at least as long as it had.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(5, held.elapsed())));
        }
    }
    if (error && !m_stop)
        qWarning().noquote() << QStringLiteral("Could not finish rewriting the store's digests as bytes: %1")
                                    .arg(error->description());
    m_finished = true;
}
