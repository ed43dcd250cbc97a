/*
 * Answers questions about a failure by asking which kind of error it holds.
 */
#include "sync/CloudSyncFailure.h"

bool CloudSyncFailure::isServerRecordChanged() const {
    const platform::CloudDatabaseError *error = databaseError();
    return error && error->code == platform::CloudDatabaseError::serverRecordChanged;
}

QString CloudSyncFailure::description() const {
    if (const CloudSyncError *error = syncError())
        return cloudSyncErrorDescription(*error);
    if (const platform::CloudDatabaseError *error = databaseError())
        return error->description();
    // With the other two kinds ruled out, a decoding error is left.
    return decodingError()->description();
}
