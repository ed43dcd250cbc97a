/*
 * Decides whether a text holds something that looks like a secret. SecretScanner first walks the
 * whole text for known formats; only when it finds none is the text cut at white space and each
 * piece judged by its length, its mix of characters and a short list of common passwords.
 * Positions count code points, and a range includes its begin but not its end. The scanner's
 * caches belong to one text, so each text needs a scanner of its own.
 */
#include "model/SecretDetector.h"

#include "model/CodePointText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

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

// Decides what is trimmed from both ends of a piece: quotes, brackets and commas, but also "_",
// "$" and "+".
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

// Asked only right after a word character, where the end of the text or a non-word character makes
// a word boundary.
bool wordEndsAt(const CodePointText &t, qsizetype i) {
    return i >= t.size() || !t.isWord(i);
}

// The end of the maximal run of characters of a class that starts at or contains p; remembers the
// last run so that queries inside one run read it once.
class RunEnds {
public:
    template <typename Member> qsizetype endOf(const CodePointText &t, qsizetype p, Member member) {
        // With 10 to 40 remembered, a query at 25 answers 40 without reading, while one at 5 or 40
        // scans anew. An empty run has equal start and end and so never matches. The answer holds
        // only for the same text and the same class, neither of which is checked.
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
        // The remembered result also serves later starts, because it is the largest boundary of
        // the run. If a search from 30 to 60 found 52, a start at 45 gets 52 and a start at 55
        // gets -1. An earlier start has to search again.
        if (runEnd == m_runEnd && from >= m_from)
            return m_found >= from ? m_found : -1;
        qsizetype found = -1;
        // Goes downwards so that the first hit is the largest. The run's end is tried too, but it
        // need not be a boundary: when a run ends in "-" before a space, the boundary lies in
        // front of the dashes.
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
            // Tested before the word-start check, which a "-" would not pass.
            if (c == '-' && privateKeyBlockAt(p))
                return true;
            if (!wordStartsAt(t, p))
                continue;
            // Only the labels and "bearer" ignore case, so they are chosen by the folded
            // character; the other patterns are chosen by the character as written.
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
            // The separator is optional: "api_key", "api-key" and "apikey" are all accepted, the
            // last by the test after this one.
            if (q < n && (t.at(q) == '_' || t.at(q) == '-') && t.matchesFolded(q + 1, n, second) &&
                valueFollows(q + 1 + qsizetype(qstrlen(second))))
                return true;
            if (t.matchesFolded(q, n, second) && valueFollows(q + qsizetype(qstrlen(second))))
                return true;
        }
        return false;
    }

    // Takes the position just after a label and checks the rest: the word ends, ":" or "="
    // follows, then an optional quote and a value.
    bool valueFollows(qsizetype j) const {
        // Refuses a label that is only the beginning of a longer word, such as "passwords".
        if (!wordEndsAt(t, j))
            return false;
        const qsizetype x = t.skipSpaces(j, n);
        if (x >= n || (t.at(x) != ':' && t.at(x) != '='))
            return false;
        qsizetype y = t.skipSpaces(x + 1, n);
        if (y < n && (t.at(y) == '"' || t.at(y) == '\''))
            ++y;
        // Six characters settle it, so a long value is not read to its end. In password: "abc12"
        // the closing quote stops the count at five and the value is refused; "abc123" passes.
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
        // At least one white-space character must separate the word from its token.
        if (q >= n || !t.isSpace(q))
            return false;
        qsizetype y = t.skipSpaces(q, n);
        // No boundary is required after the token, so counting stops at 20 whatever follows.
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
        // The opening text is 11 characters long, and so is "PRIVATE KEY". With "RSA PRIVATE KEY"
        // the run has 15 characters and its last 11 are compared; with no prefix the run is
        // exactly those 11.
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
        // A dot is not in the class, so it ends each run. The three parts use separate caches
        // because reading the second part would otherwise overwrite the first.
        const qsizetype end1 = m_jwtRuns1.endOf(t, p + 3, isBase64UrlCharacter);
        if (end1 - (p + 3) < 10 || end1 >= n || t.at(end1) != '.')
            return false;
        const qsizetype start2 = end1 + 1;
        const qsizetype end2 = m_jwtRuns2.endOf(t, start2, isBase64UrlCharacter);
        if (end2 - start2 < 10 || end2 >= n || t.at(end2) != '.')
            return false;
        const qsizetype start3 = end2 + 1;
        const qsizetype end3 = m_jwtRuns3.endOf(t, start3, isBase64UrlCharacter);
        // A boundary anywhere from the tenth character on is enough, since dashes can end the
        // part: ten letters followed by "--" match at the boundary before the dashes.
        return end3 - start3 >= 10 && m_jwtBoundary.find(t, start3 + 10, end3) >= 0;
    }

    // \bAKIA[A-Z0-9]{16}\b
    bool accessKeyIdentifierAt(qsizetype p) const {
        // The length is checked first because the loop below reads up to p + 19 without testing
        // for the end of the text.
        if (p + 20 > n || !t.matches(p, n, "AKIA"))
            return false;
        qsizetype i = p + 4;
        while (i < p + 20 && t.isAsciiUpperOrDigit(i))
            ++i;
        // Exactly 16 characters must follow the prefix; a seventeenth letter or digit continues
        // the word and is refused.
        return i == p + 20 && wordEndsAt(t, i);
    }

    // \bgh[pousr]_[A-Za-z0-9_]{30,}\b
    bool codeHostingTokenAt(qsizetype p) const {
        // The two characters at p + 2 and p + 3 are read without another range check, so four must
        // exist.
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
        // Eight is the three characters of "sk_" plus the five of "live_" or "test_".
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
        // Dashes belong to this class, so a boundary can lie inside the run, unlike in
        // codeHostingTokenAt. The last one must leave at least 20 characters after the prefix.
        return end - start >= 20 && m_keyBoundary.find(t, start + 20, end) >= 0;
    }

    // Held by reference: the text must outlive the scanner and stay unchanged, as the caches below
    // are never cleared.
    const CodePointText &t;
    const qsizetype n;
    RunEnds m_jwtRuns1;
    RunEnds m_jwtRuns2;
    RunEnds m_jwtRuns3;
    LastBoundary m_jwtBoundary;
    RunEnds m_keyRuns;
    LastBoundary m_keyBoundary;
};

