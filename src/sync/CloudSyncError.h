#pragma once

#include <QString>

// The failures the sync subsystem raises itself; the sync status shows their descriptions.
enum class CloudSyncError {
    accountUnavailable,
    accountChanged,
    invalidRecord,
    recordTooLarge,
    unsupportedJournal,
};

// The full-sentence text the sync status shows for an error.
QString cloudSyncErrorDescription(CloudSyncError error);
