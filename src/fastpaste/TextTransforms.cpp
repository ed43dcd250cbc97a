#include "fastpaste/TextTransforms.h"

#include "ui/HexColor.h"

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

std::optional<QString> TextTransforms::rgbString(const QString &hex) {
    const QString trimmedHex = trimmed(hex);
    QStringView rest = trimmedHex;
    if (rest.startsWith(u'#'))
        rest = rest.sliced(1);
    const std::optional<quint64> value = leadingHexNumber(rest);
    if (!value)
        return std::nullopt;
    return QStringLiteral("rgb(%1, %2, %3)")
        .arg((*value >> 16) & 0xFF)
        .arg((*value >> 8) & 0xFF)
        .arg(*value & 0xFF);
}

QString TextTransforms::cssVariable(const QString &hex) {
    const QString value = hex.startsWith(u'#') ? hex : QStringLiteral("#") + hex;
    return QStringLiteral("var(--color, ") + value + QStringLiteral(")");
}
