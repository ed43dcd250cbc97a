#pragma once

#include <QString>

#include <optional>

class CodePointText;

// Decides whether a text holds a payment card number, an international bank account number or a
// password, token or other secret. Stateless; every function may be called from any thread. The
// rules are linear scanners, so a copy of any size is checked in time proportional to its length.
class SensitiveContentDetector {
public:
    // "credit card number", "IBAN", "password, token, or secret", or nothing.
    static std::optional<QString> sensitiveContentReason(const QString &text);

    // The checks of sensitiveContentReason() one at a time, for a caller that runs them side by
    // side on one trimmed, non-empty text: its reason is that of the first check in `checks`
    // that finds something.
    enum class Check { CardNumber, IBAN, Secret };
    static constexpr Check checks[] = {Check::CardNumber, Check::IBAN, Check::Secret};
    static bool finds(Check check, const CodePointText &trimmedText);
    static QString reason(Check check);

    static bool containsCardNumber(const QString &text);
    static bool containsIBAN(const QString &text);
    static bool containsSecret(const QString &text);

    static bool passesLuhnCheck(const QString &digits);
    static bool isValidIBAN(const QString &candidate);
    // The length of an IBAN of the country with this upper-case two-letter code in the IBAN
    // registry (ISO 13616); nothing for a code that is not in it.
    static std::optional<int> ibanLength(char32_t first, char32_t second);
    static bool isSecretLikeWord(const QString &word);
    static bool isPathLike(const QString &word);

    // The built-in weak passwords, lower case.
    static const QStringList &weakPasswords();

private:
    static bool cardNumberIn(const CodePointText &text);
    static bool secretIn(const CodePointText &text);
    static bool ibanIn(const CodePointText &text);
    template <typename Upper> static bool ibanInUpperCased(const Upper &upper);
    static bool luhn(const char32_t *digits, int count);
    static bool isWeakPassword(const CodePointText &text, qsizetype begin, qsizetype end);
    // The check digits of an upper-cased candidate.
    static bool validIBANRange(const CodePointText &text, qsizetype begin, qsizetype end);
    // A candidate found by a search: its country's IBAN length of letters and numbers, taken from
    // its start, passes the check digits.
    template <typename Upper>
    static bool validIBANCandidate(const Upper &text, qsizetype begin, qsizetype end);
    // The same over letters and numbers only.
    static bool validIBANCodePoints(const char32_t *codePoints, int count);
    static bool isSecretLikeRange(const CodePointText &text, qsizetype begin, qsizetype end);
    static qsizetype maximumWeakPasswordLength();
};
