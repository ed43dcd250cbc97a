#include "capture/ClipboardTextClassifier.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using C = ClipboardTextClassifier;

TEST(ClipboardTextClassifierTest, ClassifiesColoursLinksCodeAndText) {
    const std::pair<const char *, const char *> cases[] = {
        {"#A18AFC", "Color"},
        {"fff", "Color"},
        {"123456", "Color"},
        {"bad", "Color"},
        {"abc", "Color"},
        {"ace", "Color"},
        {"#12345", "Text"},
        {"#1234567", "Text"},
        {"face", "Text"}, // four hexadecimal letters
        {"#ggg", "Text"},
        {"https://example.com", "Link"},
        {"HTTP://EXAMPLE.COM", "Link"},
        {"httpfile.txt", "Link"},
        {"ftp://example.com", "Text"},
        {"return", "Text"},
        {"x = compute(a) {", "Code"},
        {"import os\nHello", "Text"},
        {"def f(x):\n    return x", "Code"},
        {"Dear team,\nplease see foo(bar) {note}\nThanks", "Code"},
        {"Dear team,\nplease read the notes.\nThanks", "Text"},
        {"let total = 3", "Code"},
        {"#include <stdio.h>", "Code"},
        {"Hello world", "Text"},
    };
    for (const auto &[text, kind] : cases)
        EXPECT_EQ(C::classifyClipboardText(QString::fromUtf8(text)), QLatin1String(kind)) << text;
}

