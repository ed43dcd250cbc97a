/*
 * Maps a kind of content to the name of its glyph asset.
 */
#include "ui/ContentTypeGlyph.h"

namespace ContentTypeGlyph {

QString name(StorageContentType type) {
    switch (type) {
    // Text shares the final return with values outside the enumeration; having no default label
    // lets compilers warn about an unhandled kind.
    case StorageContentType::text:
        break;
    case StorageContentType::link:
        return QStringLiteral("Link");
    case StorageContentType::code:
        return QStringLiteral("SourceCodeSquare");
    case StorageContentType::image:
        return QStringLiteral("Image");
    case StorageContentType::file:
        return QStringLiteral("File");
    case StorageContentType::color:
        return QStringLiteral("Colors");
    }
    return QStringLiteral("TextSquare");
}

} // namespace ContentTypeGlyph
