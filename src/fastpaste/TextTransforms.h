#pragma once

#include <QString>

#include <optional>

// The text changes the Fast Paste item menu offers before pasting. Pure functions of the text.
class TextTransforms {
public:
    // Full Unicode case mapping, the same whatever the user's language: one character may become
    // several ("ß" upper-cases to "SS").
    static QString uppercased(const QString &text);
    static QString lowercased(const QString &text);

    // Tab, U+000A to U+000D, U+0085 and the Unicode separators (Zs, Zl, Zp).
    static bool isWhitespaceOrNewline(char32_t codePoint);
    // Drops those characters at both ends; whitespace inside the text stays.
    static QString trimmed(const QString &text);

    // "rgb(R, G, B)" of a hexadecimal colour text: trimmed, one leading "#" dropped, then an
    // optional "0x", hexadecimal digits up to the first other character (a value beyond 64 bits
    // counts as all ones), of which only the low 24 bits are read. A three-digit short form is not
    // expanded. None when no digit could be read.
    static std::optional<QString> rgbString(const QString &hex);

    // "var(--color, #…)": the text as stored when it already starts with "#", else "#" and the text.
    static QString cssVariable(const QString &hex);
};
