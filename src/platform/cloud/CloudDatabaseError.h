#pragma once

#include <QString>

namespace platform {

// A failure of a cloud record database. The codes are those of the record service the sync
// subsystem was designed against, so the status can give the same advice for each whatever store
// answers: a folder store, a WebDAV server or a test's fake. The description never quotes record
// contents, which may hold clipboard text.
struct CloudDatabaseError {
    enum Code : int {
        internalError = 1,
        networkUnavailable = 3,
        networkFailure = 4,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        // The save of a record was refused because the store's copy changed since it was read.
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        zoneBusy = 23,
        quotaExceeded = 25,
        zoneNotFound = 26,
        limitExceeded = 27,
    };

    int code = internalError;
    // A full sentence for the status; empty: the code's standard text.
    QString message;

    CloudDatabaseError() = default;
    CloudDatabaseError(int errorCode, QString text = {})
        : code(errorCode)
        , message(std::move(text)) {}

    // The text shown when no more specific advice is known for the code.
    QString description() const;

    friend bool operator==(const CloudDatabaseError &a, const CloudDatabaseError &b) = default;
};

} // namespace platform
