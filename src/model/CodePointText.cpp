/*
 * A text is held in at most one of three forms, UTF-16 units, Latin-1 bytes or decoded code
 * points, and the readers test the pointers in that order. The string constructors go through
 * view(), which decodes only when it finds a surrogate pair; the Latin-1 and vector constructors
 * set their form directly. Positions and sizes count code points, so in a decoded text they are
 * not UTF-16 indexes. The class queries read a shared table for characters below 0x10000 and call
 * classify() for those above.
 */
#include "model/CodePointText.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace {

// Flags of the ASCII characters, looked up instead of computed.
struct AsciiFlags {
    // The bits must equal those of CodePointText::Flag (1 Space, 2 Word, 4 Digit, 8 Terminator),
    // because planeZeroFlags() mixes both sources in one table. A '7' gets 2 + 4 = 6, a line feed
    // 1 + 8 = 9.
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

CodePointText::CodePointText(QStringView text) {
    view(text);
}

CodePointText::CodePointText(QLatin1StringView text) {
    const qsizetype n = text.size();
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    // The OR of all bytes stays below 0x80 exactly when every single byte does.
    unsigned char any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= bytes[i];
    m_ascii = any < 0x80;
    // Never null, so that at() reads these bytes even for an empty text.
    static const unsigned char empty = 0;
    m_latin1 = n > 0 ? bytes : &empty;
    m_size = n;
}

CodePointText::CodePointText(QString text)
    : m_owned(std::move(text)) {
    // The view is taken of the member, not of the moved-from parameter, because m_units will point
    // into it.
    view(m_owned);
}

void CodePointText::view(QStringView text) {
    const qsizetype n = text.size();
    const char16_t *units = text.utf16();
    char16_t any = 0; // one pass the compiler can vectorise, for the usual all-ASCII text
    for (qsizetype i = 0; i < n; ++i)
        any |= units[i];
    m_ascii = any < 0x80;
    bool pairs = false;
    // Only a complete pair forces decoding. A lone surrogate stays a single unit and takes one
    // position.
    for (qsizetype i = 0; !m_ascii && i + 1 < n; ++i) {
        if (QChar::isHighSurrogate(units[i]) && QChar::isLowSurrogate(units[i + 1])) {
            pairs = true;
            break;
        }
    }
    if (!pairs) {
        m_units = units;
        m_size = n;
        return;
    }
    // Left uninitialised until filled: a megabyte of text is not cleared first.
    m_chars.reset(new char32_t[size_t(std::max<qsizetype>(n, 1))]);
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i];
        // The units 0061 D83D DE00 become the two code points 61 and 1F600; the extra increment
        // steps over the low half. A surrogate without its partner is stored as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), units[i + 1]);
            ++i;
        }
        m_chars[count++] = c;
    }
    m_size = count; // surrogate pairs made fewer code points than units
}

// The code points are copied, so the vector need not outlive this object.
CodePointText::CodePointText(const std::vector<char32_t> &codePoints) {
    m_size = qsizetype(codePoints.size());
    m_chars.reset(new char32_t[size_t(std::max<qsizetype>(m_size, 1))]);
    for (qsizetype i = 0; i < m_size; ++i) {
        const char32_t c = codePoints[size_t(i)];
        m_chars[i] = c;
        m_ascii = m_ascii && c < 0x80;
    }
}

// The temporary string selects the QString constructor, so the result keeps its own text instead
// of pointing into a string that is gone.
CodePointText CodePointText::upperCased() const {
    // Full case mapping can change the length (ß becomes SS).
    return CodePointText(text(0, size()).toUpper());
}

const unsigned char *CodePointText::planeZeroFlags() {
    // Built when first asked for and then shared by every object; the language guarantees that
    // only one thread runs the initialiser.
    static const std::unique_ptr<unsigned char[]> table = [] {
        std::unique_ptr<unsigned char[]> flags(new unsigned char[0x10000]);
        for (char32_t c = 0; c < 0x10000; ++c)
            flags[c] = c < 0x80 ? asciiFlags.flags[c] : classify(c);
        return flags;
    }();
    return table.get();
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
    if (c >= 0x24B6 && c <= 0x24E9) // circled letters are alphabetic symbols
        return true;
    // The category decides the rest: ² and ½ are Number_Other and therefore not word characters,
    // while the underscore counts as connector punctuation.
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

// Each of these is also white space. CR and LF count separately, so a CR LF pair is two
// terminators.
bool CodePointText::isLineTerminatorCharacter(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Decimal digits of every script count, not only 0 to 9.
bool CodePointText::isDecimalDigitCharacter(char32_t c) {
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

char32_t CodePointText::foldedOutsideAscii(char32_t c) {
    return QChar::toCaseFolded(c);
}

qsizetype CodePointText::nextLineTerminator(qsizetype i, qsizetype end) const {
    // Compared directly rather than looked up: this runs over whole texts.
    if (m_units) {
        for (; i < end; ++i) {
            const char16_t c = m_units[i];
            // A unit from 0x0E to 0x84 is settled by two comparisons; the full test runs only from
            // 0x85 up.
            if ((c <= 0x0D && c >= 0x0A) || (c >= 0x85 && isLineTerminatorCharacter(c)))
                return i;
        }
        return end;
    }
    if (m_latin1) {
        for (; i < end; ++i) {
            const unsigned char c = m_latin1[i];
            // A byte ends at 0xFF, so 0x2028 and 0x2029 cannot occur here.
            if ((c <= 0x0D && c >= 0x0A) || c == 0x85)
                return i;
        }
        return end;
    }
    while (i < end && !isLineTerminatorCharacter(m_chars[i]))
        ++i;
    return i;
}

// An empty or reversed range gives a null string; for any other, both positions must lie within 0
// and size().
QString CodePointText::text(qsizetype begin, qsizetype end) const {
    if (end <= begin)
        return QString();
    if (m_latin1)
        return QString::fromLatin1(reinterpret_cast<const char *>(m_latin1) + begin, end - begin);
    if (!m_units)
        return QString::fromUcs4(m_chars.get() + begin, end - begin);
    // Decoded as code points, a lone surrogate would not survive: decode such a range the same way.
    const char16_t *first = m_units + begin;
    const char16_t *last = m_units + end;
    // A text read in place has no pairs, so a surrogate found here is a lone one. The vector then
    // widens each unit to one code point, which keeps the count at end - begin.
    if (std::none_of(first, last, [](char16_t c) { return QChar::isSurrogate(c); }))
        return QString(reinterpret_cast<const QChar *>(first), end - begin);
    const std::vector<char32_t> codePoints(first, last);
    return QString::fromUcs4(codePoints.data(), end - begin);
}
