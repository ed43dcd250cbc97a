#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

// Decides what kind of text a copy holds. The rules are written as regular expressions in the
// design; here each one is a linear scanner with the same meaning, so that a megabyte of text or
// a hundred thousand lines are classified without backtracking.
class ClipboardTextClassifier {
public:
    // "Color", "Link", "Code" or "Text", for a text already trimmed of white space and newlines.
    static QString classifyClipboardText(QStringView trimmedText);
    // The same for a Latin-1 text (an ASCII text's UTF-8 bytes), read in place.
    static QString classifyClipboardText(QLatin1StringView trimmedText);
    // The code heuristic, for a trimmed text.
    static bool looksLikeCode(QStringView trimmedText);

    // The single rules, for tests: the eight language patterns (1 to 8), the strong sign and the
    // statement line, each over a whole text (the language patterns and the strong sign in
    // multi-line mode, where ^ also matches after every line terminator).
    static bool matchesLanguagePattern(int pattern, const QString &text);
    static bool matchesStrongPattern(const QString &text);
    static bool matchesStatementPattern(const QString &line);
};
