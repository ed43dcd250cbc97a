#include "model/SensitiveContentDetector.h"
#include "model/CardNumberDetector.h"
#include "model/IbanDetector.h"
#include "model/SecretDetector.h"

#include "model/CodePointText.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using D = SensitiveContentDetector;

std::optional<QString> reason(const char *text) {
    return D::sensitiveContentReason(QString::fromUtf8(text));
}

// One check on a text, as capture runs the checks side by side.
bool detectorFinds(D::Check check, const QString &text) {
    return D::finds(check, CodePointText(text));
}
bool detectorFinds(D::Check check, const char *text) {
    return detectorFinds(check, QString::fromUtf8(text));
}

// The check digits written out as the rules state them: the Luhn sum of a card number's digits,
// and an IBAN's remainder modulo 97 with its first four characters moved to the end.
bool referenceLuhn(const QString &digits) {
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int value = digits[i].digitValue();
        if (value < 0)
            return false;
        if (doubled)
            value = value * 2 > 9 ? value * 2 - 9 : value * 2;
        sum += value;
        doubled = !doubled;
    }
    return sum > 0 && sum % 10 == 0;
}

bool referenceIbanCheckDigits(const QString &kept) {
    if (kept.size() < 15 || kept.size() > 34)
        return false;
    const QString rotated = kept.mid(4) + kept.left(4);
    int remainder = 0;
    for (const QChar c : rotated) {
        if (c.digitValue() >= 0)
            remainder = (remainder * 10 + c.digitValue()) % 97;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            remainder = (remainder * 100 + c.unicode() - 55) % 97;
        else
            return false;
    }
    return remainder == 1;
}

TEST(SensitiveContentDetectorTest, ReasonsInTheOrderOfTheTests) {
    const std::pair<const char *, const char *> cases[] = {
        {"", nullptr},
        {" \n\t ", nullptr},
        {"Lunch at noon?", nullptr},
        {"4111 1111 1111 1111", "credit card number"},
        {"card: 4111-1111-1111-1111, thanks", "credit card number"},
        {"4111 1111 1111 1112", nullptr},
        {"4111 1111 1111", nullptr},
        {"4111  1111 1111 1111", nullptr}, // two spaces break the run into short parts
        {"GB82 WEST 1234 5698 7654 32", "IBAN"},
        {"gb82west12345698765432", "IBAN"},
        {"GB82-WEST-1234-5698-7654-32", "IBAN"},
        {"GB82 WEST 1234 5698 7654 32, thanks", "IBAN"}, // glued to "THANKS" in the first pass
        // The candidate is its country's length from the start: a following word does not spoil it.
        {"GB82 WEST 1234 5698 7654 32 thanks", "IBAN"},
        {"GB82 WEST 1234 5698 7654 33", nullptr},
        // Both a card number and a secret: the card test runs first.
        {"password=hunter22 and 4111111111111111", "credit card number"},
        // "22 4111..." is one run of 18 digits that fails the Luhn check.
        {"password=hunter22 4111111111111111", "password, token, or secret"},
        {"password=hunter2", "password, token, or secret"},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<QString> actual = reason(text);
        if (expected)
            EXPECT_EQ(actual, QString::fromUtf8(expected)) << text;
        else
            EXPECT_FALSE(actual.has_value()) << text << " -> " << actual.value_or(QString()).toStdString();
    }
}

// Sentences whose runs of two letters, two digits and more pass the check digits by chance; each
// was once dropped as an IBAN. Beside them, IBANs of several countries that must still be found.
TEST(SensitiveContentDetectorTest, IbansAreHeldToTheirCountrysLength) {
    const std::pair<const char *, bool> cases[] = {
        {"Please review PR 52 before the release tomorrow", false},
        {"Please review IT 12 before the release tomorrow", false},
        {"Check FR 90 when the tests pass", false},
        {"Ship PR 97 when the tests pass", false},
        {"Book GB 43 in the morning meeting", false},
        {"Check UK 84 in the morning meeting", false},
        {"Deploy NO 89 tonight please", false},
        {"Deploy RT 65 after lunch on Friday", false},
        {"DE89370400440532013000", true},
        {"de89 3704 0044 0532 0130 00", true},
        {"Please pay DE89370400440532013000 by Friday", true},
        {"IBAN: FR14 2004 1010 0505 0001 3M02 606, merci", true},
        {"NO93 8601 1117 947", true},
        {"GB82-WEST-1234-5698-7654-32 thanks", true},
        {"DE89 3704 0044 0532 0130 01", false}, // one digit changed
        {"DE89 3704 0044 0532 0130", false},    // shorter than a German IBAN
        {"XX82 WEST 1234 5698 7654 32", false}, // no such country
    };
    for (const auto &[text, found] : cases)
        EXPECT_EQ(detectorFinds(D::Check::IBAN, text), found) << text;
    EXPECT_EQ(IbanDetector::countryLength('D', 'E'), 22);
    EXPECT_EQ(IbanDetector::countryLength('F', 'R'), 27);
    EXPECT_EQ(IbanDetector::countryLength('N', 'O'), 15);
    EXPECT_FALSE(IbanDetector::countryLength('P', 'R').has_value());
}