// Characters as the user sees them (grapheme clusters).
qsizetype characterCount(const QString &word) {
    // Combining marks begin at U+0300, so a word entirely below it has one character per unit and
    // needs no boundary search. An "e" followed by U+0301 is two units but one character.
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
    // The finder starts at position 0, so each boundary it reports closes one cluster, the last
    // being the end of the word.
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
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23; 32 digits and
        // four dashes make the 36 characters.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

const QStringList &SecretDetector::weakPasswords() {
    static const QStringList list{
        QStringLiteral("12345678"),    QStringLiteral("123456789"), QStringLiteral("1234567890"),
        QStringLiteral("11111111"),    QStringLiteral("00000000"),  QStringLiteral("password1"),
        QStringLiteral("password123"), QStringLiteral("qwerty123"), QStringLiteral("qwertyuiop"),
        QStringLiteral("1q2w3e4r"),
    };
    return list;
}

qsizetype SecretDetector::maximumWeakPasswordLength() {
    // Computed once, on the first call. It is 11 for the present list, from "password123", and
    // spares longer pieces the comparison.
    static const qsizetype length = [] {
        qsizetype longest = 0;
        for (const QString &weak : weakPasswords())
            longest = std::max(longest, weak.size());
        return longest;
    }();
    return length;
}

bool SecretDetector::findsIn(const CodePointText &t) {
    if (SecretScanner(t).find())
        return true;
    // Every piece between white-space characters (the empty ones cannot be secrets).
    const qsizetype n = t.size();
    for (qsizetype start = 0;;) {
        // Two white-space characters in a row give an empty piece, which the length test passes
        // over. After trailing white space the next start is the text's end, and that pass ends
        // the loop.
        const qsizetype end = t.skipNonSpaces(start, n);
        if (end - start >= 8 && isSecretLikeRange(t, start, end))
            return true;
        if (end >= n)
            return false;
        start = end + 1;
    }
}

bool SecretDetector::isWeakPassword(const CodePointText &t, qsizetype begin, qsizetype end) {
    for (const QString &weak : weakPasswords()) {
        if (weak.size() != end - begin)
            continue;
        qsizetype i = 0;
        // Only the text is lowered, so entries of the list must be in lower case: "Password1" then
        // matches "password1". They must also stay within one unit per character, as the lengths
        // are compared directly.
        while (i < weak.size() && QChar::toLower(t.at(begin + i)) == weak[i].unicode())
            ++i;
        if (i == weak.size())
            return true;
    }
    return false;
}

// Trims the piece, rules out addresses, paths and UUIDs, then accepts on one of three grounds: a
// listed password, a mix of character classes, or a long token. The exclusions have to come first,
// because a UUID with its digits, letters and dashes would otherwise pass the class count.
bool SecretDetector::isSecretLikeRange(const CodePointText &t, qsizetype begin, qsizetype end) {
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
        // Covers everything but ASCII letters and digits, so an accented letter counts here just
        // as a dash does.
        other = other || !(isLower || isUpper || isAsciiDigit);
        tokenOnly = tokenOnly && isTokenCharacter(c);
        asciiDigit = asciiDigit || isAsciiDigit;
    }
    // The limits of 8 and 256 apply to characters as seen, so combining marks do not lengthen a
    // piece.
    const qsizetype length = simple ? end - begin : characterCount(t.text(begin, end));
    if (length < 8 || length > 256)
        return false;
    if (at || slash || t.at(begin) == '~' || t.at(begin) == '.')
        return false; // an e-mail address or a path
    if (hasURLScheme(t, begin, end) || isUUID(t, begin, end))
        return false;
    // Accepted before the class count, which such passwords would fail: "12345678" has a single
    // class.
    if (end - begin <= maximumWeakPasswordLength() && isWeakPassword(t, begin, end))
        return true;
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    // "bluesky-42" passes with 10 characters and three classes. "BlueSky2024" also has three but
    // no character of the fourth class, so it fails here. Symbols trimmed from the ends no longer
    // count.
    if (length >= 10 && classes >= 3 && digit && other)
        return true;
    // Catches long tokens that lack a symbol: 20 mixed letters and digits pass, while 20 digits
    // alone fail for want of a letter. A single character outside the token class, such as a
    // comma, rules the piece out.
    return tokenOnly && end - begin >= 20 && asciiDigit && (lower || upper);
}
