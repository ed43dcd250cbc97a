#include "model/IbanDetector.h"

#include "model/CodePointText.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {

bool isLetterOrNumber(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return QChar::isLetterOrNumber(c);
}

// An ASCII text read upper-cased, without a copy: case changes no ASCII character's classes.
class AsciiUpperCased {
public:
    explicit AsciiUpperCased(const CodePointText &text)
        : m_text(text) {}
    qsizetype size() const { return m_text.size(); }
    char32_t at(qsizetype i) const {
        const char32_t c = m_text.at(i);
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    bool isDigit(qsizetype i) const { return m_text.isDigit(i); }
    bool isWordBoundary(qsizetype i, qsizetype begin, qsizetype end) const {
        return m_text.isWordBoundary(i, begin, end);
    }
    bool isAsciiUpperOrDigit(qsizetype i) const {
        const char32_t c = at(i);
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

private:
    const CodePointText &m_text;
};

// The letters and numbers of a text in order, read on demand for positions that never go back:
// only a short stretch of them is held at a time, however long the text.
template <typename Text> class CompactLettersAndNumbers {
public:
    explicit CompactLettersAndNumbers(const Text &text)
        : m_text(text) {}

    // Position k exists (reads up to it, and some way beyond).
    bool has(qsizetype k) {
        if (k < m_base + qsizetype(m_held.size()))
            return true;
        const qsizetype wanted = k - m_base + readAhead;
        const qsizetype n = m_text.size();
        while (qsizetype(m_held.size()) < wanted && m_next < n) {
            // Gathered in a local block first: the loop then keeps everything in registers.
            char32_t block[readAhead];
            int count = 0;
            const qsizetype stop = std::min(n, m_next + readAhead);
            for (qsizetype i = m_next; i < stop; ++i) {
                const char32_t c = m_text.at(i);
                if (isLetterOrNumber(c))
                    block[count++] = c;
            }
            m_next = stop;
            m_held.insert(m_held.end(), block, block + count);
        }
        return k < m_base + qsizetype(m_held.size());
    }
    // Only for a position that has() confirmed and that was not forgotten.
    char32_t at(qsizetype k) const { return m_held[size_t(k - m_base)]; }
    const char32_t *from(qsizetype k) const { return m_held.data() + (k - m_base); }
    // Positions before k are not asked for again.
    void forgetBefore(qsizetype k) {
        if (k - m_base < 4096)
            return;
        m_held.erase(m_held.begin(), m_held.begin() + (k - m_base));
        m_base = k;
    }

private:
    static constexpr qsizetype readAhead = 512;
    const Text &m_text;
    qsizetype m_next = 0;
    qsizetype m_base = 0;
    std::vector<char32_t> m_held;
};

} // namespace

bool IbanDetector::findsIn(const CodePointText &text) {
    if (text.isAscii())
        return findsInUpperCased(AsciiUpperCased(text));
    // Full case mapping can change the length (ß becomes SS): only such a text is upper-cased whole.
    return findsInUpperCased(text.upperCased());
}

template <typename Upper> bool IbanDetector::findsInUpperCased(const Upper &upper) {
    // [A-Z]{2}\d{2}[A-Z0-9]{11,30} in the compact text: the letters and numbers only.
    {
        CompactLettersAndNumbers<Upper> compact(upper);
        auto upperAt = [&](qsizetype i) { return compact.at(i) >= 'A' && compact.at(i) <= 'Z'; };
        auto digitAt = [&](qsizetype i) {
            const char32_t c = compact.at(i);
            return c < 0x80 ? (c >= '0' && c <= '9') : CodePointText::isDecimalDigitCharacter(c);
        };
        auto alphanumericAt = [&](qsizetype i) {
            const char32_t c = compact.at(i);
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        };
        qsizetype i = 0;
        while (compact.has(i + 14)) {
            compact.forgetBefore(i);
            if (!digitAt(i + 3)) {
                i += 2; // no head at i or i + 1: both need a digit there
                continue;
            }
            if (!(upperAt(i) && upperAt(i + 1) && digitAt(i + 2) && digitAt(i + 3))) {
                ++i;
                continue;
            }
            qsizetype e = i + 4;
            while (compact.has(e) && e - (i + 4) < 30 && alphanumericAt(e))
                ++e;
            if (e - (i + 4) < 11) {
                ++i;
                continue;
            }
            const std::optional<int> length = countryLength(compact.at(i), compact.at(i + 1));
            if (length && e - i >= *length && validCodePoints(compact.from(i), *length))
                return true;
            i = e;
        }
    }

    // \b[A-Z]{2}\d{2}(?:[ -]?[A-Z0-9]){11,30}\b in the upper-cased text, separators kept.
    {
        const Upper &t = upper;
        const qsizetype n = t.size();
        qsizetype i = 0;
        while (i + 15 <= n) {
            if (!t.isDigit(i + 3)) {
                i += 2; // no head at i or i + 1: both need a digit there
                continue;
            }
            const bool head = t.at(i) >= 'A' && t.at(i) <= 'Z' && t.at(i + 1) >= 'A' && t.at(i + 1) <= 'Z' &&
                              t.isDigit(i + 2) && t.isDigit(i + 3) && t.isWordBoundary(i, 0, n);
            if (!head) {
                ++i;
                continue;
            }
            qsizetype ends[31];
            int repetitions = 0;
            qsizetype pos = i + 4;
            while (repetitions < 30) {
                if (pos + 1 < n && (t.at(pos) == ' ' || t.at(pos) == '-') && t.isAsciiUpperOrDigit(pos + 1))
                    pos += 2;
                else if (pos < n && t.isAsciiUpperOrDigit(pos))
                    pos += 1;
                else
                    break;
                ends[++repetitions] = pos;
            }
            qsizetype matchEnd = -1;
            for (int k = repetitions; k >= 11; --k) {
                if (t.isWordBoundary(ends[k], 0, n)) {
                    matchEnd = ends[k];
                    break;
                }
            }
            if (matchEnd < 0) {
                ++i;
                continue;
            }
            if (validCandidate(t, i, matchEnd))
                return true;
            i = matchEnd;
        }
    }
    return false;
}

std::optional<int> IbanDetector::countryLength(char32_t first, char32_t second) {
    using namespace Qt::StringLiterals;
    // The countries of the IBAN registry and the length of their IBANs.
    static const QHash<QLatin1StringView, int> lengths{
        {"AD"_L1, 24}, {"AE"_L1, 23}, {"AL"_L1, 28}, {"AT"_L1, 20}, {"AZ"_L1, 28}, {"BA"_L1, 20},
        {"BE"_L1, 16}, {"BG"_L1, 22}, {"BH"_L1, 22}, {"BI"_L1, 27}, {"BR"_L1, 29}, {"BY"_L1, 28},
        {"CH"_L1, 21}, {"CR"_L1, 22}, {"CY"_L1, 28}, {"CZ"_L1, 24}, {"DE"_L1, 22}, {"DJ"_L1, 27},
        {"DK"_L1, 18}, {"DO"_L1, 28}, {"EE"_L1, 20}, {"EG"_L1, 29}, {"ES"_L1, 24}, {"FI"_L1, 18},
        {"FK"_L1, 18}, {"FO"_L1, 18}, {"FR"_L1, 27}, {"GB"_L1, 22}, {"GE"_L1, 22}, {"GI"_L1, 23},
        {"GL"_L1, 18}, {"GR"_L1, 27}, {"GT"_L1, 28}, {"HN"_L1, 28}, {"HR"_L1, 21}, {"HU"_L1, 28},
        {"IE"_L1, 22}, {"IL"_L1, 23}, {"IQ"_L1, 23}, {"IS"_L1, 26}, {"IT"_L1, 27}, {"JO"_L1, 30},
        {"KW"_L1, 30}, {"KZ"_L1, 20}, {"LB"_L1, 28}, {"LC"_L1, 32}, {"LI"_L1, 21}, {"LT"_L1, 20},
        {"LU"_L1, 20}, {"LV"_L1, 21}, {"LY"_L1, 25}, {"MC"_L1, 27}, {"MD"_L1, 24}, {"ME"_L1, 22},
        {"MK"_L1, 19}, {"MN"_L1, 20}, {"MR"_L1, 27}, {"MT"_L1, 31}, {"MU"_L1, 30}, {"NI"_L1, 28},
        {"NL"_L1, 18}, {"NO"_L1, 15}, {"OM"_L1, 23}, {"PK"_L1, 24}, {"PL"_L1, 28}, {"PS"_L1, 29},
        {"PT"_L1, 25}, {"QA"_L1, 29}, {"RO"_L1, 24}, {"RS"_L1, 22}, {"RU"_L1, 33}, {"SA"_L1, 24},
        {"SC"_L1, 31}, {"SD"_L1, 18}, {"SE"_L1, 24}, {"SI"_L1, 19}, {"SK"_L1, 24}, {"SM"_L1, 27},
        {"SO"_L1, 23}, {"ST"_L1, 25}, {"SV"_L1, 28}, {"TL"_L1, 23}, {"TN"_L1, 24}, {"TR"_L1, 26},
        {"UA"_L1, 29}, {"VA"_L1, 22}, {"VG"_L1, 24}, {"XK"_L1, 20}, {"YE"_L1, 30},
    };
    if (first < 'A' || first > 'Z' || second < 'A' || second > 'Z')
        return std::nullopt;
    const char code[2] = {char(first), char(second)};
    const auto found = lengths.constFind(QLatin1StringView(code, 2));
    if (found == lengths.constEnd())
        return std::nullopt;
    return *found;
}

template <typename Upper> bool IbanDetector::validCandidate(const Upper &t, qsizetype begin, qsizetype end) {
    // A random run of letters and digits passes the check digits about once in 97; holding the
    // candidate to its country's exact length keeps ordinary sentences ("PR 52 before ...") out.
    const std::optional<int> length = countryLength(t.at(begin), t.at(begin + 1));
    if (!length)
        return false;
    char32_t kept[34];
    int count = 0;
    for (qsizetype i = begin; i < end && count < *length; ++i) {
        const char32_t c = t.at(i);
        if (isLetterOrNumber(c))
            kept[count++] = c;
    }
    return count == *length && validCodePoints(kept, count);
}

bool IbanDetector::validCodePoints(const char32_t *kept, int count) {
    if (count < 15 || count > 34)
        return false;
    int remainder = 0;
    for (int k = 0; k < count; ++k) {
        const char32_t c = kept[k + 4 < count ? k + 4 : k + 4 - count]; // the first four move to the end
        const int digit = (c >= '0' && c <= '9') ? int(c - '0') : (c < 0x80 ? -1 : QChar::digitValue(c));
        if (digit >= 0)
            remainder = (remainder * 10 + digit) % 97;
        else if (c >= 'A' && c <= 'Z')
            remainder = (remainder * 100 + int(c) - 55) % 97;
        else
            return false;
    }
    return remainder == 1;
}
