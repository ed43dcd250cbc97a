/*
 * Scans the text once for runs of digits and hands those long enough to luhn, stopping at the
 * first that passes. After any other run the scan resumes where that run ended.
 */
#include "model/CardNumberDetector.h"

#include "model/CodePointText.h"

namespace {

bool isCardSeparator(char32_t c) {
    return c == ' ' || c == '-';
}

} // namespace

bool CardNumberDetector::findsIn(const CodePointText &t) {
    // The matches of (?:\d[ -]?){13,19}, each tried with the Luhn check on its digits.
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        if (!t.isDigit(i)) {
            ++i;
            continue;
        }
        char32_t digits[19];
        qsizetype pos = i;
        int repetitions = 0;
        while (repetitions < 19 && pos < n && t.isDigit(pos)) {
            digits[repetitions++] = t.at(pos);
            ++pos;
            // Only one separator is taken, so two spaces in a row end the run.
            if (pos < n && isCardSeparator(t.at(pos)))
                ++pos;
        }
        // A shorter run cannot match from any later start inside it either.
        if (repetitions >= 13 && luhn(digits, repetitions))
            return true;
        i = pos;
    }
    return false;
}

bool CardNumberDetector::luhn(const char32_t *digits, int count) {
    if (count == 0)
        return false;
    int sum = 0;
    bool doubled = false;
    for (int i = count - 1; i >= 0; --i) {
        const char32_t c = digits[i];
        int value = (c >= '0' && c <= '9') ? int(c - '0') : (c < 0x80 ? -1 : QChar::digitValue(c));
        if (value < 0)
            return false;
        if (doubled) {
            value *= 2;
            // Subtracting 9 equals adding the two digits: 8 doubles to 16 and counts as 7.
            if (value > 9)
                value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    // A run of zeros sums to 0, which divides by 10, so it has to be excluded separately.
    return sum > 0 && sum % 10 == 0;
}
