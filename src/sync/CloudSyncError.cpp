/*
 * Maps each sync error to its fixed status sentence.
 */
#include "sync/CloudSyncError.h"

QString cloudSyncErrorDescription(CloudSyncError error) {
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator added without a text. Only a value outside the enumeration reaches the end.
    switch (error) {
    case CloudSyncError::accountUnavailable:
        return QStringLiteral("Set up a sync account and check your connection to use sync.");
    case CloudSyncError::accountChanged:
        return QStringLiteral("The sync account has changed. Sync is paused to keep accounts separate.");
    case CloudSyncError::invalidRecord:
        return QStringLiteral("A sync record could not be read. No success was recorded.");
    case CloudSyncError::recordTooLarge:
        return QStringLiteral("A text item exceeds the sync size limit. Shorten it and retry.");
    case CloudSyncError::unsupportedJournal:
        return QStringLiteral("The local sync journal uses an unsupported version.");
    }
    return QString();
}
