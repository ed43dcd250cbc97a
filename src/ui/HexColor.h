#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

// Colours written as hexadecimal text: a number sign and six digits, red, green and blue. Stored
// collection colours, colour items and the palette's own values all come in this form, and so do
// values typed or imported by people; neither reader ever fails.

// Reads text the way collection colours and colour items are read: white space around the text
// and one leading "#" are ignored, the leading hexadecimal number (an optional "0x" prefix, then
// digits of either case up to the first other character) is taken, and its low three bytes are
// red, green and blue. Unreadable text is black; three digits are not expanded and an eighth or
// later digit never becomes an opacity. The colour is sRGB and opaque.
QColor colorFromHex(const QString &hex);

// The palette's reader: like colorFromHex, but it trims every character that is not a letter or
// digit from both ends instead (so "##FF0000" and "(FF0000)" read as red) and takes the opacity
// from the caller, clamped to 0...1.
QColor nsColorFromHex(const QString &hex, double alpha);

// The hexadecimal number the text begins with: an optional "0x" or "0X" prefix (a prefix only when a digit
// follows it), then digits of either case until the first other character. None without a digit; a value too
// large for 64 bits saturates to all ones rather than wrapping.
std::optional<quint64> leadingHexNumber(QStringView text);
