/*
 * Maps a stored type name to the way a card previews it, and that preview to a glyph name.
 * glyphName() goes through preview(), so both agree on letter case and on unknown types: "LINK"
 * gives the link glyph, an unknown name "TextSquare".
 */
#include "cards/CardContentType.h"

CardContentType::Preview CardContentType::preview(const QString &contentType) {
    const QString type = contentType.toLower();
    if (type == QLatin1String("color"))
        return Preview::colorSwatch;
    if (type == QLatin1String("image"))
        return Preview::image;
    if (type == QLatin1String("link"))
        return Preview::link;
    if (type == QLatin1String("code"))
        return Preview::code;
    if (type == QLatin1String("file"))
        return Preview::file;
    return Preview::text;
}

QString CardContentType::glyphName(const QString &contentType) {
    switch (preview(contentType)) {
    case Preview::colorSwatch:
        return QStringLiteral("Colors");
    case Preview::image:
        return QStringLiteral("Image");
    case Preview::link:
        return QStringLiteral("Link");
    case Preview::code:
        return QStringLiteral("SourceCodeSquare");
    case Preview::file:
        return QStringLiteral("File");
    case Preview::text:
        // Text leaves the switch to share the final return, which also covers a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("TextSquare");
}