TEST(ClipboardTextClassifierTest, LooksLikeCodeFollowsTheLineRules) {
    const std::pair<const char *, bool> cases[] = {
        // One line: any language pattern is enough.
        {"import foo", true},
        {"const answer = 42", true},
        {"public func run()", true},
        {"class Foo:", true},
        {"from os import path", true},
        {"export async function load", true},
        {"#define MAX 3", true},
        {"just words", false},
        // Two lines, one pattern line and no strong sign: not code.
        {"import os\nHello", false},
        // Two pattern lines.
        {"import os\nimport sys", true},
        // Two statement lines, one pattern line.
        {"import os\nx = 1\ny = 2", true},
        // A strong sign anywhere once a pattern matched.
        {"import os\nwhat; next", true},
        {"import os\nif it rains", true},
        {"import os\nsee => there", true},
        // Statement lines alone do not count without a language pattern.
        {"x = 1\ny = 2", false},
        // A carriage return and a line feed make two line ends: three lines here.
        {"import os\r\nHello", false},
        // Each terminator ends a line, also the less common ones.
        {"import a\x0bimport b", true},
        {"import a\xe2\x80\xa8import b", true},
        // The keyword needs white space after it.
        {"imports\nfoo", false},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(C::looksLikeCode(QString::fromUtf8(text)), code) << text;
}

TEST(ClipboardTextClassifierTest, SingleRulesOnTheirEdges) {
    struct Case {
        int pattern; // 1-8 language patterns, 9 strong, 10 statement
        const char *text;
        bool matches;
    };
    const Case cases[] = {
        {1, "  struct Point", true},
        {1, "struct 9", false},
        {1, "\n\n   enum\n  Kind", true}, // \s crosses lines in multi-line search
        {2, "let x: Int = 1", true},
        {2, "let x:= 1", false}, // ":[^=]+" needs a character before "="
        {2, "var y\n:\n\n=", true},
        {2, "let x: Int", false},
        {3, "private func f", true},
        {3, "private functional", false},
        {3, "open enum_x", false},
        {4, "def run(self): pass", true},
        {4, "def run\n:", false}, // "." stops at the line end
        {5, "import   x", true},
        {5, "import", false},
        {5, "from a.b import c", true},
        {5, "from a.b importc", true}, // "import" need not end a word
        {6, "function", false},
        {6, "function f", true},
        {6, "async  function g", true},
        {6, "export default function h", false},
        {7, "foo(x) {", true},
        {7, "foo (x) =>", true},
        {7, "foo(x)\n{", true},   // white space after ")" crosses lines
        {7, "foo(x\n) {", false}, // "[^\n]*" does not
        {7, "a$b(x){", true},     // "$" after a word character starts at a boundary
        {7, "_x(y){", true},
        {7, "9x(y){", false},
        {7, "x.y(z){", true},
        {8, "#include <a>", true},
        {8, "#includes", false},
        {8, "  #define", true},
        {9, "a = b;", true},
        {9, "returning", false},
        {9, "x\n  let y = 3", true},
        {9, "let 3 = x", true}, // \w+ takes digits
        {9, "plain", false},
        {10, "  x = 1", true},
        {10, "run(a) {", true},
        {10, "run (a) {", false},
        {10, "  }", true},
        {10, "];", true},
        {10, "1 = x", false},
        {10, "run(a) => x", false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        bool actual = false;
        if (c.pattern <= 8)
            actual = C::matchesLanguagePattern(c.pattern, text);
        else if (c.pattern == 9)
            actual = C::matchesStrongPattern(text);
        else
            actual = C::matchesStatementPattern(text);
        EXPECT_EQ(actual, c.matches) << c.pattern << ": " << c.text;
    }
}

// On ASCII text with line feeds only, the scanners must agree with the regular expressions they
// stand for (on such text the regular-expression engines agree with each other too).
TEST(ClipboardTextClassifierTest, ScannersAgreeWithTheRegularExpressionsOnAsciiText) {
    const char *const patterns[] = {
        R"((?m)^\s*(import|struct|class|enum|protocol|extension|func|actor)\s+[A-Za-z_]\w*)",
        R"((?m)^\s*(let|var|const)\s+[A-Za-z_]\w*\s*(?::[^=]+)?=)",
        R"((?m)^\s*(public|private|internal|fileprivate|open)\s+(func|var|let|class|struct|enum)\b)",
        R"((?m)^\s*(def|class)\s+[A-Za-z_]\w*.*:)",
        R"((?m)^\s*(from\s+\S+\s+import|import\s+\S+))",
        R"((?m)^\s*(function\s+[A-Za-z_$]\w*\s*\(|(?:export\s+)?(?:async\s+)?function\s+))",
        R"((?m)\b[A-Za-z_$]\w*\s*\([^\n]*\)\s*(?:\{|=>))",
        R"((?m)^\s*#(include|define)\b)",
        R"((?m)([{};]|=>|\b(if|else|guard|switch|case|return|throws)\b|^\s*(let|var|const)\s+\w+\s*=))",
        R"(^\s*(?:[A-Za-z_]\w*\s*=|[A-Za-z_]\w*\([^\n]*\)\s*\{|[}\];]))",
    };
    const char *const pieces[] = {
        "import", "struct", "class",    "let", "var",     "const",  "public", "func",   "def", "from",
        "async",  "export", "function", "#",   "include", "define", "if",     "return", " ",   "  ",
        "\n",     "\t",     "(",        ")",   "{",       "}",      "=",      "=>",     ":",   ";",
        "x",      "_y",     "$",        "9",   "ab",      ".",      "]",
    };
    QRandomGenerator random(20240611);
    for (int p = 0; p < 10; ++p) {
        const QRegularExpression regex(QString::fromLatin1(patterns[p]));
        ASSERT_TRUE(regex.isValid());
        for (int round = 0; round < 3000; ++round) {
            QString text;
            const int count = 1 + int(random.bounded(9));
            for (int i = 0; i < count; ++i)
                text += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
            if (p == 9)
                text.remove(QLatin1Char('\n')); // statement lines are single lines
            const bool expected = regex.match(text).hasMatch();
            bool actual = false;
            if (p < 8)
                actual = C::matchesLanguagePattern(p + 1, text);
            else if (p == 8)
                actual = C::matchesStrongPattern(text);
            else
                actual = C::matchesStatementPattern(text);
            ASSERT_EQ(actual, expected) << "pattern " << p + 1 << " on \"" << text.toStdString() << '"';
        }
    }
}

TEST(ClipboardTextClassifierTest, NonAsciiClassesFollowTheUnicodeDefinitions) {
    // \w takes letters of any script, \d digits of any script, \s every Unicode space.
    EXPECT_TRUE(C::matchesLanguagePattern(1, QString::fromUtf8("\xe2\x80\x83import x")));  // em space
    EXPECT_TRUE(C::matchesLanguagePattern(7, QString::fromUtf8("f\xc3\xbcr(x) {")));       // für
    EXPECT_FALSE(C::matchesLanguagePattern(3, QString::fromUtf8("open func\xc3\xa9")));    // no \b
    EXPECT_TRUE(C::matchesLanguagePattern(3, QString::fromUtf8("open func\xe2\x80\x94"))); // em dash
    EXPECT_TRUE(C::matchesStrongPattern(QString::fromUtf8("let \xd9\xa3 = 1")));           // Arabic digit
    EXPECT_TRUE(C::looksLikeCode(QString::fromUtf8("import a\xc2\x85import b")));          // next line
}

// The line rules, put together from the single rules: the classifier runs the eight language
// patterns in one walk and walks the lines without listing them; it must decide alike.
bool looksLikeCodeFromTheSingleRules(const QString &text) {
    const auto anyLanguagePattern = [](const QString &subject) {
        for (int pattern = 1; pattern <= 8; ++pattern) {
            if (C::matchesLanguagePattern(pattern, subject))
                return true;
        }
        return false;
    };
    if (!anyLanguagePattern(text))
        return false;
    const QStringList lines =
        text.split(QRegularExpression(QStringLiteral("[\\n\\x{0b}\\f\\r\\x{85}\\x{2028}\\x{2029}]")));
    if (lines.size() == 1 || C::matchesStrongPattern(text))
        return true;
    int patternLines = 0;
    int statementLines = 0;
    for (const QString &line : lines) {
        patternLines += anyLanguagePattern(line);
        statementLines += C::matchesStatementPattern(line);
    }
    return patternLines >= 2 || statementLines >= 2;
}

TEST(ClipboardTextClassifierTest, LooksLikeCodeAgreesWithTheSingleRulesOnGeneratedTexts) {
    const char *const pieces[] = {
        "import",  "struct", "class", "let",    "var",      "const", "public",   "func",
        "def",     "from",   "async", "export", "function", "#",     "include",  "define",
        "if",      "return", " ",     "  ",     "\n",       "\t",    "(",        ")",
        "{",       "}",      "=",     "=>",     ":",        ";",     "x",        "_y",
        "$",       "9",      "ab",    ".",      "]",        "\r",    "\xc2\x85", "\xe2\x80\xa8",
        "\xc3\xa9"};
    QRandomGenerator random(8);
    int code = 0;
    for (int round = 0; round < 6000; ++round) {
        QString text;
        const int count = 1 + int(random.bounded(24));
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        const bool expected = looksLikeCodeFromTheSingleRules(text);
        code += expected;
        ASSERT_EQ(C::looksLikeCode(text), expected) << text.toStdString();
    }
    EXPECT_GT(code, 100); // both answers occur, so the comparison means something
    EXPECT_LT(code, 5900);
}

// Only the start of a text decides whether it is a link; case mapping can change a character's
// length (İ lower-cases to two), and a pair must stay together.
TEST(ClipboardTextClassifierTest, LinkTestReadsOnlyTheStartOfTheText) {
    const char16_t characters[] = {u'h', u'H', u't',   u'T',   u'p',   u'P',   u's',
                                   u':', u' ', 0x0130, 0x212A, 0xD83D, 0xDE00, 0x00DF};
    QRandomGenerator random(404);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int count = 1 + int(random.bounded(10));
        for (int i = 0; i < count; ++i)
            text += QChar(characters[random.bounded(int(std::size(characters)))]);
        if (round % 3 == 0)
            text = QStringLiteral("http") + text;
        const bool link = text.toLower().startsWith(QLatin1String("http"));
        const QString kind = C::classifyClipboardText(text);
        ASSERT_EQ(kind == QLatin1String("Link"), link) << text.toStdString();
    }
}

} // namespace
