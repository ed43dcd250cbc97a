#pragma once

class CodePointText;

// Payment card numbers: 13 to 19 digits, each followed by at most one space or "-", that pass the
// Luhn check. Stateless; any thread.
class CardNumberDetector {
public:
    static bool findsIn(const CodePointText &text);

private:
    static bool luhn(const char32_t *digits, int count);
};
