#pragma once

#include <QString>

#include <optional>

// The text a text, link or code card shows: leading white space skipped, at most 2048 characters
// (grapheme clusters, so a CR LF pair or a letter with its accents counts once), trimmed, single
// blank lines between paragraphs folded away, and at most six lines. An absent text reads
// "No Content"; a text of white space only gives empty text.
QString cardPreviewText(const std::optional<QString> &text);

inline constexpr int cardPreviewMaxCharacters = 2048;
inline constexpr int cardPreviewMaxLines = 6;
