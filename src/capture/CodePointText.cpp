/*
 * Turns text into an array of code points with a parallel array of class flags (space, word,
 * digit, line terminator), so that a scanner can test a character by index without looking up its
 * Unicode category again. The constructors fill both arrays in one pass, taking ASCII flags from a
 * table and the others from classify(). The matching and skipping methods then work on half-open
 * ranges of positions in those arrays, and text() turns such a range back into a QString.
 */
#include "capture/CodePointText.h"

#include <QChar>

#include <algorithm>

namespace {

// Flags of the ASCII characters, looked up instead of computed.
struct AsciiFlags {
    // These bits end up in the same m_flags array as those of classify(), so 1, 2, 4 and 8 must
    // stay equal to Space, Word, Digit and Terminator. A character can carry several: '7' gets 2 |
    // 4 = 6, a line feed 1 | 8 = 9.
    unsigned char flags[128] = {};
    constexpr AsciiFlags() {
        for (int c = 0; c < 128; ++c) {
            unsigned char f = 0;
            if (c == ' ' || (c >= 0x09 && c <= 0x0D))
                f |= 1;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                f |= 2;
            if (c >= '0' && c <= '9')
                f |= 4;
            if (c >= 0x0A && c <= 0x0D)
                f |= 8;
            flags[c] = f;
        }
    }
};
constexpr AsciiFlags asciiFlags;

} // namespace

// The new arrays are not initialised, so the caller must write each entry below m_size before it
// is read. An empty text still gets one element.
void CodePointText::allocate(qsizetype size) {
    m_chars.reset(new char32_t[size_t(std::max<qsizetype>(size, 1))]);
    m_flags.reset(new unsigned char[size_t(std::max<qsizetype>(size, 1))]);
    m_size = size;
}

CodePointText::CodePointText(QStringView text) {
    const qsizetype n = text.size();
    allocate(n);
    const char16_t *units = text.utf16();
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            m_chars[count] = c;
            m_flags[count++] = asciiFlags.flags[c];
            continue;
        }
        m_ascii = false;
        // A pair becomes one entry: D83D DE00 is stored as U+1F600 and the extra ++i steps over
        // the second unit. A surrogate without its partner is kept as a code point of its own.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), units[i + 1]);
            ++i;
        }
        m_chars[count] = c;
        m_flags[count++] = classify(c);
    }
    m_size = count; // surrogate pairs made fewer code points than units
}

CodePointText::CodePointText(const std::vector<char32_t> &codePoints) {
    allocate(qsizetype(codePoints.size()));
    for (qsizetype i = 0; i < m_size; ++i) {
        const char32_t c = codePoints[size_t(i)];
        m_chars[i] = c;
        m_ascii = m_ascii && c < 0x80;
        m_flags[i] = c < 0x80 ? asciiFlags.flags[c] : classify(c);
    }
}

// For ASCII text, position i of the result corresponds to position i here. The other route gives
// no such guarantee, so positions found in its result must not be used on this text.
CodePointText CodePointText::upperCased() const {
    if (!m_ascii) // full case mapping can change the length (ß becomes SS)
        return CodePointText(text(0, size()).toUpper());
    CodePointText upper;
    upper.allocate(m_size);
    for (qsizetype i = 0; i < m_size; ++i) {
        const char32_t c = m_chars[i];
        upper.m_chars[i] = (c >= 'a' && c <= 'z') ? c - 32 : c;
        upper.m_flags[i] = m_flags[i]; // case does not change an ASCII character's classes
    }
    return upper;
}

unsigned char CodePointText::classify(char32_t c) {
    unsigned char flags = 0;
    if (isSpaceCharacter(c))
        flags |= Space;
    if (isWordCharacter(c))
        flags |= Word;
    if (isDecimalDigitCharacter(c))
        flags |= Digit;
    if (isLineTerminatorCharacter(c))
        flags |= Terminator;
    return flags;
}

bool CodePointText::isSpaceCharacter(char32_t c) {
    // The Unicode White_Space property.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool CodePointText::isWordCharacter(char32_t c) {
    // Alphabetic, marks, decimal digits, connector punctuation, ZWNJ and ZWJ.
    if (c == 0x200C || c == 0x200D)
        return true;
    // Their category is Symbol_Other, which the switch below would reject.
    if (c >= 0x24B6 && c <= 0x24E9) // circled letters are alphabetic symbols
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Each of these is also a space character, so skipSpaces() runs on across line ends. CR LF counts
// as two terminators.
bool CodePointText::isLineTerminatorCharacter(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Digits of other scripts count too, such as U+0663, unlike in isAsciiUpperOrDigit().
bool CodePointText::isDecimalDigitCharacter(char32_t c) {
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

// Folds one code point to exactly one, so positions stay valid; ß therefore remains ß and does not
// become ss.
char32_t CodePointText::folded(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

bool CodePointText::isAsciiLetter(qsizetype i) const {
    const char32_t c = at(i);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool CodePointText::isAsciiUpperOrDigit(qsizetype i) const {
    const char32_t c = at(i);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool CodePointText::isIdentifierStart(qsizetype i) const {
    return isAsciiLetter(i) || at(i) == '_';
}

// Neighbours outside begin and end count as non-word, so a slice is judged as if it were the whole
// text. For "ab" with range 0 to 2, positions 0 and 2 are boundaries and 1 is not; an empty range
// has none.
bool CodePointText::isWordBoundary(qsizetype i, qsizetype begin, qsizetype end) const {
    const bool before = i > begin && isWord(i - 1);
    const bool after = i < end && isWord(i);
    return before != after;
}

bool CodePointText::matches(qsizetype i, qsizetype end, const char *literal) const {
    for (; *literal; ++literal, ++i) {
        if (i >= end || at(i) != char32_t(static_cast<unsigned char>(*literal)))
            return false;
    }
    return true;
}

// Only the text is folded, so the literal must be given in lower case: an 'A' in it could never
// match. Non-ASCII characters that fold to ASCII do match, as the Kelvin sign U+212A does for 'k'.
bool CodePointText::matchesFolded(qsizetype i, qsizetype end, const char *literal) const {
    for (; *literal; ++literal, ++i) {
        if (i >= end || folded(at(i)) != char32_t(static_cast<unsigned char>(*literal)))
            return false;
    }
    return true;
}

// Returns i unchanged when nothing was skipped, which is how a caller can tell "one or more" from
// "none"; skipWord() and skipNonSpaces() do the same.
qsizetype CodePointText::skipSpaces(qsizetype i, qsizetype end) const {
    while (i < end && isSpace(i))
        ++i;
    return i;
}

qsizetype CodePointText::skipWord(qsizetype i, qsizetype end) const {
    while (i < end && isWord(i))
        ++i;
    return i;
}

qsizetype CodePointText::skipNonSpaces(qsizetype i, qsizetype end) const {
    while (i < end && !isSpace(i))
        ++i;
    return i;
}

QString CodePointText::text(qsizetype begin, qsizetype end) const {
    if (end <= begin)
        return QString();
    return QString::fromUcs4(m_chars.get() + begin, end - begin);
}
