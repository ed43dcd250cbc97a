/*
 * Builds the banner text from a sentence for the reason followed by the shared reminder that the
 * item can still be pasted by hand.
 */
#include "fastpaste/PasteFailureReason.h"

QString pasteFailureMessage(PasteFailureReason reason) {
    const QString onClipboard =
        QStringLiteral("The item is on your clipboard; you can paste it with Ctrl+V.");
    // Without a default label, compilers that check enum switches can point out a newly added
    // reason.
    switch (reason) {
    case PasteFailureReason::permissionMissing:
        return QStringLiteral("Pasting into other apps needs the X server's XTEST extension, which this "
                              "display does not offer. ") +
               onClipboard;
    case PasteFailureReason::destinationUnavailable:
        return QStringLiteral("The destination app is no longer available. ") + onClipboard;
    case PasteFailureReason::activationFailed:
        return QStringLiteral("Couldn't return to the destination app. ") + onClipboard;
    case PasteFailureReason::shortcutFailed:
        return QStringLiteral("Couldn't send the paste shortcut. Please try again. ") + onClipboard;
    // Cancellation has no sentence of its own and yields the bare reminder; PasteBack returns
    // before asking for it.
    case PasteFailureReason::cancelled:
        break;
    }
    return onClipboard;
}
