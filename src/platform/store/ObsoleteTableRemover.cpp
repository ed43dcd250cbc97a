#include "platform/store/ObsoleteTableRemover.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"

#include <QtDebug>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

QString quoted(const QString &name) {
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

constexpr int keptRows = 16;

bool isBusy(const StoreError &error) {
    return error.kind == StoreError::Kind::Sqlite && ((error.code & 0xff) == SQLITE_BUSY);
}

} // namespace

ObsoleteTableRemover::ObsoleteTableRemover(const QString &storePath, const QStringList &tables) {
    m_worker.post([this, storePath, tables] { run(storePath, tables); });
}

ObsoleteTableRemover::~ObsoleteTableRemover() {
    m_stop = true;
    m_worker.stop();
}

void ObsoleteTableRemover::wait() {
    m_worker.waitUntilIdle();
}

void ObsoleteTableRemover::run(const QString &storePath, const QStringList &tables) {
    SqliteDatabase db;
    // Never creates the file; the removed rows need not reach the disk before the next slice.
    std::optional<StoreError> error = db.open(storePath, SqliteDatabase::OpenMode::ReadWrite);
    if (!error)
        error = db.executeScript(QStringLiteral("PRAGMA busy_timeout = 200; PRAGMA synchronous = NORMAL;"));
    if (error) {
        m_finished = true;
        return;
    }
    // Runs a statement, trying again while other connections hold the store.
    auto execute = [&](const QString &sql) -> std::optional<StoreError> {
        for (;;) {
            std::optional<StoreError> e = db.executeScript(sql);
            if (!e || !isBusy(*e) || m_stop)
                return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    for (const QString &table : tables) {
        QStringList shadows;
        {
            SqliteStatement list(db,
                                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                "substr(name, 1, ?) = ? AND sql NOT LIKE 'CREATE VIRTUAL%'"));
            list.bindInt64(1, table.size() + 1);
            list.bindText(2, table + QLatin1Char('_'));
            while (list.step() == SqliteStatement::StepResult::Row)
                shadows << list.columnText(0);
        }
        for (const QString &shadow : std::as_const(shadows)) {
            // Tables without row ids (small ones) are left to the drop, and so are the first rows
            // of the others: a virtual table reads its own records there (an FTS5 table its
            // structure, row 10) when it is dropped.
            const QString slice =
                QStringLiteral(
                    "DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 WHERE rowid > %3 LIMIT %2)")
                    .arg(quoted(shadow))
                    .arg(sliceRows)
                    .arg(keptRows);
            for (;;) {
                if (m_stop) {
                    m_finished = true;
                    return;
                }
                if (execute(slice) || db.changes() == 0)
                    break;
                // Gives the store's other writers their turn.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (m_stop)
            break;
        if (auto dropped = execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(table)))) {
            qWarning().noquote() << QStringLiteral("Could not drop the unused table %1: %2")
                                        .arg(table, dropped->description());
        }
    }
    m_finished = true;
}
