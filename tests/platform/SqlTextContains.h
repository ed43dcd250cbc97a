#pragma once

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTextContains.h"

#include <QByteArray>
#include <QString>

// Whether one of the store's text search functions (SqliteTextContains::functionName or
// lowercaseFunctionName) finds the needle in one UTF-8 value, called through SQL as the store's
// queries call it.
inline bool sqlTextContains(const char *function, const QByteArray &utf8, const QString &needle) {
    SqliteDatabase db;
    if (db.open(QString(), SqliteDatabase::OpenMode::Memory))
        return false;
    SqliteStatement call(db, QStringLiteral("SELECT %1(?, ?)").arg(QLatin1String(function)));
    call.bindUtf8Text(1, needle.toUtf8());
    call.bindUtf8Text(2, utf8);
    return call.step() == SqliteStatement::StepResult::Row && call.columnInt64(0) == 1;
}
