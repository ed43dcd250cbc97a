/*
 * Turns a failure into the sentence shown for it. A message given with the error wins; an empty
 * one falls back to a standard text picked by the code, with several codes sharing a sentence
 * where the advice is the same.
 */
#include "platform/cloud/CloudDatabaseError.h"

namespace platform {

QString CloudDatabaseError::description() const {
    if (!message.isEmpty())
        return message;
    switch (code) {
    case networkUnavailable:
    case networkFailure:
        return QStringLiteral("The sync server could not be reached.");
    case serviceUnavailable:
    case requestRateLimited:
    case zoneBusy:
        return QStringLiteral("The sync server is busy. Try again later.");
    case notAuthenticated:
        return QStringLiteral("The sync server did not accept the account's name or password.");
    case permissionFailure:
        return QStringLiteral("The sync account may not change the sync records.");
    case unknownItem:
    case zoneNotFound:
        return QStringLiteral("The sync folder was not found on the sync server.");
    case invalidArguments:
        return QStringLiteral("A sync record has a name the sync store cannot use.");
    case serverRecordChanged:
        return QStringLiteral("A sync record was changed by another computer while it was being saved.");
    case serverRejectedRequest:
        return QStringLiteral("The sync server refused the request.");
    case quotaExceeded:
        return QStringLiteral("The sync storage is full.");
    case limitExceeded:
        return QStringLiteral("A sync record is larger than the sync store allows.");
    // The code is a plain int, so it can hold a value outside the enum; such a value and
    // internalError both end here. Code 1 without a message reads "The sync store failed (error
    // 1)."
    default:
        return QStringLiteral("The sync store failed (error %1).").arg(code);
    }
}

} // namespace platform