// Leading zeros leave a Luhn sum as it is: each number is padded to the shortest card length.
TEST(SensitiveContentDetectorTest, LuhnAndIbanCheckDigits) {
    const std::pair<const char *, bool> luhn[] = {
        {"79927398713", true},
        {"79927398710", false},
        {"0000000000000", false},
        {"\xd9\xa7\xd9\xa9", false}, // Arabic 7 9
        {"\xd9\xa0", false},         // Arabic 0
        {"18", true},
        {"\xd9\xa1\xd9\xa8", true}, // Arabic 1 8
    };
    for (const auto &[digits, passes] : luhn) {
        QString number = QString::fromUtf8(digits);
        number.prepend(QString(13 - number.size(), QLatin1Char('0')));
        EXPECT_EQ(detectorFinds(D::Check::CardNumber, number), passes) << digits;
    }

    const std::pair<const char *, bool> ibans[] = {
        {"GB82WEST12345698765432", true},
        {"gb82 west 1234 5698 7654 32", true},
        {"GB82WEST12345698765433", false},
        {"DE89370400440532013000", true},
        {"DE8937040044", false},                  // too short
        {"GB82WEST1234569876543\xc3\x89", false}, // a letter outside A to Z
    };
    for (const auto &[candidate, valid] : ibans)
        EXPECT_EQ(detectorFinds(D::Check::IBAN, candidate), valid) << candidate;
}

TEST(SensitiveContentDetectorTest, SecretPatterns) {
    const std::pair<const char *, bool> cases[] = {
        {"password=abcdef", true},
        {"password=abcde", false},
        {"PASSWORD: 'hunter22'", true},
        {"Passwd = \"abcdefg\"", true},
        {"api-key: 123456", true},
        {"client_secret=abcdef", true},
        {"clientsecret=abcdef", true},
        {"access token=abcdef", false}, // the two words need "_", "-" or nothing between them
        {"my_secret=abcdef", false},
        {"passwords: abcdef", false},
        {"password = \"\"", false},
        {"Authorization: Bearer abcdefghijklmnopqrstuvwxyz", true},
        {"bearer abcdefghijklmnopqrs", false},
        {"-----BEGIN RSA PRIVATE KEY-----", true},
        {"-----BEGIN PRIVATE KEY-----", true},
        {"-----BEGIN PUBLIC KEY-----", false},
        {"-----begin private key-----", false},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
         true},
        {"AKIAIOSFODNN7EXAMPLE", true},
        {"ghp_abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", true},
        {"sk_live_abcdefghijklmnopqrstuvwx", true},
        {"sk-abcdefghijklmnopqrstuvwx", true},
        {"sk-abcdefghijklmnop", false},
        {"We met at the station and talked for a while.", false},
        {"A long text with many ordinary words, then the key password=correcthorse in it.", true},
    };
    for (const auto &[text, secret] : cases)
        EXPECT_EQ(detectorFinds(D::Check::Secret, text), secret) << text;
}

