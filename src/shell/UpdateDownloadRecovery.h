#pragma once

class UpdateError;

// How far the recovery of an interrupted update download has gone: the retries the user accepted
// since the last reset, and whether one is waiting to be acted on.
struct UpdateDownloadRecovery {
    // Retries offered in a row before the alert only reports that the download still fails.
    static constexpr int maximumRetries = 2;

    int retryCount = 0;
    bool retryRequested = false;

    friend bool operator==(const UpdateDownloadRecovery &, const UpdateDownloadRecovery &) = default;
};

// A failed download whose network cause (searched at most eight errors deep) is one that another
// attempt may get past: a lost connection, a timeout, no connection, a host that cannot be reached
// or found.
bool isRecoverableDownloadError(const UpdateError &error);
