#include "model/SensitiveContentDetector.h"

#include "model/CodePointText.h"

#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <initializer_list>

namespace {

bool isCardSeparator(char32_t c) {
    return c == ' ' || c == '-';
}

// [A-Za-z0-9._~+/=-]
bool isTokenCharacter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

// [A-Za-z0-9_-]
bool isBase64UrlCharacter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isAsciiAlphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isPunctuationOrSymbol(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// A word starts at p: a word character with none before it.
bool wordStartsAt(const CodePointText &t, qsizetype p) {
    return t.isWord(p) && (p == 0 || !t.isWord(p - 1));
}

bool wordEndsAt(const CodePointText &t, qsizetype i) {
    return i >= t.size() || !t.isWord(i);
}

// The end of the maximal run of characters of a class that starts at or contains p; remembers the
// last run so that queries inside one run read it once.
class RunEnds {
public:
    template <typename Member> qsizetype endOf(const CodePointText &t, qsizetype p, Member member) {
        if (p >= m_start && p < m_end)
            return m_end;
        qsizetype e = p;
        while (e < t.size() && member(t.at(e)))
            ++e;
        m_start = p;
        m_end = e;
        return e;
    }

private:
    qsizetype m_start = 0;
    qsizetype m_end = 0;
};

// The largest word-boundary position in [from, runEnd], or -1; remembered per run end.
class LastBoundary {
public:
    qsizetype find(const CodePointText &t, qsizetype from, qsizetype runEnd) {
        if (runEnd == m_runEnd && from >= m_from)
            return m_found >= from ? m_found : -1;
        qsizetype found = -1;
        for (qsizetype e = runEnd; e >= from; --e) {
            if (t.isWordBoundary(e, 0, t.size())) {
                found = e;
                break;
            }
        }
        m_runEnd = runEnd;
        m_from = from;
        m_found = found;
        return found;
    }

private:
    qsizetype m_runEnd = -1;
    qsizetype m_from = 0;
    qsizetype m_found = -1;
};

// The eight secret patterns, tried together in one pass over the text: at every word start (and
// at every "-" for the key block) only the patterns that can begin with that character are tried.
class SecretScanner {
public:
    explicit SecretScanner(const CodePointText &text)
        : t(text)
        , n(text.size()) {}

    bool find() {
        for (qsizetype p = 0; p < n; ++p) {
            const char32_t c = t.at(p);
            if (c == '-' && privateKeyBlockAt(p))
                return true;
            if (!wordStartsAt(t, p))
                continue;
            const char32_t f = CodePointText::folded(c);
            if ((f == 'p' || f == 's' || f == 'a' || f == 'c' || f == 'r') && labelledAssignmentAt(p, f))
                return true;
            if (f == 'b' && bearerTokenAt(p))
                return true;
            if (c == 'e' && webTokenAt(p))
                return true;
            if (c == 'A' && accessKeyIdentifierAt(p))
                return true;
            if (c == 'g' && codeHostingTokenAt(p))
                return true;
            if ((c == 's' || c == 'p' || c == 'r') && paymentKeyAt(p))
                return true;
            if (c == 's' && aiServiceKeyAt(p))
                return true;
            // The rest of the word holds no word start and no "-".
            p = t.skipWord(p + 1, n) - 1;
        }
        return false;
    }

private:
    // \b(password|passwd|pwd|passphrase|sifre|api[_-]?key|secret|client[_-]?secret|access[_-]?token|
    // auth[_-]?token|refresh[_-]?token|private[_-]?key)\b\s*[:=]\s*["']?[^"'\s]{6,}, case-insensitive.
    bool labelledAssignmentAt(qsizetype p, char32_t folded) {
        static const char *const single[] = {"password", "passwd", "pwd", "passphrase", "sifre", "secret"};
        static const std::pair<const char *, const char *> paired[] = {
            {"api", "key"},    {"client", "secret"}, {"access", "token"},
            {"auth", "token"}, {"refresh", "token"}, {"private", "key"},
        };
        // A label can only be one whose first letter the folded first character is.
        for (const char *word : single) {
            if (char32_t(word[0]) == folded && t.matchesFolded(p, n, word) &&
                valueFollows(p + qsizetype(qstrlen(word))))
                return true;
        }
        for (const auto &[first, second] : paired) {
            if (char32_t(first[0]) != folded || !t.matchesFolded(p, n, first))
                continue;
            const qsizetype q = p + qsizetype(qstrlen(first));
            if (q < n && (t.at(q) == '_' || t.at(q) == '-') && t.matchesFolded(q + 1, n, second) &&
                valueFollows(q + 1 + qsizetype(qstrlen(second))))
                return true;
            if (t.matchesFolded(q, n, second) && valueFollows(q + qsizetype(qstrlen(second))))
                return true;
        }
        return false;
    }

    bool valueFollows(qsizetype j) const {
        if (!wordEndsAt(t, j))
            return false;
        const qsizetype x = t.skipSpaces(j, n);
        if (x >= n || (t.at(x) != ':' && t.at(x) != '='))
            return false;
        qsizetype y = t.skipSpaces(x + 1, n);
        if (y < n && (t.at(y) == '"' || t.at(y) == '\''))
            ++y;
        int count = 0;
        for (; y < n && count < 6; ++y, ++count) {
            const char32_t c = t.at(y);
            if (c == '"' || c == '\'' || t.isSpace(y))
                break;
        }
        return count >= 6;
    }

    // (?i)\bbearer\s+[A-Za-z0-9._~+/=-]{20,}
    bool bearerTokenAt(qsizetype p) const {
        if (!t.matchesFolded(p, n, "bearer"))
            return false;
        const qsizetype q = p + 6;
        if (q >= n || !t.isSpace(q))
            return false;
        qsizetype y = t.skipSpaces(q, n);
        int count = 0;
        // Case-insensitively, a letter of the class is any character that folds to an ASCII letter.
        for (; y < n && count < 20 && isTokenCharacter(CodePointText::folded(t.at(y))); ++y)
            ++count;
        return count >= 20;
    }

    // -----BEGIN [A-Z ]*PRIVATE KEY-----
    bool privateKeyBlockAt(qsizetype p) const {
        if (!t.matches(p, n, "-----BEGIN "))
            return false;
        qsizetype e = p + 11;
        while (e < n && ((t.at(e) >= 'A' && t.at(e) <= 'Z') || t.at(e) == ' '))
            ++e;
        // "PRIVATE KEY" is made of the run's own characters, so it must close the run.
        return e - (p + 11) >= 11 && t.matches(e - 11, n, "PRIVATE KEY") && t.matches(e, n, "-----");
    }

    // \beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b. Tokens inside one run share
    // their later runs: each run is read once.
    bool webTokenAt(qsizetype p) {
        if (!t.matches(p, n, "eyJ"))
            return false;
        const qsizetype end1 = m_jwtRuns1.endOf(t, p + 3, isBase64UrlCharacter);
        if (end1 - (p + 3) < 10 || end1 >= n || t.at(end1) != '.')
            return false;
        const qsizetype start2 = end1 + 1;
        const qsizetype end2 = m_jwtRuns2.endOf(t, start2, isBase64UrlCharacter);
        if (end2 - start2 < 10 || end2 >= n || t.at(end2) != '.')
            return false;
        const qsizetype start3 = end2 + 1;
        const qsizetype end3 = m_jwtRuns3.endOf(t, start3, isBase64UrlCharacter);
        return end3 - start3 >= 10 && m_jwtBoundary.find(t, start3 + 10, end3) >= 0;
    }

    // \bAKIA[A-Z0-9]{16}\b
    bool accessKeyIdentifierAt(qsizetype p) const {
        if (p + 20 > n || !t.matches(p, n, "AKIA"))
            return false;
        qsizetype i = p + 4;
        while (i < p + 20 && t.isAsciiUpperOrDigit(i))
            ++i;
        return i == p + 20 && wordEndsAt(t, i);
    }

    // \bgh[pousr]_[A-Za-z0-9_]{30,}\b
    bool codeHostingTokenAt(qsizetype p) const {
        if (p + 4 > n || !t.matches(p, n, "gh"))
            return false;
        const char32_t kind = t.at(p + 2);
        if (!(kind == 'p' || kind == 'o' || kind == 'u' || kind == 's' || kind == 'r') || t.at(p + 3) != '_')
            return false;
        qsizetype e = p + 4;
        while (e < n && (isAsciiAlphanumeric(t.at(e)) || t.at(e) == '_'))
            ++e;
        // Inside the run every position lies between two word characters: only its end can be \b.
        return e - (p + 4) >= 30 && wordEndsAt(t, e);
    }

    // \b(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{20,}\b
    bool paymentKeyAt(qsizetype p) const {
        if (!(t.matches(p, n, "sk_") || t.matches(p, n, "pk_") || t.matches(p, n, "rk_")))
            return false;
        if (!(t.matches(p + 3, n, "live_") || t.matches(p + 3, n, "test_")))
            return false;
        qsizetype e = p + 8;
        while (e < n && isAsciiAlphanumeric(t.at(e)))
            ++e;
        return e - (p + 8) >= 20 && wordEndsAt(t, e);
    }

    // \bsk-[A-Za-z0-9_-]{20,}\b
    bool aiServiceKeyAt(qsizetype p) {
        if (!t.matches(p, n, "sk-"))
            return false;
        const qsizetype start = p + 3;
        const qsizetype end = m_keyRuns.endOf(t, start, isBase64UrlCharacter);
        return end - start >= 20 && m_keyBoundary.find(t, start + 20, end) >= 0;
    }

    const CodePointText &t;
    const qsizetype n;
    RunEnds m_jwtRuns1;
    RunEnds m_jwtRuns2;
    RunEnds m_jwtRuns3;
    LastBoundary m_jwtBoundary;
    RunEnds m_keyRuns;
    LastBoundary m_keyBoundary;
};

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

bool isLetterOrNumber(char32_t c) {
    return c < 0x80 ? isAsciiAlphanumeric(c) : QChar::isLetterOrNumber(c);
}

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

// Characters as the user sees them (grapheme clusters).
qsizetype characterCount(const QString &word) {
    bool simple = true;
    for (const QChar c : word) {
        if (c.unicode() >= 0x300) {
            simple = false;
            break;
        }
    }
    if (simple)
        return word.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool hasURLScheme(const CodePointText &t, qsizetype begin, qsizetype end) {
    // A letter, then letters, digits, "+", "-" or ".", then a colon.
    if (begin >= end || !t.isAsciiLetter(begin))
        return false;
    for (qsizetype i = begin + 1; i < end; ++i) {
        const char32_t c = t.at(i);
        if (c == ':')
            return true;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.'))
            return false;
    }
    return false;
}

bool isUUID(const CodePointText &t, qsizetype begin, qsizetype end) {
    // ^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$
    if (end - begin != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char32_t c = t.at(begin + i);
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

const QStringList &SensitiveContentDetector::weakPasswords() {
    static const QStringList list{
        QStringLiteral("12345678"),    QStringLiteral("123456789"), QStringLiteral("1234567890"),
        QStringLiteral("11111111"),    QStringLiteral("00000000"),  QStringLiteral("password1"),
        QStringLiteral("password123"), QStringLiteral("qwerty123"), QStringLiteral("qwertyuiop"),
        QStringLiteral("1q2w3e4r"),
    };
    return list;
}

qsizetype SensitiveContentDetector::maximumWeakPasswordLength() {
    static const qsizetype length = [] {
        qsizetype longest = 0;
        for (const QString &weak : weakPasswords())
            longest = std::max(longest, weak.size());
        return longest;
    }();
    return length;
}

std::optional<QString> SensitiveContentDetector::sensitiveContentReason(const QString &text) {
    // A view: trimming a large copy would copy it.
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const CodePointText t(trimmed);
    if (cardNumberIn(t))
        return QStringLiteral("credit card number");
    if (ibanIn(t))
        return QStringLiteral("IBAN");
    if (secretIn(t))
        return QStringLiteral("password, token, or secret");
    return std::nullopt;
}

bool SensitiveContentDetector::finds(Check check, const CodePointText &trimmedText) {
    switch (check) {
    case Check::CardNumber:
        return cardNumberIn(trimmedText);
    case Check::IBAN:
        return ibanIn(trimmedText);
    case Check::Secret:
        return secretIn(trimmedText);
    }
    return false;
}

QString SensitiveContentDetector::reason(Check check) {
    switch (check) {
    case Check::CardNumber:
        return QStringLiteral("credit card number");
    case Check::IBAN:
        return QStringLiteral("IBAN");
    case Check::Secret:
        return QStringLiteral("password, token, or secret");
    }
    return {};
}

bool SensitiveContentDetector::containsCardNumber(const QString &text) {
    return cardNumberIn(CodePointText(text));
}

bool SensitiveContentDetector::containsSecret(const QString &text) {
    return secretIn(CodePointText(text));
}

bool SensitiveContentDetector::cardNumberIn(const CodePointText &t) {
    // The matches of (?:\d[ -]?){13,19}, each tried with the Luhn check on its digits.
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        if (!t.isDigit(i)) {
            ++i;
            continue;
        }
        char32_t digits[19];
        qsizetype pos = i;
        int repetitions = 0;
        while (repetitions < 19 && pos < n && t.isDigit(pos)) {
            digits[repetitions++] = t.at(pos);
            ++pos;
            if (pos < n && isCardSeparator(t.at(pos)))
                ++pos;
        }
        // A shorter run cannot match from any later start inside it either.
        if (repetitions >= 13 && luhn(digits, repetitions))
            return true;
        i = pos;
    }
    return false;
}

bool SensitiveContentDetector::passesLuhnCheck(const QString &digits) {
    const CodePointText t(digits);
    std::vector<char32_t> codePoints(size_t(t.size()));
    for (qsizetype i = 0; i < t.size(); ++i)
        codePoints[size_t(i)] = t.at(i);
    return luhn(codePoints.data(), int(codePoints.size()));
}

bool SensitiveContentDetector::luhn(const char32_t *digits, int count) {
    if (count == 0)
        return false;
    int sum = 0;
    bool doubled = false;
    for (int i = count - 1; i >= 0; --i) {
        const char32_t c = digits[i];
        int value = (c >= '0' && c <= '9') ? int(c - '0') : (c < 0x80 ? -1 : QChar::digitValue(c));
        if (value < 0)
            return false;
        if (doubled) {
            value *= 2;
            if (value > 9)
                value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum > 0 && sum % 10 == 0;
}

bool SensitiveContentDetector::containsIBAN(const QString &text) {
    return ibanIn(CodePointText(text));
}

bool SensitiveContentDetector::ibanIn(const CodePointText &text) {
    if (text.isAscii())
        return ibanInUpperCased(AsciiUpperCased(text));
    // Full case mapping can change the length (ß becomes SS): only such a text is upper-cased whole.
    return ibanInUpperCased(text.upperCased());
}

template <typename Upper> bool SensitiveContentDetector::ibanInUpperCased(const Upper &upper) {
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
            const std::optional<int> length = ibanLength(compact.at(i), compact.at(i + 1));
            if (length && e - i >= *length && validIBANCodePoints(compact.from(i), *length))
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
            if (validIBANCandidate(t, i, matchEnd))
                return true;
            i = matchEnd;
        }
    }
    return false;
}

bool SensitiveContentDetector::isValidIBAN(const QString &candidate) {
    const CodePointText t(candidate.toUpper());
    return validIBANRange(t, 0, t.size());
}

std::optional<int> SensitiveContentDetector::ibanLength(char32_t first, char32_t second) {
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

template <typename Upper>
bool SensitiveContentDetector::validIBANCandidate(const Upper &t, qsizetype begin, qsizetype end) {
    // A random run of letters and digits passes the check digits about once in 97; holding the
    // candidate to its country's exact length keeps ordinary sentences ("PR 52 before ...") out.
    const std::optional<int> length = ibanLength(t.at(begin), t.at(begin + 1));
    if (!length)
        return false;
    char32_t kept[34];
    int count = 0;
    for (qsizetype i = begin; i < end && count < *length; ++i) {
        const char32_t c = t.at(i);
        if (c < 0x80 ? isAsciiAlphanumeric(c) : QChar::isLetterOrNumber(c))
            kept[count++] = c;
    }
    return count == *length && validIBANCodePoints(kept, count);
}

bool SensitiveContentDetector::validIBANRange(const CodePointText &t, qsizetype begin, qsizetype end) {
    // Letters and numbers only, upper case already; at most 34 of them.
    char32_t kept[34];
    int count = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = t.at(i);
        if (!(c < 0x80 ? isAsciiAlphanumeric(c) : QChar::isLetterOrNumber(c)))
            continue;
        if (count == 34)
            return false;
        kept[count++] = c;
    }
    return validIBANCodePoints(kept, count);
}

bool SensitiveContentDetector::validIBANCodePoints(const char32_t *kept, int count) {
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

bool SensitiveContentDetector::secretIn(const CodePointText &t) {
    if (SecretScanner(t).find())
        return true;
    // Every piece between white-space characters (the empty ones cannot be secrets).
    const qsizetype n = t.size();
    for (qsizetype start = 0;;) {
        const qsizetype end = t.skipNonSpaces(start, n);
        if (end - start >= 8 && isSecretLikeRange(t, start, end))
            return true;
        if (end >= n)
            return false;
        start = end + 1;
    }
}

bool SensitiveContentDetector::isPathLike(const QString &word) {
    return word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('\\')) ||
           word.startsWith(QLatin1Char('~')) || word.startsWith(QLatin1Char('.'));
}

bool SensitiveContentDetector::isWeakPassword(const CodePointText &t, qsizetype begin, qsizetype end) {
    for (const QString &weak : weakPasswords()) {
        if (weak.size() != end - begin)
            continue;
        qsizetype i = 0;
        while (i < weak.size() && QChar::toLower(t.at(begin + i)) == weak[i].unicode())
            ++i;
        if (i == weak.size())
            return true;
    }
    return false;
}

bool SensitiveContentDetector::isSecretLikeWord(const QString &word) {
    const CodePointText t(word);
    return isSecretLikeRange(t, 0, t.size());
}

bool SensitiveContentDetector::isSecretLikeRange(const CodePointText &t, qsizetype begin, qsizetype end) {
    while (begin < end && isPunctuationOrSymbol(t.at(begin)))
        ++begin;
    while (end > begin && isPunctuationOrSymbol(t.at(end - 1)))
        --end;
    if (end - begin < 8)
        return false; // never more characters than code points

    bool simple = true; // no code point that could join a grapheme cluster
    bool at = false;
    bool slash = false;
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    bool tokenOnly = true;
    bool asciiDigit = false;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = t.at(i);
        const bool isLower = c >= 'a' && c <= 'z';
        const bool isUpper = c >= 'A' && c <= 'Z';
        const bool isAsciiDigit = c >= '0' && c <= '9';
        simple = simple && c < 0x300;
        at = at || c == '@';
        slash = slash || c == '/' || c == '\\';
        lower = lower || isLower;
        upper = upper || isUpper;
        digit = digit || t.isDigit(i);
        other = other || !(isLower || isUpper || isAsciiDigit);
        tokenOnly = tokenOnly && isTokenCharacter(c);
        asciiDigit = asciiDigit || isAsciiDigit;
    }
    const qsizetype length = simple ? end - begin : characterCount(t.text(begin, end));
    if (length < 8 || length > 256)
        return false;
    if (at || slash || t.at(begin) == '~' || t.at(begin) == '.')
        return false; // an e-mail address or a path
    if (hasURLScheme(t, begin, end) || isUUID(t, begin, end))
        return false;
    if (end - begin <= maximumWeakPasswordLength() && isWeakPassword(t, begin, end))
        return true;
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    if (length >= 10 && classes >= 3 && digit && other)
        return true;
    return tokenOnly && end - begin >= 20 && asciiDigit && (lower || upper);
}
