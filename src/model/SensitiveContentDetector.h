#pragma once

#include <QString>

#include <optional>

class CodePointText;

// Decides whether a text holds a payment card number, an international bank account number or a
// password, token or other secret (CardNumberDetector, IbanDetector, SecretDetector). Stateless;
// every function may be called from any thread. The rules are linear scanners, so a copy of any
// size is checked in time proportional to its length.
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
};
