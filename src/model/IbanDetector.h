#pragma once

#include <QtGlobal>

#include <optional>

class CodePointText;

// International bank account numbers: a country's code, two check digits and the account, with or
// without spaces and dashes, held to the country's length in the IBAN registry and to the check
// digits. Stateless; any thread.
class IbanDetector {
public:
    static bool findsIn(const CodePointText &text);
    // The length of an IBAN of the country with this upper-case two-letter code in the IBAN
    // registry (ISO 13616); nothing for a code that is not in it.
    static std::optional<int> countryLength(char32_t first, char32_t second);

private:
    template <typename Upper> static bool findsInUpperCased(const Upper &upper);
    // A candidate found by a search: its country's IBAN length of letters and numbers, taken from
    // its start, passes the check digits.
    template <typename Upper> static bool validCandidate(const Upper &text, qsizetype begin, qsizetype end);
    // The same over letters and numbers only.
    static bool validCodePoints(const char32_t *codePoints, int count);
};
