/*
 * Builds store errors and words them for people, with the kind deciding whether the numeric code
 * appears in the text.
 */
#include "platform/sqlite/StoreError.h"

StoreError StoreError::sqlite(int code, const QString &message) {
    return StoreError{Kind::Sqlite, code, message};
}

// The code stays 0, so committing without a transaction reads "No transaction to commit (SQLite
// error 0)".
StoreError StoreError::make(Kind kind, const QString &message) {
    return StoreError{kind, 0, message};
}

QString StoreError::description() const {
    QString kindName;
    // There is no default case, so a compiler that checks switches can warn when a new Kind has no
    // wording.
    switch (kind) {
    case Kind::Sqlite:
        kindName = QStringLiteral("SQLite error %1").arg(code);
        break;
    case Kind::ReadOnly:
        kindName = QStringLiteral("read-only store");
        break;
    case Kind::Schema:
        kindName = QStringLiteral("schema error");
        break;
    case Kind::Io:
        kindName = QStringLiteral("file error");
        break;
    case Kind::InvalidObject:
        kindName = QStringLiteral("invalid object");
        break;
    case Kind::Injected:
        kindName = QStringLiteral("injected failure");
        break;
    case Kind::InUse:
        kindName = QStringLiteral("store in use");
        break;
    case Kind::Busy:
        kindName = QStringLiteral("store busy");
        break;
    }
    return QStringLiteral("%1 (%2)").arg(message, kindName);
}
