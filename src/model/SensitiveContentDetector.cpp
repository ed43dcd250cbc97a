/*
 * Trims the text without copying it, builds one CodePointText from the result and passes that same
 * object to the checks in the order of `checks`, stopping at the first hit. That order decides the
 * reason: a text with both a card number and a password is reported as a card number.
 */
#include "model/SensitiveContentDetector.h"

#include "model/CardNumberDetector.h"
#include "model/CodePointText.h"
#include "model/IbanDetector.h"
#include "model/SecretDetector.h"

std::optional<QString> SensitiveContentDetector::sensitiveContentReason(const QString &text) {
    // A view: trimming a large copy would copy it.
    const QStringView trimmed = QStringView(text).trimmed();
    // White space alone trims to nothing, so the checks below get a non-empty text.
    if (trimmed.isEmpty())
        return std::nullopt;
    const CodePointText t(trimmed);
    for (const Check check : checks) {
        if (finds(check, t))
            return reason(check);
    }
    return std::nullopt;
}

bool SensitiveContentDetector::finds(Check check, const CodePointText &trimmedText) {
    switch (check) {
    case Check::CardNumber:
        return CardNumberDetector::findsIn(trimmedText);
    case Check::IBAN:
        return IbanDetector::findsIn(trimmedText);
    case Check::Secret:
        return SecretDetector::findsIn(trimmedText);
    }
    // Reached only by a value outside the enumeration.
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