TEST(SensitiveContentDetectorTest, SecretLikeWords) {
    const std::pair<const char *, bool> cases[] = {
        {"Ab1!xyz", false},                              // 7 characters
        {"Abcdefgh1234", false},                         // three classes, no other character
        {"Abcdef!gh1234", true},                         // with one punctuation character inside
        {"!Abcdefgh1234!", false},                       // punctuation at the ends is trimmed
        {"user1!@example.com", false},                   // e-mail address
        {"https://x.example/Abc123!", false},            // URL with a scheme
        {"Passw0rd1:x!", false},                         // reads as a URL scheme
        {"dir\\Abc123!x", false},                        // path
        {"dir/Abc123!x", false},                         // path
        {"~Abc123!xyz", true},                           // the tilde is trimmed as a symbol first
        {".Abc123!xyz", true},                           // and the full stop as punctuation
        {"123e4567-e89b-12d3-a456-426614174000", false}, // UUID
        {"Password1", true},                             // weak password, any letter case
        {"3f786850e387550fdab836ed7e6dc881de23001b", true},
        {"abcdefghijklmnopqrstuvwx", false}, // letters only
        {"abcdefghij1klmnopqrst", true},
        {"abcdefghij1klmnopqrs", true},        // exactly 20
        {"abcdefghij1klmnopqr", false},        // 19
        {"\xc3\xa9t\xc3\xa9-2024-long", true}, // été-2024-long: lower, digit, other
    };
    for (const auto &[word, secret] : cases)
        EXPECT_EQ(detectorFinds(D::Check::Secret, word), secret) << word;
    for (const QString &weak : SecretDetector::weakPasswords()) {
        EXPECT_GE(weak.size(), 8);
        EXPECT_EQ(weak, weak.toLower());
    }
    EXPECT_EQ(SecretDetector::weakPasswords().size(), 10);
}

// The card and IBAN searches, written with the regular expressions they stand for.
bool referenceCard(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"((?:\d[ -]?){13,19})"));
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        QString digits = it.next().captured();
        digits.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        if (digits.size() >= 13 && digits.size() <= 19 && referenceLuhn(digits))
            return true;
    }
    return false;
}

bool referenceCandidate(const QString &match) {
    QString kept;
    for (const QChar c : match) {
        if (c.isLetterOrNumber())
            kept += c;
    }
    const std::optional<int> length = IbanDetector::countryLength(kept.at(0).unicode(), kept.at(1).unicode());
    return length && kept.size() >= *length && referenceIbanCheckDigits(kept.left(*length));
}

bool referenceIBAN(const QString &text) {
    static const QRegularExpression compactPattern(QStringLiteral(R"([A-Z]{2}\d{2}[A-Z0-9]{11,30})"));
    static const QRegularExpression spacedPattern(
        QStringLiteral(R"(\b[A-Z]{2}\d{2}(?:[ -]?[A-Z0-9]){11,30}\b)"));
    const QString upper = text.toUpper();
    QString compact;
    for (const QChar c : upper) {
        if (c.isLetterOrNumber())
            compact += c;
    }
    for (auto it = compactPattern.globalMatch(compact); it.hasNext();) {
        if (referenceCandidate(it.next().captured()))
            return true;
    }
    for (auto it = spacedPattern.globalMatch(upper); it.hasNext();) {
        if (referenceCandidate(it.next().captured()))
            return true;
    }
    return false;
}

TEST(SensitiveContentDetectorTest, CardAndIbanSearchesAgreeWithTheRegularExpressions) {
    const char *const pieces[] = {"4111", "1111", "1",    "0",    " ",  "-", "  ", "GB82",
                                  "WEST", "1234", "5698", "7654", "32", "x", ".",  "DE89",
                                  "3704", "0044", "0532", "0130", "00", "a"};
    QRandomGenerator random(77);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int count = 1 + int(random.bounded(12));
        for (int i = 0; i < count; ++i)
            text += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
        ASSERT_EQ(detectorFinds(D::Check::CardNumber, text), referenceCard(text)) << text.toStdString();
        ASSERT_EQ(detectorFinds(D::Check::IBAN, text), referenceIBAN(text)) << text.toStdString();
    }
}

