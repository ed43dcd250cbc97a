/*
 * Decides whether a failed update download is worth another attempt by walking down the chain of
 * underlying errors to its network cause.
 */
#include "shell/UpdateDownloadRecovery.h"

#include "platform/update/UpdateError.h"

#include <array>

bool isRecoverableDownloadError(const UpdateError &error) {
    if (!error.is(UpdateError::updaterDomain, UpdateError::downloadFailed))
        return false;
    static constexpr int maximumDepth = 8;
    const UpdateError *current = error.underlyingError();
    // The outer error is not counted, and the limit ends the walk however long the chain is.
    for (int examined = 0; current && examined < maximumDepth; ++examined) {
        if (current->domain() == UpdateError::networkDomain) {
            static constexpr std::array recoverable{
                int(UpdateError::networkConnectionLost),  int(UpdateError::timedOut),
                int(UpdateError::notConnectedToInternet), int(UpdateError::cannotConnectToHost),
                int(UpdateError::cannotFindHost),         int(UpdateError::dnsLookupFailed),
            };
            // The first network error settles the answer, whether or not its code is listed;
            // deeper errors are not looked at.
            return std::find(recoverable.begin(), recoverable.end(), current->code()) != recoverable.end();
        }
        current = current->underlyingError();
    }
    return false;
}
