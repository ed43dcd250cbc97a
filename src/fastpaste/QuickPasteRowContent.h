#pragma once

#include <QColor>
#include <QString>

#include <optional>

// What one Fast Paste row shows for an item besides its number: a picture (the image's thumbnail,
// a colour swatch or the content-type glyph) and one line of text. Content types are read in any
// letter case, as the cards read them.
struct QuickPasteRowContent {
    enum class Leading { thumbnail, swatch, glyph };

    static constexpr int textLength = 240;

    Leading leading = Leading::glyph;
    // The glyph's name for Leading::glyph (see contentGlyphName).
    QString glyphName;
    // The swatch's colour for Leading::swatch.
    QColor swatchColor;
    QString text;
    // A colour's hexadecimal text is set in the fixed-width font.
    bool monospaced = false;

    static QuickPasteRowContent forItem(const QString &contentType, const std::optional<QString> &textContent,
                                        const std::optional<QString> &sourceApp);
    // The glyph for a content type: "Link", "SourceCodeSquare", "Image", "File", "Colors", else
    // "TextSquare".
    static QString contentGlyphName(const QString &contentType);

    friend bool operator==(const QuickPasteRowContent &, const QuickPasteRowContent &) = default;
};
