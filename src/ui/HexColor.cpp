/*
 * Reads hexadecimal text into colours. The two public readers differ in how they trim the text and
 * where the opacity comes from; both then go through scanHexNumber(), which uses
 * leadingHexNumber() and turns a missing number into 0, and colorFromNumber(), which splits the
 * number into channels.
 */
#include "ui/HexColor.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Leading white space skipped; no digit reads as 0.
quint64 scanHexNumber(const QString &text) {
    QStringView rest(text);
    while (!rest.isEmpty() && rest.front().isSpace())
        rest = rest.sliced(1);
    return leadingHexNumber(rest).value_or(0);
}

QColor colorFromNumber(quint64 value, double alpha) {
    const quint32 v = quint32(value & 0xFFFFFFFFu);
    // Only the low three bytes count: FF112233 gives 11, 22, 33, and the short form FFF gives red
    // 0, green 15, blue 255.
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0), float(alpha));
}

bool isAlphanumeric(char32_t codePoint) {
    return QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
}

// Removes every character that is not a letter, mark or digit from both ends, by code point so
// that characters outside the basic plane are judged whole.
QString trimmedToAlphanumerics(const QString &text) {
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    while (begin < end && !isAlphanumeric(char32_t(codePoints.at(begin))))
        ++begin;
    while (end > begin && !isAlphanumeric(char32_t(codePoints.at(end - 1))))
        --end;
    QString result;
    for (qsizetype i = begin; i < end; ++i)
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoints.at(i)), 1));
    return result;
}

} // namespace

QColor colorFromHex(const QString &hex) {
    QString text = hex.trimmed();
    // Just one sign is removed: "##FF0000" still begins with "#", has no leading digit and reads
    // as black.
    if (text.startsWith(u'#'))
        text.remove(0, 1);
    return colorFromNumber(scanHexNumber(text), 1.0);
}

QColor nsColorFromHex(const QString &hex, double alpha) {
    // A colour with an opacity outside 0...1 would be invalid; an unreadable opacity is opaque.
    if (std::isnan(alpha))
        alpha = 1.0;
    // NaN has to be replaced before this, because clamp would hand it back unchanged.
    alpha = std::clamp(alpha, 0.0, 1.0);
    return colorFromNumber(scanHexNumber(trimmedToAlphanumerics(hex)), alpha);
}

std::optional<quint64> leadingHexNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Without a digit after it, the "x" is no prefix: "0xg" reads as the single digit 0 and stops
    // at the "x".
    if (i + 2 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X') &&
        hexDigitValue(text.at(i + 2)) >= 0)
        i += 2;
    constexpr quint64 allOnes = std::numeric_limits<quint64>::max();
    quint64 value = 0;
    bool anyDigit = false;
    for (; i < n; ++i) {
        const int digit = hexDigitValue(text.at(i));
        if (digit < 0)
            break;
        anyDigit = true;
        // The test comes before the shift, which would lose the top four bits. Sixteen F digits
        // still fit; a seventeenth digit pins the value at all ones, where it stays, and the
        // colour readers then give white.
        value = value > (allOnes >> 4) ? allOnes : (value << 4) | quint64(digit);
    }
    if (!anyDigit)
        return std::nullopt;
    return value;
}
