#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

// A light, language-agnostic colouring of code previews: keywords of several common languages,
// numbers, capitalised names, quoted strings and line comments, found by five regular
// expressions run in that order. It parses no language; where matches overlap the later pass
// wins, so comments beat strings, strings beat names, names beat numbers and keywords.
class SyntaxHighlightedCodePreview {
public:
    enum class Role { keyword, number, type, string, comment };

    struct Span {
        int start = 0;
        int length = 0;
        Role role = Role::keyword;
        friend bool operator==(const Span &, const Span &) = default;
    };

    // The coloured runs of the text, in order, without overlaps; text outside them keeps the base
    // colour. Positions are UTF-16 offsets.
    static QList<Span> spans(const QString &source);

    // The five colours of the scheme, in the order keyword, type, string, number, comment.
    static QList<QColor> palette(ColorScheme scheme);
    static QColor color(Role role, ColorScheme scheme);

    // The spans as text-layout formats (foreground colours only); the base colour and the font
    // are the layout's own.
    static QList<QTextLayout::FormatRange> formatRanges(const QString &source, ColorScheme scheme);

    // A face in which code lines up (the desktop's monospace where it does), at 13 pixels.
    static QFont font();
};