// IBANs published as examples by the banks and registries of their countries, and each of them
// with a check digit changed, which no IBAN can pass. Long texts hold one of them with their
// letters and numbers around every multiple of 4096 (where the detector lets go of what it has
// read), in every form it may be written in, in ASCII and in texts that must be upper-cased whole.
TEST(SensitiveContentDetectorTest, PublishedIbansAreFoundWhereverTheyFallInALongText) {
    const char *const published[] = {
        "GB82 WEST 1234 5698 7654 32",
        "DE89 3704 0044 0532 0130 00",
        "FR14 2004 1010 0505 0001 3M02 606",
        "NL91 ABNA 0417 1643 00",
        "BE68 5390 0754 7034",
        "NO93 8601 1117 947",
        "CH93 0076 2011 6238 5295 7",
        "IT60 X054 2811 1010 0000 0123 456",
        "ES91 2100 0418 4502 0005 1332",
        "AT61 1904 3002 3457 3201",
        "MT84 MALT 0110 0001 2345 MTLC AST0 01S",
        "SA03 8000 0000 6080 1016 7519",
        "PL61 1090 1014 0000 0712 1981 2874",
        "IE29 AIBK 9311 5212 3456 78",
    };
    // A check digit changed: the remainder modulo 97 changes with it.
    const auto changed = [](QString iban) {
        iban[3] = QChar(u'0' + (iban[3].digitValue() + 1) % 10);
        return iban;
    };
    const auto forms = [](const QString &spaced) {
        QString compact = spaced;
        compact.remove(QLatin1Char(' '));
        QString dashed = spaced;
        dashed.replace(QLatin1Char(' '), QLatin1Char('-'));
        return QStringList{spaced, compact, compact.toLower(), dashed.toLower()};
    };
    const QString ends[] = {QString(), QStringLiteral("."), QStringLiteral(" thanks"),
                            QString(300, QLatin1Char('y'))};
    int checked = 0;
    for (const char *example : published) {
        for (const bool valid : {true, false}) {
            const QString iban = valid ? QString::fromLatin1(example) : changed(QString::fromLatin1(example));
            for (const QString &written : forms(iban)) {
                for (const qsizetype boundary : {4096, 8192, 12288}) {
                    for (qsizetype before = 0; before <= 36; before += 4) {
                        for (const bool wholeCopy : {false, true}) {
                            // "ß" upper-cases to two letters: such a text is upper-cased whole.
                            QString text = wholeCopy ? QStringLiteral("Stra\u00dfe ") : QString();
                            text += QString(boundary - before - text.size(), QLatin1Char('x'));
                            text += written;
                            text += ends[checked % std::size(ends)];
                            ++checked;
                            ASSERT_EQ(detectorFinds(D::Check::IBAN, text), valid)
                                << written.toStdString() << " after " << boundary - before
                                << " characters, ending " << text.right(40).toStdString();
                        }
                    }
                }
            }
        }
    }
}

// A text with a character outside the Basic Multilingual Plane is decoded into code points; one
// without is read in place. A trailing " 😀" changes none of the rules' answers, so the two ways
// of reading must give the same reason.
TEST(SensitiveContentDetectorTest, TextsReadInPlaceAndDecodedGiveTheSameReasons) {
    const char *const pieces[] = {"4111",         "1111",     " ",         "-",
                                  "GB82",         "WEST",     "1234",      "5698",
                                  "7654",         "32",       "password",  "=",
                                  ": ",           "hunter22", "sk-",       "abcdefghij0123456789XY",
                                  "Bearer ",      "AKIA",     "ghp_",      "eyJ",
                                  "abcDEF123456", ".",        "~",         "\n",
                                  "\xc3\xa9",     "\xc4\xb0", "qwerty123", "-----BEGIN ",
                                  "PRIVATE KEY",  "-----",    "12345678"};
    QRandomGenerator random(2028);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int count = 1 + int(random.bounded(16));
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        const QString decoded = text.trimmed() + QString::fromUtf8(" \xf0\x9f\x98\x80");
        ASSERT_EQ(D::sensitiveContentReason(text), D::sensitiveContentReason(decoded)) << text.toStdString();
    }
}

// Ordinary short texts, as the rules decide them. A word of at least 10 characters holding a
// digit, a character other than an ASCII letter or digit and a third class is secret-like by the
// rules as written, so version strings, times and product names of that shape are not kept; the
// rest of these texts must be kept.
TEST(SensitiveContentDetectorTest, OrdinaryShortTextsAsTheRulesDecideThem) {
    const char *const kept[] = {
        "v1.2.3",
        "release 10.0.19045",
        "Meeting at 10:30-11:45",
        "Call me at +1-555-0100",
        "Order #A12-345",
        "Price: $1,299.99",
        "Room 4B, floor 12",
        "ISBN 978-3-16-148410-0",
        "flight LH-2024 at 07:45",
        "page 12/34",
        "Build #2024.03.15-1",
        "see RFC-7231, sec. 6.5",
        "commit 3f786850",
        "(555) 123-4567",
        "Q3-2024 results",
        "libqt6core6:amd64",
        "3.14159265358979",
        "1,000,000.00",
        "#ffaa00ff",
        "HTTP/1.1 200 OK",
        "snake_case_name",
        "camelCaseName2",
        "Best regards, Anna (2024)",
        "https://example.org/a-1/b_2?c=3",
        "dev@example.org",
    };
    for (const char *text : kept)
        EXPECT_FALSE(reason(text).has_value()) << text;

    // Secret-like words by the rules: ten characters or more, a digit, another character and a
    // letter. Dropped as the rules intend; the capture notice names the reason when it is on.
    const char *const secretLike[] = {
        "version 2.4.1-beta", "2024-01-15T10:30:00Z", "node-v18.17.1", "python3.11",       "12:30pm-1:45pm",
        "Windows-11-Pro",     "CVE-2023-44487",       "GPT-4o-mini",   "x86_64-linux-gnu",
    };
    for (const char *text : secretLike)
        EXPECT_EQ(reason(text), QStringLiteral("password, token, or secret")) << text;
}

