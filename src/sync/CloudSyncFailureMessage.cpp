/*
 * Picks the status text for a failed pass: some database errors get advice on what to do next, and
 * everything else falls through to the failure's own description.
 */
#include "sync/CloudSyncFailureMessage.h"

QString syncFailureMessage(const CloudSyncFailure &failure) {
    using platform::CloudDatabaseError;
    // Sync and decoding errors give null here and skip the switch.
    if (const CloudDatabaseError *error = failure.databaseError()) {
        switch (error->code) {
        case CloudDatabaseError::networkUnavailable:
        case CloudDatabaseError::networkFailure:
            return QStringLiteral("No internet connection. Your changes are kept on this computer. "
                                  "Reconnect and try Sync Now.");
        case CloudDatabaseError::serviceUnavailable:
        case CloudDatabaseError::requestRateLimited:
        case CloudDatabaseError::zoneBusy:
            return QStringLiteral("The sync server is temporarily unavailable. Your changes are kept "
                                  "on this computer. Try again later.");
        case CloudDatabaseError::notAuthenticated:
            // A store that knows what is missing (no password found, say) says so instead.
            return error->message.isEmpty() ? cloudSyncErrorDescription(CloudSyncError::accountUnavailable)
                                            : error->message;
        case CloudDatabaseError::quotaExceeded:
            return QStringLiteral("Your sync storage is full. Free up space and try Sync Now.");
        // Other database codes, serverRecordChanged among them, keep the description the database
        // error gives.
        default:
            break;
        }
    }
    return failure.description();
}
