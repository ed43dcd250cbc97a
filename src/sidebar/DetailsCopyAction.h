#pragma once

#include "model/Item.h"
#include "platform/store/DeferredBytes.h"

#include <QByteArray>
#include <QString>

#include <optional>

class PasteboardWriter;

// What the details pane's "Copy to Clipboard" puts on the clipboard for an item, by its stored
// type compared exactly: text-like items their text (plain text only), a file item its path as a
// file, an image item its stored image; anything else (a capitalised "Image" included) nothing.
class DetailsCopyAction {
public:
    enum class Kind { Text, File, Image, Nothing };
    struct Plan {
        Kind kind = Kind::Nothing;
        QString text; // the text, or the file's path
        // The image as the store keeps it, read where it is pasted.
        DeferredBytes image;
        qint64 imageByteCount = 0;
        std::optional<QString> imageDigest;
    };

    static Plan plan(const Item &item);
    // Writes the plan through the writer (under the own-write guard); false when nothing was written.
    static bool perform(const Plan &plan, PasteboardWriter &writer);
    static bool copyItem(const Item &item, PasteboardWriter &writer) { return perform(plan(item), writer); }
    static bool copyText(const QString &text, PasteboardWriter &writer);
};
