#pragma once

#include <QString>

// How a card shows an item of a content type, and the glyph that names the type. This is the one
// table of content-type glyphs; the type is compared in lower case, and unknown types show as
// text.
class CardContentType {
public:
    enum class Preview { colorSwatch, image, link, code, file, text };

    static Preview preview(const QString &contentType);
    static QString glyphName(const QString &contentType);
};
