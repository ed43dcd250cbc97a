#pragma once

#include "fastpaste/QuickPasteRowContent.h"

#include <QString>

#include <optional>

// What assistive technologies are told of a Fast Paste row, from what the row shows: the text as
// its name, and the pictures beside it (the kind of content, the source application's icon) in
// words as its description. The row's actions button keeps its own name and tells whose actions
// it holds by the row's name.
class QuickPasteRowAccessibility {
public:
    // The row's text; a row that shows none (a colour without its text) is named by its kind.
    static QString name(const QuickPasteRowContent &content, const QString &contentType);
    // The kind of content ("Text", "Link", "Code", "Image", "File", "Color"), read in any letter
    // case like the row's glyph, with " from " and the source application where there is one.
    static QString description(const QString &contentType, const std::optional<QString> &sourceApp);
};
