#include "capture/ClipboardTextClassifier.h"

#include "model/CodePointText.h"

#include <algorithm>
#include <initializer_list>

namespace {

// One subject of a search: a whole text, or one of its lines.
struct Subject {
    const CodePointText &t;
    qsizetype begin;
    qsizetype end;

    bool has(qsizetype i) const { return i < end; }
    bool spaceAt(qsizetype i) const { return i < end && t.isSpace(i); }
    bool identifierStartAt(qsizetype i) const { return i < end && t.isIdentifierStart(i); }
    bool is(qsizetype i, char32_t c) const { return i < end && t.at(i) == c; }
    bool literal(qsizetype i, const char *text) const { return t.matches(i, end, text); }
    // A word ends at i: \b after a keyword whose last character is a word character.
    bool wordEndsAt(qsizetype i) const { return i >= end || !t.isWord(i); }
    // The keyword at p, followed by at least one white-space character; answers the position after
    // the white space, or -1.
    qsizetype keywordThenSpaces(qsizetype p, const char *keyword) const {
        if (!literal(p, keyword))
            return -1;
        const qsizetype q = p + qsizetype(qstrlen(keyword));
        if (!spaceAt(q))
            return -1;
        return t.skipSpaces(q, end);
    }
};

// Calls visit(p) for every p where "^\s*" (multi-line) can end in front of a non-space
// character: the subject's start or a line terminator, then only white space up to p. Stops and
// answers true when visit does.
template <typename Visit> bool forEachLineStart(const Subject &s, Visit &&visit) {
    qsizetype i = s.begin;
    while (i < s.end) {
        // A line start followed only by white space reaches i.
        if (s.t.isSpace(i)) {
            ++i;
            continue;
        }
        if (visit(i))
            return true;
        // A line terminator is white space, so nothing before the next one is reached.
        i = s.t.nextLineTerminator(i, s.end) + 1;
    }
    return false;
}

// ^\s*(import|struct|class|enum|protocol|extension|func|actor)\s+[A-Za-z_]\w*
auto pattern1At(const Subject &s) {
    return [&s](qsizetype p) {
        for (const char *k :
             {"import", "struct", "class", "enum", "protocol", "extension", "func", "actor"}) {
            const qsizetype r = s.keywordThenSpaces(p, k);
            if (r >= 0 && s.identifierStartAt(r))
                return true;
        }
        return false;
    };
}
bool pattern1(const Subject &s) {
    return forEachLineStart(s, pattern1At(s));
}

// ^\s*(let|var|const)\s+[A-Za-z_]\w*\s*(?::[^=]+)?=
auto pattern2At(const Subject &s) {
    return [&s, nextEquals = ForwardSearch()](qsizetype p) mutable {
        for (const char *k : {"let", "var", "const"}) {
            const qsizetype r = s.keywordThenSpaces(p, k);
            if (r < 0 || !s.identifierStartAt(r))
                continue;
            const qsizetype x = s.t.skipSpaces(s.t.skipWord(r + 1, s.end), s.end);
            if (s.is(x, '='))
                return true;
            if (s.is(x, ':')) {
                // ":[^=]+=": the next equals sign, with at least one other character before it.
                const qsizetype e =
                    nextEquals.find(x + 1, s.end, [&](qsizetype i) { return s.t.at(i) == '='; });
                if (e < s.end && e > x + 1)
                    return true;
            }
        }
        return false;
    };
}
bool pattern2(const Subject &s) {
    return forEachLineStart(s, pattern2At(s));
}

// ^\s*(public|private|internal|fileprivate|open)\s+(func|var|let|class|struct|enum)\b
auto pattern3At(const Subject &s) {
    return [&s](qsizetype p) {
        for (const char *k : {"public", "private", "internal", "fileprivate", "open"}) {
            const qsizetype r = s.keywordThenSpaces(p, k);
            if (r < 0)
                continue;
            for (const char *d : {"func", "var", "let", "class", "struct", "enum"}) {
                if (s.literal(r, d) && s.wordEndsAt(r + qsizetype(qstrlen(d))))
                    return true;
            }
        }
        return false;
    };
}
bool pattern3(const Subject &s) {
    return forEachLineStart(s, pattern3At(s));
}

// ^\s*(def|class)\s+[A-Za-z_]\w*.*:
auto pattern4At(const Subject &s) {
    return [&s, colonOrLineEnd = ForwardSearch()](qsizetype p) mutable {
        for (const char *k : {"def", "class"}) {
            const qsizetype r = s.keywordThenSpaces(p, k);
            if (r < 0 || !s.identifierStartAt(r))
                continue;
            // ".*:" never crosses a line terminator.
            const qsizetype c = colonOrLineEnd.find(
                r + 1, s.end, [&](qsizetype i) { return s.t.at(i) == ':' || s.t.isLineTerminator(i); });
            if (s.is(c, ':'))
                return true;
        }
        return false;
    };
}
bool pattern4(const Subject &s) {
    return forEachLineStart(s, pattern4At(s));
}

// ^\s*(from\s+\S+\s+import|import\s+\S+)
auto pattern5At(const Subject &s) {
    return [&s](qsizetype p) {
        const qsizetype a = s.keywordThenSpaces(p, "from");
        if (a >= 0 && s.has(a)) {
            const qsizetype b = s.t.skipNonSpaces(a, s.end);
            if (s.spaceAt(b) && s.literal(s.t.skipSpaces(b, s.end), "import"))
                return true;
        }
        const qsizetype r = s.keywordThenSpaces(p, "import");
        return r >= 0 && s.has(r);
    };
}
bool pattern5(const Subject &s) {
    return forEachLineStart(s, pattern5At(s));
}

// ^\s*(function\s+[A-Za-z_$]\w*\s*\(|(?:export\s+)?(?:async\s+)?function\s+)
// The second alternative accepts everything the first does.
auto pattern6At(const Subject &s) {
    return [&s](qsizetype p) {
        qsizetype x = p;
        if (const qsizetype r = s.keywordThenSpaces(x, "export"); r >= 0)
            x = r;
        if (const qsizetype r = s.keywordThenSpaces(x, "async"); r >= 0)
            x = r;
        return s.keywordThenSpaces(x, "function") >= 0;
    };
}
bool pattern6(const Subject &s) {
    return forEachLineStart(s, pattern6At(s));
}

// A ")" followed by optional white space and "{" (or "=>").
bool closesIntoBlockOrArrow(const Subject &s, qsizetype r, bool arrowToo) {
    if (!s.is(r, ')'))
        return false;
    const qsizetype x = s.t.skipSpaces(r + 1, s.end);
    return s.is(x, '{') || (arrowToo && s.is(x, '=') && s.is(x + 1, '>'));
}

// \b[A-Za-z_$]\w*\s*\([^\n]*\)\s*(?:\{|=>)
bool pattern7(const Subject &s) {
    ForwardSearch goodClose;
    ForwardSearch lineFeed;
    for (qsizetype p = s.begin; p < s.end; ++p) {
        if (!(s.t.isIdentifierStart(p) || s.t.at(p) == '$') || !s.t.isWordBoundary(p, s.begin, s.end))
            continue;
        const qsizetype w = s.t.skipWord(p + 1, s.end);
        const qsizetype k = s.t.skipSpaces(w, s.end);
        if (s.t.isWord(p))
            p = w - 1; // inside a word that starts at p, no position is a word boundary
        if (!s.is(k, '('))
            continue;
        // "[^\n]*\)": a closing parenthesis before the next line feed.
        const qsizetype r =
            goodClose.find(k + 1, s.end, [&](qsizetype i) { return closesIntoBlockOrArrow(s, i, true); });
        const qsizetype lf = lineFeed.find(k + 1, s.end, [&](qsizetype i) { return s.t.at(i) == '\n'; });
        if (r < lf)
            return true;
    }
    return false;
}

// ^\s*#(include|define)\b
auto pattern8At(const Subject &s) {
    return [&s](qsizetype p) {
        if (!s.is(p, '#'))
            return false;
        return (s.literal(p + 1, "include") && s.wordEndsAt(p + 8)) ||
               (s.literal(p + 1, "define") && s.wordEndsAt(p + 7));
    };
}
bool pattern8(const Subject &s) {
    return forEachLineStart(s, pattern8At(s));
}

bool languagePattern(int pattern, const Subject &s) {
    switch (pattern) {
    case 1:
        return pattern1(s);
    case 2:
        return pattern2(s);
    case 3:
        return pattern3(s);
    case 4:
        return pattern4(s);
    case 5:
        return pattern5(s);
    case 6:
        return pattern6(s);
    case 7:
        return pattern7(s);
    case 8:
        return pattern8(s);
    default:
        return false;
    }
}

// All eight at once: the seven that look at line starts share one walk over the text.
bool anyLanguagePattern(const Subject &s) {
    auto p1 = pattern1At(s);
    auto p2 = pattern2At(s);
    auto p3 = pattern3At(s);
    auto p4 = pattern4At(s);
    auto p5 = pattern5At(s);
    auto p6 = pattern6At(s);
    auto p8 = pattern8At(s);
    const bool atLineStart = forEachLineStart(
        s, [&](qsizetype p) { return p1(p) || p2(p) || p3(p) || p4(p) || p5(p) || p6(p) || p8(p); });
    return atLineStart || pattern7(s);
}

// ([{};]|=>|\b(if|else|guard|switch|case|return|throws)\b|^\s*(let|var|const)\s+\w+\s*=)
bool strongPattern(const Subject &s) {
    for (qsizetype i = s.begin; i < s.end; ++i) {
        const char32_t c = s.t.at(i);
        if (c == '{' || c == '}' || c == ';' || (c == '=' && s.is(i + 1, '>')))
            return true;
    }
    // A keyword between two word boundaries is a whole run of word characters.
    for (qsizetype i = s.begin; i < s.end;) {
        if (!s.t.isWord(i)) {
            ++i;
            continue;
        }
        const qsizetype runEnd = s.t.skipWord(i, s.end);
        for (const char *k : {"if", "else", "guard", "switch", "case", "return", "throws"}) {
            if (runEnd - i == qsizetype(qstrlen(k)) && s.literal(i, k))
                return true;
        }
        i = runEnd;
    }
    return forEachLineStart(s, [&](qsizetype p) {
        for (const char *k : {"let", "var", "const"}) {
            const qsizetype r = s.keywordThenSpaces(p, k);
            if (r < 0 || !s.has(r) || !s.t.isWord(r))
                continue;
            if (s.is(s.t.skipSpaces(s.t.skipWord(r, s.end), s.end), '='))
                return true;
        }
        return false;
    });
}

// ^\s*(?:[A-Za-z_]\w*\s*=|[A-Za-z_]\w*\([^\n]*\)\s*\{|[}\];]), on one line.
bool statementPattern(const Subject &s) {
    const qsizetype x = s.t.skipSpaces(s.begin, s.end);
    if (!s.has(x))
        return false;
    const char32_t c = s.t.at(x);
    if (c == '}' || c == ']' || c == ';')
        return true;
    if (!s.t.isIdentifierStart(x))
        return false;
    const qsizetype w = s.t.skipWord(x + 1, s.end);
    if (s.is(s.t.skipSpaces(w, s.end), '='))
        return true;
    if (!s.is(w, '('))
        return false;
    for (qsizetype r = w + 1; r < s.end; ++r) {
        if (s.t.at(r) == '\n')
            return false;
        if (closesIntoBlockOrArrow(s, r, false))
            return true;
    }
    return false;
}

bool codeHeuristic(const CodePointText &t);

bool isColor(QStringView t) {
    // ^#?([A-Fa-f0-9]{6}|[A-Fa-f0-9]{3})$
    QStringView digits = t;
    if (digits.startsWith(QLatin1Char('#')))
        digits = digits.mid(1);
    if (digits.size() != 6 && digits.size() != 3)
        return false;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// The lower-cased text starts with "http". Case mapping maps each character on its own and never
// to nothing, so the first seven units (four characters at least) decide: the rest is not copied.
bool startsWithHttp(QStringView text) {
    qsizetype prefix = std::min<qsizetype>(text.size(), 7);
    if (prefix < text.size() && QChar::isHighSurrogate(text.at(prefix - 1).unicode()))
        --prefix; // keep a pair together
    return text.left(prefix).toString().toLower().startsWith(QLatin1String("http"));
}

} // namespace

QString ClipboardTextClassifier::classifyClipboardText(QStringView trimmedText) {
    if (isColor(trimmedText))
        return QStringLiteral("Color");
    if (startsWithHttp(trimmedText))
        return QStringLiteral("Link");
    if (looksLikeCode(trimmedText))
        return QStringLiteral("Code");
    return QStringLiteral("Text");
}

QString ClipboardTextClassifier::classifyClipboardText(QLatin1StringView trimmedText) {
    // A colour or the start of a link is a few characters: only those are decoded.
    const QString head = QString(trimmedText.first(std::min<qsizetype>(trimmedText.size(), 8)));
    if (trimmedText.size() == head.size() && isColor(head))
        return QStringLiteral("Color");
    if (startsWithHttp(head))
        return QStringLiteral("Link");
    if (codeHeuristic(CodePointText(trimmedText)))
        return QStringLiteral("Code");
    return QStringLiteral("Text");
}

bool ClipboardTextClassifier::looksLikeCode(QStringView trimmedText) {
    return codeHeuristic(CodePointText(trimmedText));
}

namespace {

bool codeHeuristic(const CodePointText &t) {
    const Subject whole{t, 0, t.size()};
    if (!anyLanguagePattern(whole))
        return false;

    // Every line terminator ends a line of its own; empty lines count. The lines are walked, not
    // listed: a text of millions of lines would need a list as large as the text.
    bool oneLine = true;
    for (qsizetype i = 0; i < t.size() && oneLine; ++i)
        oneLine = !t.isLineTerminator(i);
    if (oneLine || strongPattern(whole))
        return true;

    const auto countLines = [&t](auto matches) {
        int count = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= t.size(); ++i) {
            if (i < t.size() && !t.isLineTerminator(i))
                continue;
            if (matches(Subject{t, start, i}) && ++count >= 2)
                return true;
            start = i + 1;
        }
        return false;
    };
    return countLines([](const Subject &line) { return anyLanguagePattern(line); }) ||
           countLines([](const Subject &line) { return statementPattern(line); });
}

} // namespace

bool ClipboardTextClassifier::matchesLanguagePattern(int pattern, const QString &text) {
    const CodePointText t(text);
    return languagePattern(pattern, Subject{t, 0, t.size()});
}

bool ClipboardTextClassifier::matchesStrongPattern(const QString &text) {
    const CodePointText t(text);
    return strongPattern(Subject{t, 0, t.size()});
}

bool ClipboardTextClassifier::matchesStatementPattern(const QString &line) {
    const CodePointText t(line);
    return statementPattern(Subject{t, 0, t.size()});
}
