#pragma once

#include "ui/ThemeColor.h"

#include <QList>
#include <QString>

// The colour swatches of the collection dialog: the nine collection colours, and the collection's
// own colour after them when it is none of those.
namespace CollectionModalPalette {

struct Choice {
    QString name; // tooltip and accessible name
    QString hex;  // identity of the swatch and the value stored as the collection's colour
    ThemeColor color;
};

// Trimmed of white space and line breaks and upper-cased; nothing else (a missing "#" stays
// missing), so a stored colour matches a swatch only when it is that swatch's text.
QString normalizedHex(const QString &hex);

// The nine collection colours in their order, plus a tenth "Current color, <hex>" painted with the
// colour read from the text when the normalised hex is not one of them.
QList<Choice> choices(const QString &including);

} // namespace CollectionModalPalette
