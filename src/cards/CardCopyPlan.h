#pragma once

#include "model/Item.h"
#include "platform/store/DeferredBytes.h"

#include <QByteArray>
#include <QString>

class PasteboardWriter;

// What copying a card puts on the clipboard, by the item's type: a file item its file, a text,
// link, code or colour item its text, an image item its image (TIFF). An item with nothing
// of that kind to give has nothing to write; its copy fails after taking the clipboard with only
// the own-write marker.
class CardCopyPlan {
public:
    enum class Kind { nothing, text, image, file };

    static CardCopyPlan forItem(const Item &item);
    // The plain text of a text-like item; nothing for other items or an item without text.
    static CardCopyPlan plainText(const Item &item);

    Kind kind() const { return m_kind; }
    // The text, or the file's path.
    const QString &text() const { return m_text; }
    // The image as the store keeps it, read where it is pasted.
    const DeferredBytes &image() const { return m_image; }

    // Writes through the own-write protocol. True when the content reached the clipboard; false
    // for a refused write and always for nothing to write.
    bool execute(PasteboardWriter &writer) const;

private:
    Kind m_kind = Kind::nothing;
    QString m_text;
    DeferredBytes m_image;
    qint64 m_imageByteCount = 0;
    std::optional<QString> m_imageDigest;
};
