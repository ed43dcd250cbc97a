/*
 * Looks through a text for card numbers, IBANs and credentials, and names the first kind found.
 * The text is trimmed, then tried as a card number, an IBAN and a secret in that order; the first
 * hit decides the reason and ends the search. Card numbers and IBANs count only when their
 * checksum holds as well as their shape. Secrets are sought first by known patterns over the whole
 * text, then word by word by length and mix of characters. The scanners are hand-written forms of
 * the regular expressions quoted beside them, so expression and loop have to change together.
 * Nothing found is kept between calls: the helpers that remember a run are locals of one scan.
 */
#include "capture/SensitiveContentDetector.h"

#include "capture/CodePointText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <initializer_list>

namespace {

// Just the ASCII space and hyphen: a tab, line break or no-break space between digits ends a card
// number.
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

// Decides what isSecretLikeWord() strips from both ends of a word. The categories together cover
// all ASCII punctuation, including signs Unicode files as symbols, such as "$", "+", "~" and "^".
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

// Equals \b only when the character before i is a word character, as it is for the callers here,
// whose matches end in a letter, digit or underscore. Where a match may end in "-", LastBoundary
// is used instead.
bool wordEndsAt(const CodePointText &t, qsizetype i) {
    return i >= t.size() || !t.isWord(i);
}

// The end of the maximal run of characters of a class that starts at or contains p; remembers the
// last run so that queries inside one run read it once.
class RunEnds {
public:
    // One object serves one text and one character class, since neither is part of what is
    // remembered. An empty run returns p itself and leaves an empty range, which no later query
    // can hit.
    template <typename Member> qsizetype endOf(const CodePointText &t, qsizetype p, Member member) {
        // A start inside the remembered run has the same end, so a run with many possible starts
        // is still read once.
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
    // Does the work of a regex giving characters back to reach a final \b. With a run
    // "abcdefghijkl--" at 0 to 14 followed by a space, and from = 10, positions 14 and 13 have no
    // word character on either side, so 12, after the "l", is the answer.
    qsizetype find(const CodePointText &t, qsizetype from, qsizetype runEnd) {
        // The remembered answer is the largest boundary in [m_from, runEnd], so it is also the
        // largest for any later start it still reaches; if it lies before that start, there is
        // none. A smaller start has to be searched anew.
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
    // No run ends at -1, so the first query always searches.
    qsizetype m_runEnd = -1;
    qsizetype m_from = 0;
    qsizetype m_found = -1;
};

// Labelled assignment: \b(password|passwd|...|private[_-]?key)\b\s*[:=]\s*["']?[^"'\s]{6,},
// case-insensitive.
bool labelledAssignment(const CodePointText &t) {
    // Matched without regard to case and written here in lower case. The labels in the second
    // table may be joined directly or by one "_" or "-": apikey, api_key and api-key are all
    // found.
    static const char *const single[] = {"password", "passwd", "pwd", "passphrase", "sifre", "secret"};
    static const std::pair<const char *, const char *> paired[] = {
        {"api", "key"},    {"client", "secret"}, {"access", "token"},
        {"auth", "token"}, {"refresh", "token"}, {"private", "key"},
    };
    const qsizetype n = t.size();
    // j is the position just after the label. For pwd = "abc123" j is 3, the "=" is found at 4,
    // the opening quote at 6 is stepped over, and the six characters from 7 on are enough; no
    // closing quote is needed.
    auto valueFollows = [&](qsizetype j) {
        // Keeps a longer word from passing for the label, as in "passwords: ...".
        if (!wordEndsAt(t, j))
            return false;
        const qsizetype x = t.skipSpaces(j, n);
        if (x >= n || (t.at(x) != ':' && t.at(x) != '='))
            return false;
        qsizetype y = t.skipSpaces(x + 1, n);
        if (y < n && (t.at(y) == '"' || t.at(y) == '\''))
            ++y;
        int count = 0;
        // Counting stops at six because the pattern sets no upper limit and asks nothing of what
        // follows; a longer value need not be read.
        for (; y < n && count < 6; ++y, ++count) {
            const char32_t c = t.at(y);
            if (c == '"' || c == '\'' || t.isSpace(y))
                break;
        }
        return count >= 6;
    };
    for (qsizetype p = 0; p < n; ++p) {
        if (!wordStartsAt(t, p))
            continue;
        for (const char *word : single) {
            if (t.matchesFolded(p, n, word) && valueFollows(p + qsizetype(qstrlen(word))))
                return true;
        }
        for (const auto &[first, second] : paired) {
            if (!t.matchesFolded(p, n, first))
                continue;
            qsizetype q = p + qsizetype(qstrlen(first));
            if (q < n && (t.at(q) == '_' || t.at(q) == '-') && t.matchesFolded(q + 1, n, second) &&
                valueFollows(q + 1 + qsizetype(qstrlen(second))))
                return true;
            // The form without a separator. Here q is already the first character of the second
            // half, while the test above has to step over the separator first.
            if (t.matchesFolded(q, n, second) && valueFollows(q + qsizetype(qstrlen(second))))
                return true;
        }
    }
    return false;
}

// (?i)\bbearer\s+[A-Za-z0-9._~+/=-]{20,}
bool bearerToken(const CodePointText &t) {
    const qsizetype n = t.size();
    for (qsizetype p = 0; p < n; ++p) {
        if (!wordStartsAt(t, p) || !t.matchesFolded(p, n, "bearer"))
            continue;
        const qsizetype q = p + 6;
        // At least one white-space character is required, so "bearer" run together with other
        // characters is not a match.
        if (q >= n || !t.isSpace(q))
            continue;
        qsizetype y = t.skipSpaces(q, n);
        int count = 0;
        // Case-insensitively, a letter of the class is any character that folds to an ASCII letter.
        for (; y < n && count < 20 && isTokenCharacter(CodePointText::folded(t.at(y))); ++y)
            ++count;
        // No word boundary is asked for at the end, so the twentieth character settles the match.
        if (count >= 20)
            return true;
    }
    return false;
}

// -----BEGIN [A-Z ]*PRIVATE KEY-----
bool privateKeyBlock(const CodePointText &t) {
    const qsizetype n = t.size();
    for (qsizetype p = 0; p < n; ++p) {
        if (t.at(p) != '-' || !t.matches(p, n, "-----BEGIN "))
            continue;
        // "-----BEGIN " is 11 characters long, and so is "PRIVATE KEY", which is why 11 appears in
        // both roles here.
        qsizetype e = p + 11;
        while (e < n && ((t.at(e) >= 'A' && t.at(e) <= 'Z') || t.at(e) == ' '))
            ++e;
        // "PRIVATE KEY" is made of the run's own characters, so it must close the run.
        if (e - (p + 11) >= 11 && t.matches(e - 11, n, "PRIVATE KEY") && t.matches(e, n, "-----"))
            return true;
        // With the loop's own increment the scan goes on at e. The run holds only capitals and
        // spaces, so no "-----BEGIN " can start inside it, and the text is not read over again for
        // each header.
        p = e - 1;
    }
    return false;
}

// \beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b
bool webToken(const CodePointText &t) {
    const qsizetype n = t.size();
    // Tokens inside one run share their later runs: each run is read once.
    RunEnds runs1;
    // Each of the three parts needs its own memory: one shared object would be overwritten by the
    // next part and the runs read again for each start.
    RunEnds runs2;
    RunEnds runs3;
    LastBoundary boundary;
    for (qsizetype p = 0; p + 3 <= n; ++p) {
        if (!wordStartsAt(t, p) || !t.matches(p, n, "eyJ"))
            continue;
        const qsizetype end1 = runs1.endOf(t, p + 3, isBase64UrlCharacter);
        // The dot is outside the class, so it can only stand where the run ends; a shorter first
        // part never needs trying.
        if (end1 - (p + 3) < 10 || end1 >= n || t.at(end1) != '.')
            continue;
        const qsizetype start2 = end1 + 1;
        const qsizetype end2 = runs2.endOf(t, start2, isBase64UrlCharacter);
        if (end2 - start2 < 10 || end2 >= n || t.at(end2) != '.')
            continue;
        const qsizetype start3 = end2 + 1;
        const qsizetype end3 = runs3.endOf(t, start3, isBase64UrlCharacter);
        // The last part may end in "-", which is not a word character, so the end of the run need
        // not be a boundary. Any boundary that leaves at least ten characters will do.
        if (end3 - start3 >= 10 && boundary.find(t, start3 + 10, end3) >= 0)
            return true;
    }
    return false;
}

// \bAKIA[A-Z0-9]{16}\b
bool accessKeyIdentifier(const CodePointText &t) {
    const qsizetype n = t.size();
    for (qsizetype p = 0; p + 20 <= n; ++p) {
        if (!wordStartsAt(t, p) || !t.matches(p, n, "AKIA"))
            continue;
        qsizetype i = p + 4;
        while (i < p + 20 && t.isAsciiUpperOrDigit(i))
            ++i;
        // Exactly 16 characters must follow the prefix: a seventeenth letter or digit makes
        // wordEndsAt() fail.
        if (i == p + 20 && wordEndsAt(t, i))
            return true;
    }
    return false;
}

// \bgh[pousr]_[A-Za-z0-9_]{30,}\b
bool codeHostingToken(const CodePointText &t) {
    const qsizetype n = t.size();
    // Four characters must remain so that p + 2 and p + 3 can be read below.
    for (qsizetype p = 0; p + 4 <= n; ++p) {
        if (!wordStartsAt(t, p) || !t.matches(p, n, "gh"))
            continue;
        const char32_t kind = t.at(p + 2);
        if (!(kind == 'p' || kind == 'o' || kind == 'u' || kind == 's' || kind == 'r') || t.at(p + 3) != '_')
            continue;
        qsizetype e = p + 4;
        while (e < n && (isAsciiAlphanumeric(t.at(e)) || t.at(e) == '_'))
            ++e;
        // Inside the run every position lies between two word characters: only its end can be \b.
        if (e - (p + 4) >= 30 && wordEndsAt(t, e))
            return true;
    }
    return false;
}

// \b(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{20,}\b
bool paymentKey(const CodePointText &t) {
    const qsizetype n = t.size();
    for (qsizetype p = 0; p + 8 <= n; ++p) {
        if (!wordStartsAt(t, p))
            continue;
        if (!(t.matches(p, n, "sk_") || t.matches(p, n, "pk_") || t.matches(p, n, "rk_")))
            continue;
        if (!(t.matches(p + 3, n, "live_") || t.matches(p + 3, n, "test_")))
            continue;
        // Prefix and mode take 3 + 5 = 8 characters. The run after them holds letters and digits
        // only, so its end is the one place where \b can hold.
        qsizetype e = p + 8;
        while (e < n && isAsciiAlphanumeric(t.at(e)))
            ++e;
        if (e - (p + 8) >= 20 && wordEndsAt(t, e))
            return true;
    }
    return false;
}

// \bsk-[A-Za-z0-9_-]{20,}\b
bool aiServiceKey(const CodePointText &t) {
    const qsizetype n = t.size();
    RunEnds runs;
    LastBoundary boundary;
    for (qsizetype p = 0; p + 3 <= n; ++p) {
        if (!wordStartsAt(t, p) || !t.matches(p, n, "sk-"))
            continue;
        const qsizetype start = p + 3;
        // "-" belongs to the class but not to words, so in "sk-sk-sk-..." several starts share one
        // run; the two helpers keep that from being read once per start.
        const qsizetype end = runs.endOf(t, start, isBase64UrlCharacter);
        if (end - start >= 20 && boundary.find(t, start + 20, end) >= 0)
            return true;
    }
    return false;
}

// Characters as the user sees them (grapheme clusters).
qsizetype characterCount(const QString &word) {
    bool simple = true;
    for (const QChar c : word) {
        // Combining marks begin at U+0300 and surrogates lie above it, so below that each code
        // unit counts as one character and the slower finder is not needed. An "e" followed by
        // U+0301 takes the finder and counts as one.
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

bool hasURLScheme(const QString &word) {
    // A letter, then letters, digits, "+", "-" or ".", then a colon.
    if (word.isEmpty() || !(word[0].unicode() < 0x80 && word[0].isLetter()))
        return false;
    for (qsizetype i = 1; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (c == ':')
            return true;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.'))
            return false;
    }
    return false;
}

// Identifiers have to be recognised because they would otherwise look like secrets: 36 token
// characters, usually with both letters and digits, meet the last rule of isSecretLikeWord().
bool isUUID(const QString &word) {
    // ^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$
    if (word.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = word[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

// Entries must be in lower case, because words are lower-cased before the comparison, and at least
// 8 characters long, because shorter words are turned away before the list is consulted.
const QStringList &SensitiveContentDetector::weakPasswords() {
    static const QStringList list{
        QStringLiteral("12345678"),    QStringLiteral("123456789"), QStringLiteral("1234567890"),
        QStringLiteral("11111111"),    QStringLiteral("00000000"),  QStringLiteral("password1"),
        QStringLiteral("password123"), QStringLiteral("qwerty123"), QStringLiteral("qwertyuiop"),
        QStringLiteral("1q2w3e4r"),
    };
    return list;
}

// Gives nothing for a text that is empty or only white space, and otherwise when none of the three
// checks matches.
std::optional<QString> SensitiveContentDetector::sensitiveContentReason(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (containsCardNumber(trimmed))
        return QStringLiteral("credit card number");
    if (containsIBAN(trimmed))
        return QStringLiteral("IBAN");
    if (containsSecret(trimmed))
        return QStringLiteral("password, token, or secret");
    return std::nullopt;
}

// For "4111 1111 1111 1111" the loop takes 16 repetitions, gathers the digits without their spaces
// and hands them to passesLuhnCheck().
bool SensitiveContentDetector::containsCardNumber(const QString &text) {
    // The matches of (?:\d[ -]?){13,19}, each tried with the Luhn check on its digits.
    const CodePointText t(text);
    const qsizetype n = t.size();
    QString digits;
    qsizetype i = 0;
    while (i < n) {
        if (!t.isDigit(i)) {
            ++i;
            continue;
        }
        digits.clear();
        qsizetype pos = i;
        int repetitions = 0;
        // At most 19 digits are taken, with at most one separator after each; two spaces in a row
        // end the run.
        while (repetitions < 19 && pos < n && t.isDigit(pos)) {
            digits += t.text(pos, pos + 1);
            ++pos;
            ++repetitions;
            if (pos < n && isCardSeparator(t.at(pos)))
                ++pos;
        }
        // A shorter run cannot match from any later start inside it either.
        if (repetitions >= 13 && passesLuhnCheck(digits))
            return true;
        // The next search starts after everything just read, also when the checksum failed. Only
        // the longest run from a start is checked, not its shorter parts.
        i = pos;
    }
    return false;
}

// Every second digit from the right, starting with the last but one, is doubled, and 9 is taken
// off a result above 9, which equals adding its two digits (7 gives 14, then 5). For
// 4111111111111111 the doubled digits give 22 and the others 8: 30, which passes.
bool SensitiveContentDetector::passesLuhnCheck(const QString &digits) {
    const CodePointText t(digits);
    if (t.size() == 0)
        return false;
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        int value = QChar::digitValue(t.at(i));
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
    // A sum of zero is refused, or a row of zeros would pass as a card number.
    return sum > 0 && sum % 10 == 0;
}

// Searches twice because each way finds what the other misses. Dropping all separators joins an
// IBAN grouped in any manner, but also glues neighbouring words to it; the second pass keeps the
// separators, so an IBAN followed by ", thanks" ends at the comma.
bool SensitiveContentDetector::containsIBAN(const QString &text) {
    const QString upper = text.toUpper();
    QString compact;
    compact.reserve(upper.size());
    {
        const CodePointText u(upper);
        for (qsizetype i = 0; i < u.size(); ++i) {
            if (QChar::isLetterOrNumber(u.at(i)))
                compact += u.text(i, i + 1);
        }
    }

    // [A-Z]{2}\d{2}[A-Z0-9]{11,30} in the compact text.
    {
        const CodePointText t(compact);
        const qsizetype n = t.size();
        qsizetype i = 0;
        // 15 is the shortest match, 2 letters, 2 digits and 11 more, and also keeps the reads up
        // to i + 3 inside the text.
        while (i + 15 <= n) {
            const bool head = t.at(i) >= 'A' && t.at(i) <= 'Z' && t.at(i + 1) >= 'A' && t.at(i + 1) <= 'Z' &&
                              t.isDigit(i + 2) && t.isDigit(i + 3);
            if (!head) {
                ++i;
                continue;
            }
            qsizetype e = i + 4;
            while (e < n && e - (i + 4) < 30 && t.isAsciiUpperOrDigit(e))
                ++e;
            if (e - (i + 4) < 11) {
                ++i;
                continue;
            }
            if (isValidIBAN(t.text(i, e)))
                return true;
            // Goes on after the whole candidate when its checksum fails, so candidates never
            // overlap.
            i = e;
        }
    }

    // \b[A-Z]{2}\d{2}(?:[ -]?[A-Z0-9]){11,30}\b in the upper-cased text, separators kept.
    {
        const CodePointText t(upper);
        const qsizetype n = t.size();
        qsizetype i = 0;
        while (i + 15 <= n) {
            const bool head = t.isWordBoundary(i, 0, n) && t.at(i) >= 'A' && t.at(i) <= 'Z' &&
                              t.at(i + 1) >= 'A' && t.at(i + 1) <= 'Z' && t.isDigit(i + 2) &&
                              t.isDigit(i + 3);
            if (!head) {
                ++i;
                continue;
            }
            // ends[k] is the position after k repetitions. Counting starts at 1, so 30 repetitions
            // need 31 places and the first stays unused.
            qsizetype ends[31];
            int repetitions = 0;
            qsizetype pos = i + 4;
            while (repetitions < 30) {
                // A separator is taken only together with the character after it, so a candidate
                // never ends in a space or hyphen.
                if (pos + 1 < n && (t.at(pos) == ' ' || t.at(pos) == '-') && t.isAsciiUpperOrDigit(pos + 1))
                    pos += 2;
                else if (pos < n && t.isAsciiUpperOrDigit(pos))
                    pos += 1;
                else
                    break;
                ends[++repetitions] = pos;
            }
            qsizetype matchEnd = -1;
            // From the longest match down, as a greedy expression would give back. Since spaces
            // are allowed, the limit of 30 can fall in the middle of a following word; the match
            // then falls back to an earlier word end, but never below 11 repetitions.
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
            if (isValidIBAN(t.text(i, matchEnd)))
                return true;
            i = matchEnd;
        }
    }
    return false;
}

// Accepts a candidate with or without separators, in either case, as they are dropped and the
// letters upper-cased here.
bool SensitiveContentDetector::isValidIBAN(const QString &candidate) {
    const CodePointText t(candidate.toUpper());
    std::vector<char32_t> kept;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (QChar::isLetterOrNumber(t.at(i)))
            kept.push_back(t.at(i));
    }
    // Must come before the rotation, which needs at least four characters.
    if (kept.size() < 15 || kept.size() > 34)
        return false;
    // The check is defined with the country code and check digits moved to the end.
    std::rotate(kept.begin(), kept.begin() + 4, kept.end());
    // The number spelled out would be far too long for an int, so only its remainder is carried
    // along. A letter stands for two digits, A = 10 to Z = 35, hence the factor 100 and the 55
    // taken from its code: "DE" read first gives 13, then 1314 % 97 = 53.
    int remainder = 0;
    for (const char32_t c : kept) {
        const int digit = QChar::digitValue(c);
        if (digit >= 0)
            remainder = (remainder * 10 + digit) % 97;
        else if (c >= 'A' && c <= 'Z')
            remainder = (remainder * 100 + int(c) - 55) % 97;
        else
            return false;
    }
    return remainder == 1;
}

bool SensitiveContentDetector::containsSecret(const QString &text) {
    const CodePointText t(text);
    // These run on the whole text, because a label and its value, or "bearer" and its token, may
    // be separated by white space and would be torn apart by the split below.
    if (labelledAssignment(t) || bearerToken(t) || privateKeyBlock(t) || webToken(t) ||
        accessKeyIdentifier(t) || codeHostingToken(t) || paymentKey(t) || aiServiceKey(t))
        return true;
    // Every piece between white-space characters (the empty ones cannot be secrets).
    const qsizetype n = t.size();
    qsizetype start = 0;
    // i runs to n inclusive, so that the last word, which no white space follows, is examined too.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !t.isSpace(i))
            continue;
        // Stripping and counting in isSecretLikeWord() can only make a word shorter, so a piece
        // under 8 can be passed over here.
        if (i - start >= 8 && isSecretLikeWord(t.text(start, i)))
            return true;
        start = i + 1;
    }
    return false;
}

// Either kind of slash anywhere in the word is enough, so relative paths such as src/main2.cpp are
// recognised too.
bool SensitiveContentDetector::isPathLike(const QString &word) {
    return word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('\\')) ||
           word.startsWith(QLatin1Char('~')) || word.startsWith(QLatin1Char('.'));
}

// Judges one word without white space. Punctuation around it, such as brackets or a closing full
// stop, is stripped first, so only signs inside the word count towards its mix.
bool SensitiveContentDetector::isSecretLikeWord(const QString &word) {
    const CodePointText t(word);
    qsizetype begin = 0;
    qsizetype end = t.size();
    while (begin < end && isPunctuationOrSymbol(t.at(begin)))
        ++begin;
    while (end > begin && isPunctuationOrSymbol(t.at(end - 1)))
        --end;
    const QString w = t.text(begin, end);
    const qsizetype length = characterCount(w);
    if (length < 8 || length > 256)
        return false;
    // Mail addresses, links, paths and identifiers often mix letters, digits and signs as
    // passwords do, so they must be ruled out before the mix is judged.
    if (w.contains(QLatin1Char('@')) || hasURLScheme(w) || isPathLike(w) || isUUID(w))
        return false;
    // Has to precede the rules below, which these words do not meet: "password123" has only two
    // classes and no sign.
    if (weakPasswords().contains(w.toLower()))
        return true;

    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    bool tokenOnly = true;
    bool asciiDigit = false;
    bool asciiLetter = false;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = t.at(i);
        const bool isLower = c >= 'a' && c <= 'z';
        const bool isUpper = c >= 'A' && c <= 'Z';
        const bool isAsciiDigit = c >= '0' && c <= '9';
        lower = lower || isLower;
        upper = upper || isUpper;
        digit = digit || t.isDigit(i);
        other = other || !(isLower || isUpper || isAsciiDigit);
        tokenOnly = tokenOnly && isTokenCharacter(c);
        asciiDigit = asciiDigit || isAsciiDigit;
        asciiLetter = asciiLetter || isLower || isUpper;
    }
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    // "summer#2024" passes with 11 characters and three classes. "Summer2024" also has three, but
    // no character beyond ASCII letters and digits, so it is not taken.
    if (length >= 10 && classes >= 3 && digit && other)
        return true;
    // Catches long keys without much variety, such as 20 or more lower-case hex digits. Requiring
    // both a letter and a digit leaves out long plain words and long numbers.
    return tokenOnly && end - begin >= 20 && asciiDigit && asciiLetter;
}
