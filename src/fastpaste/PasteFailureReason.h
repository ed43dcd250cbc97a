#pragma once

#include <QString>

// Why a paste into the destination did not happen. The numbers are stable.
enum class PasteFailureReason {
    // The session does not let us type into other applications.
    permissionMissing = 0,
    // No destination, an invalid or our own process, or the destination has gone.
    destinationUnavailable = 1,
    // The destination refused to come to the front, or did not stay there in time.
    activationFailed = 2,
    // The Ctrl+V key events could not be made or sent.
    shortcutFailed = 3,
    // The paste was abandoned, or another window came to the front just before the keystroke.
    cancelled = 4,
};

// The banner text of a reason; each one tells that the item is on the clipboard all the same.
QString pasteFailureMessage(PasteFailureReason reason);
