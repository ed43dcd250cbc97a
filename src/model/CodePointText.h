#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// A text as Unicode code points, with the character classes that the capture rules are written
// in: white space (\s), word characters (\w), decimal digits (\d), line terminators and word
// boundaries (\b), as the ICU regular-expression engine defines them. The capture rules are
// hand-written scanners over this text so that every one of them runs in linear time.
//
// A text without surrogate pairs has one code point per UTF-16 unit; it is read in place, and the
// classes are looked up per character, so a copy of tens of megabytes costs no memory here. Only
// a text with characters outside the Basic Multilingual Plane is decoded into a code point array.
// A Latin-1 text (an ASCII text's UTF-8 bytes) is read in place too, a byte per character.
class CodePointText {
public:
    // Reads the text in place when it can: the text must outlive this object.
    explicit CodePointText(QStringView text);
    // Reads the characters in place, one byte each: the text must outlive this object.
    explicit CodePointText(QLatin1StringView text);
    // Keeps a (shared, not copied) reference to the text.
    explicit CodePointText(QString text);
    explicit CodePointText(const std::vector<char32_t> &codePoints);

    qsizetype size() const { return m_size; }
    // Every character is ASCII.
    bool isAscii() const { return m_ascii; }
    // The text upper-cased (full case mapping, so its length may differ).
    CodePointText upperCased() const;
    char32_t at(qsizetype i) const {
        return m_units ? char32_t(m_units[i]) : m_latin1 ? char32_t(m_latin1[i]) : m_chars[i];
    }

    bool isSpace(qsizetype i) const { return flags(i) & Space; }
    bool isWord(qsizetype i) const { return flags(i) & Word; }
    bool isDigit(qsizetype i) const { return flags(i) & Digit; }
    bool isLineTerminator(qsizetype i) const { return flags(i) & Terminator; }
    bool isAsciiLetter(qsizetype i) const;
    bool isAsciiUpperOrDigit(qsizetype i) const;
    // [A-Za-z_]: the start of an identifier.
    bool isIdentifierStart(qsizetype i) const;

    // \b at position i of the subject [begin, end): a word character on exactly one side.
    bool isWordBoundary(qsizetype i, qsizetype begin, qsizetype end) const;
    // The subject holds the ASCII literal at position i (case-sensitive).
    bool matches(qsizetype i, qsizetype end, const char *literal) const;
    // The same, comparing case-folded characters (the literal is lower case ASCII).
    bool matchesFolded(qsizetype i, qsizetype end, const char *literal) const;
    // First position at or after i that is not white space / not a word character (end when none).
    qsizetype skipSpaces(qsizetype i, qsizetype end) const;
    qsizetype skipWord(qsizetype i, qsizetype end) const;
    qsizetype skipNonSpaces(qsizetype i, qsizetype end) const;
    // First line terminator at or after i (end when none).
    qsizetype nextLineTerminator(qsizetype i, qsizetype end) const;

    QString text(qsizetype begin, qsizetype end) const;

    static bool isSpaceCharacter(char32_t c);
    static bool isWordCharacter(char32_t c);
    static bool isLineTerminatorCharacter(char32_t c);
    static bool isDecimalDigitCharacter(char32_t c);
    // The simple case folding of a character (what a case-insensitive comparison compares).
    static char32_t folded(char32_t c) {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') ? c + 32 : c;
        return foldedOutsideAscii(c);
    }

private:
    enum Flag : unsigned char { Space = 1, Word = 2, Digit = 4, Terminator = 8 };
    static unsigned char classify(char32_t c);
    static char32_t foldedOutsideAscii(char32_t c);
    // The classes of every character of the Basic Multilingual Plane, computed once.
    static const unsigned char *planeZeroFlags();
    unsigned char flags(qsizetype i) const {
        const char32_t c = at(i);
        return c < 0x10000 ? m_planeZero[c] : classify(c);
    }

    void view(QStringView text);

    QString m_owned;
    // In place: the text's own units or Latin-1 bytes; else the decoded code points.
    const char16_t *m_units = nullptr;
    const unsigned char *m_latin1 = nullptr;
    std::unique_ptr<char32_t[]> m_chars;
    const unsigned char *m_planeZero = planeZeroFlags();
    qsizetype m_size = 0;
    bool m_ascii = true;
};

// Answers "the first position at or after p where a condition holds" for queries whose p never
// decreases, so that a whole series of queries reads every position at most once.
class ForwardSearch {
public:
    template <typename Condition> qsizetype find(qsizetype p, qsizetype end, Condition condition) {
        if (m_valid && p >= m_from && p <= m_found)
            return m_found;
        qsizetype i = p;
        while (i < end && !condition(i))
            ++i;
        m_valid = true;
        m_from = p;
        m_found = i;
        return i;
    }

private:
    bool m_valid = false;
    qsizetype m_from = 0;
    qsizetype m_found = 0;
};

// The small queries are inline: the scanners call them for every character of a text.

inline bool CodePointText::isAsciiLetter(qsizetype i) const {
    const char32_t c = at(i);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool CodePointText::isAsciiUpperOrDigit(qsizetype i) const {
    const char32_t c = at(i);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline bool CodePointText::isIdentifierStart(qsizetype i) const {
    return isAsciiLetter(i) || at(i) == '_';
}

inline bool CodePointText::isWordBoundary(qsizetype i, qsizetype begin, qsizetype end) const {
    const bool before = i > begin && isWord(i - 1);
    const bool after = i < end && isWord(i);
    return before != after;
}

inline bool CodePointText::matches(qsizetype i, qsizetype end, const char *literal) const {
    for (; *literal; ++literal, ++i) {
        if (i >= end || at(i) != char32_t(static_cast<unsigned char>(*literal)))
            return false;
    }
    return true;
}

inline bool CodePointText::matchesFolded(qsizetype i, qsizetype end, const char *literal) const {
    for (; *literal; ++literal, ++i) {
        if (i >= end || folded(at(i)) != char32_t(static_cast<unsigned char>(*literal)))
            return false;
    }
    return true;
}

inline qsizetype CodePointText::skipSpaces(qsizetype i, qsizetype end) const {
    while (i < end && isSpace(i))
        ++i;
    return i;
}

inline qsizetype CodePointText::skipWord(qsizetype i, qsizetype end) const {
    while (i < end && isWord(i))
        ++i;
    return i;
}

inline qsizetype CodePointText::skipNonSpaces(qsizetype i, qsizetype end) const {
    while (i < end && !isSpace(i))
        ++i;
    return i;
}