bool referencePathLike(const QString &word) {
    return word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('\\')) ||
           word.startsWith(QLatin1Char('~')) || word.startsWith(QLatin1Char('.'));
}

// The secret test written out as the rules state it, with regular expressions. Word boundaries
// around combining marks differ between regular-expression engines, so the corpus has none.
bool referenceSecretWord(QString word) {
    const auto trimmed = [](QChar c) { return c.isPunct() || c.isSymbol(); };
    while (!word.isEmpty() && trimmed(word.front()))
        word.remove(0, 1);
    while (!word.isEmpty() && trimmed(word.back()))
        word.chop(1);
    if (word.size() < 8 || word.size() > 256 || word.contains(QLatin1Char('@')))
        return false;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (scheme.match(word).hasMatch() || referencePathLike(word) || uuid.match(word).hasMatch())
        return false;
    if (SecretDetector::weakPasswords().contains(word.toLower()))
        return true;
    bool lower = false, upper = false, digit = false, other = false, asciiDigit = false;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool l = u >= 'a' && u <= 'z';
        const bool U = u >= 'A' && u <= 'Z';
        const bool d = u >= '0' && u <= '9';
        lower = lower || l;
        upper = upper || U;
        digit = digit || c.isDigit();
        asciiDigit = asciiDigit || d;
        other = other || !(l || U || d);
    }
    if (word.size() >= 10 && int(lower) + int(upper) + int(digit) + int(other) >= 3 && digit && other)
        return true;
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._~+/=-]{20,}$"));
    return token.match(word).hasMatch() && asciiDigit && (lower || upper);
}

bool referenceSecret(const QString &text) {
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (
            const char *pattern : {
                R"((?i)\b(?:password|passwd|pwd|passphrase|sifre|api[_-]?key|secret|client[_-]?secret|)"
                R"(access[_-]?token|auth[_-]?token|refresh[_-]?token|private[_-]?key)\b\s*[:=]\s*["']?[^"'\s]{6,})",
                R"((?i)\bbearer\s+[A-Za-z0-9._~+/=-]{20,})",
                R"(-----BEGIN [A-Z ]*PRIVATE KEY-----)",
                R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b)",
                R"(\bAKIA[A-Z0-9]{16}\b)",
                R"(\bgh[pousr]_[A-Za-z0-9_]{30,}\b)",
                R"(\b(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{20,}\b)",
                R"(\bsk-[A-Za-z0-9_-]{20,}\b)",
            })
            list << QRegularExpression(QString::fromUtf8(pattern),
                                       QRegularExpression::UseUnicodePropertiesOption);
        return list;
    }();
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    static const QRegularExpression space(QStringLiteral("\\s"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &word : text.split(space)) {
        if (referenceSecretWord(word))
            return true;
    }
    return false;
}

// The detector flags exactly what the rules flag: never an ordinary text the rules would keep.
TEST(SensitiveContentDetectorTest, TheSecretTestAgreesWithTheRulesWrittenAsRegularExpressions) {
    const QStringList pieces{
        "a",      "Z",       "7",       "-",       ".",     "_",        "!",   "@",        "/",
        ":",      "=",       "'",       "\"",      " ",     "\n",       "\t",  "\u00e9",   "\u0663",
        "\u20ac", "~",       "+",       "#",       "(",     ")",        ",",   "password", "pwd",
        "Secret", "api_key", "bearer ", "AKIA",    "ghp_",  "sk_live_", "sk-", "eyJ",      "12345",
        "abcdef", "QWERTY",  "https",   "version", "2.4.1", "beta",
    };
    QRandomGenerator generator(2112);
    for (int n = 0; n < 20000; ++n) {
        QString text;
        for (int i = 1 + generator.bounded(14); i > 0; --i)
            text += pieces[generator.bounded(pieces.size())];
        ASSERT_EQ(detectorFinds(D::Check::Secret, text), referenceSecret(text)) << text.toStdString();
    }
}

} // namespace
