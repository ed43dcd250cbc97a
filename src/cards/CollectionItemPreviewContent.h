#pragma once

#include "model/Item.h"

#include <QColor>
#include <QString>

#include <optional>

// What stands for one history item in the single-item summary of the manage-collections dialog:
// the type's label and glyph, the title, the subtitle and which stored picture to show.
class CollectionItemPreviewContent {
public:
    struct TypeInfo {
        QString label;
        QString glyph;
        friend bool operator==(const TypeInfo &, const TypeInfo &) = default;
    };
    enum class ThumbnailSource { none, preview, image, socialPreview };

    static constexpr int maxTitleCharacters = 240;

    // By the lower-cased content type; anything unknown reads as text.
    static TypeInfo typeInfo(const QString &contentType);
    // A file's name, else the first 240 characters of a textual item's text that is not blank,
    // else the type label.
    static QString title(const Item &item);
    // The type label and the source application, joined by " · ", an absent or empty one left out.
    static QString subtitle(const Item &item);
    static bool isCode(const Item &item);
    // A colour item with text fills the whole box with its colour (black when unreadable).
    static std::optional<QColor> swatchColor(const Item &item);
    // Image items show their stored preview, else their bytes; others their link preview, else
    // their stored preview.
    static ThumbnailSource thumbnailSource(const Item &item);
};
