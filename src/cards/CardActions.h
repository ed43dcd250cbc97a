#pragma once

#include "cards/KestrovaCardCallbacks.h"
#include "model/Item.h"

#include <QUrl>

#include <functional>

class PasteboardWriter;

// The actions a card offers on its item, apart from any window: copy, copy as plain text, append
// to the previous text item, open the link, pin. Each reports through the card's callbacks.
// Main thread only.
class CardActions {
public:
    using OpenURL = std::function<bool(const QUrl &url)>;

    CardActions(PasteboardWriter &writer, OpenURL openURL);

    // The whole item as its type copies (CardCopyPlan); reports completion or failure.
    void copyItem(const ItemPtr &item, const KestrovaCardCallbacks &callbacks) const;
    // The text of a text-like item; does nothing, and reports nothing, for other items.
    void copyAsPlainText(const ItemPtr &item, const KestrovaCardCallbacks &callbacks) const;
    // Appends the item's text to the previous text item, through the owner when it offers to,
    // else here (and then reports onDelete). Does nothing unless canAppend() holds.
    void appendToPreviousTextItem(const ItemPtr &item, const ItemPtr &previous,
                                  const KestrovaCardCallbacks &callbacks) const;
    // Opens the link item's http or https address; reports a missing address or a refusal.
    void openInBrowser(const ItemPtr &item, const KestrovaCardCallbacks &callbacks) const;
    // Flips the pin; nothing is saved.
    static void togglePin(Item &item);

    // A text-like item with text: "Copy as Plain Text" and "Append to Previous Text Item" show.
    static bool canUsePlainTextActions(const Item &item);
    // The append has a target, and the target is not the item itself (appending an item to
    // itself and then deleting it would lose it).
    static bool canAppend(const Item &item, const ItemPtr &previous);

private:
    PasteboardWriter &m_writer;
    OpenURL m_openURL;
};
