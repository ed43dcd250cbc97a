#include "fastpaste/TextTransforms.h"

#include <QStringView>

#include <limits>

QString TextTransforms::uppercased(const QString &text) {
    // QString's case mapping uses the Unicode tables alone (special casing included), never the
    // locale, so a Turkish user's "i" stays "I".
    return text.toUpper();
}

QString TextTransforms::lowercased(const QString &text) {
    return text.toLower();
}

bool TextTransforms::isWhitespaceOrNewline(char32_t codePoint) {
    if (codePoint == U'\t' || (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85)
        return true;
    switch (QChar::category(codePoint)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString TextTransforms::trimmed(const QString &text) {
    // Every such character lies in the Basic Multilingual Plane, so no surrogate pair is split.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespaceOrNewline(text.at(start).unicode()))
        ++start;
    while (end > start && isWhitespaceOrNewline(text.at(end - 1).unicode()))
        --end;
    return text.sliced(start, end - start);
}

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

} // namespace

std::optional<QString> TextTransforms::rgbString(const QString &hex) {
    QStringView rest = trimmed(hex);
    if (rest.startsWith(u'#'))
        rest = rest.sliced(1);
    // "0x" is a prefix only when a digit follows; otherwise its "0" is the number read.
    if (rest.size() > 2 && rest.at(0) == u'0' && (rest.at(1) == u'x' || rest.at(1) == u'X') &&
        hexDigitValue(rest.at(2)) >= 0)
        rest = rest.sliced(2);

    constexpr quint64 allOnes = std::numeric_limits<quint64>::max();
    quint64 value = 0;
    bool anyDigit = false;
    for (const QChar c : rest) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        anyDigit = true;
        value = value > (allOnes >> 4) ? allOnes : (value << 4) | quint64(digit);
    }
    if (!anyDigit)
        return std::nullopt;
    return QStringLiteral("rgb(%1, %2, %3)")
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

QString TextTransforms::cssVariable(const QString &hex) {
    const QString value = hex.startsWith(u'#') ? hex : QStringLiteral("#") + hex;
    return QStringLiteral("var(--color, ") + value + QStringLiteral(")");
}
