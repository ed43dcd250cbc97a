#pragma once

#include "model/StorageContentType.h"

#include <QString>

// The one table of content-type glyphs: the template asset that stands for a kind of content
// wherever a view names an item's kind (cards, Fast Paste rows, the sidebar, the collection
// dialogs). A value of no known kind shows as text.
namespace ContentTypeGlyph {
// "TextSquare", "Link", "SourceCodeSquare", "Image", "File" or "Colors".
QString name(StorageContentType type);
} // namespace ContentTypeGlyph
