/*
 * Pins the wording and the number of the paste failure reasons in its table, and that each message
 * ends by telling the user how to paste the item by hand.
 */
#include "fastpaste/PasteFailureReason.h"

#include <gtest/gtest.h>

namespace {

TEST(PasteFailureReasonTest, MessagesAndTheirStableNumbers) {
    // The shared ending also serves as the whole message for cancelled, which names no cause.
    const QString onClipboard =
        QStringLiteral("The item is on your clipboard; you can paste it with Ctrl+V.");
    const struct {
        PasteFailureReason reason;
        int number;
        QString message;
    } cases[] = {
        {PasteFailureReason::permissionMissing, 0,
         QStringLiteral(
             "Pasting into other apps needs the X server's XTEST extension, which this display does not "
             "offer. The item is on your clipboard; you can paste it with Ctrl+V.")},
        {PasteFailureReason::destinationUnavailable, 1,
         QStringLiteral(
             "The destination app is no longer available. The item is on your clipboard; you can paste "
             "it with Ctrl+V.")},
        {PasteFailureReason::activationFailed, 2,
         QStringLiteral(
             "Couldn't return to the destination app. The item is on your clipboard; you can paste it "
             "with Ctrl+V.")},
        {PasteFailureReason::shortcutFailed, 3,
         QStringLiteral(
             "Couldn't send the paste shortcut. Please try again. The item is on your clipboard; you "
             "can paste it with Ctrl+V.")},
        {PasteFailureReason::cancelled, 4, onClipboard},
    };
    for (const auto &c : cases) {
        // The numbers are checked apart from the texts, so inserting or reordering an enumerator
        // fails here even when every message still matches.
        EXPECT_EQ(int(c.reason), c.number);
        EXPECT_EQ(pasteFailureMessage(c.reason), c.message) << c.number;
        EXPECT_TRUE(pasteFailureMessage(c.reason).endsWith(onClipboard)) << c.number;
    }
}

} // namespace
