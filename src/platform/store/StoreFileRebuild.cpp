#include "platform/store/StoreFileRebuild.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"

#include <sqlite3.h>

namespace {

bool isBusy(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

std::optional<qint64> pragmaValue(SqliteDatabase &db, const QString &pragma) {
    SqliteStatement statement(db, QStringLiteral("PRAGMA ") + pragma);
    if (statement.step() != SqliteStatement::StepResult::Row)
        return std::nullopt;
    return statement.columnInt64(0);
}

} // namespace

StoreFileRebuild::Result StoreFileRebuild::run(const StoreConnectionSource &source,
                                               std::chrono::milliseconds readerWait) {
    auto failed = [](const StoreError &error) {
        return Result{isBusy(error.code) && error.kind == StoreError::Kind::Sqlite ? Outcome::busy
                                                                                   : Outcome::failed,
                      error};
    };
    if (!source.canConnect())
        return failed(StoreError::make(StoreError::Kind::Io,
                                       QStringLiteral("The history store is not a file to rebuild")));
    StoreError error;
    const std::shared_ptr<SqliteDatabase> db = source.open(&error);
    if (!db)
        return failed(error);
    if (auto e = db->executeScript(QStringLiteral("PRAGMA busy_timeout = %1").arg(readerWait.count())))
        return failed(*e);

    // The copy VACUUM makes first stays in memory when it is small (as it is after a clear), so that
    // no temporary file on the disk ever holds the history.
    const std::optional<qint64> pages = pragmaValue(*db, QStringLiteral("page_count"));
    const std::optional<qint64> freePages = pragmaValue(*db, QStringLiteral("freelist_count"));
    const std::optional<qint64> pageSize = pragmaValue(*db, QStringLiteral("page_size"));
    if (!pages || !freePages || !pageSize)
        return failed(db->lastError(QStringLiteral("read the store's size")));
    const bool inMemory = (*pages - *freePages) * *pageSize <= inMemoryLimitBytes;
    if (auto e = db->executeScript(QStringLiteral("PRAGMA temp_store = %1")
                                       .arg(inMemory ? QStringLiteral("MEMORY") : QStringLiteral("DEFAULT"))))
        return failed(*e);
    if (auto e = db->executeScript(QStringLiteral("VACUUM")))
        return failed(*e);

    // Waits for readers of older states (the busy timeout), copies every page of the log into the
    // file, cuts the file to its new size and the log to nothing.
    int logFrames = 0;
    int copiedFrames = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames,
                                             &copiedFrames);
    if (rc != SQLITE_OK)
        return failed(StoreError::sqlite(rc, QStringLiteral("checkpoint: ") +
                                                 QString::fromUtf8(sqlite3_errmsg(db->handle()))));
    return Result{};
}
