#pragma once

#include "platform/store/Schema.h"

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <optional>

class SqliteStatement;

// Converts attribute values between their Qt form, their stored form and a comparable form.
// Dates are stored as seconds since 2001-01-01 UTC, as the platform's persistence framework does.
namespace AttributeCodec {

// A null QVariant binds NULL.
void bind(SqliteStatement &statement, int index, AttributeType type, const QVariant &value);
QVariant read(const SqliteStatement &statement, int column, AttributeType type);

// Three-way comparison in the order the store sorts by (NULL first, text by UTF-8 bytes).
int compare(AttributeType type, const QVariant &a, const QVariant &b);
bool equal(AttributeType type, const QVariant &a, const QVariant &b);

double dateToStored(const QDateTime &date);
QDateTime dateFromStored(double seconds);

// The bytes an even number of hexadecimal digits spells; nothing for any other text.
std::optional<QByteArray> hexBytes(QStringView digits);
// A HexBytes value as stores of earlier versions kept it: its digits as lower-case text.
QString hexText(const QVariant &value);

} // namespace AttributeCodec
