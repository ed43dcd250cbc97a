/*
 * Moves attribute values between QVariant and SQLite columns in a form chosen by AttributeType,
 * and orders and matches them in memory. bind and read mirror each other, so a type's two cases
 * must change together. compare has to agree with the order SQLite gives the stored forms, which
 * is why UUIDs and texts are compared as bytes. equal takes shortcuts where no order is needed and
 * otherwise asks compare.
 */
#include "platform/store/AttributeCodec.h"

#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/SpooledValue.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace {
// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceDateMSecs = 978307200000LL;

// Needs only operator<, so it serves numbers, bools and byte arrays alike.
template <typename T> int threeWay(const T &a, const T &b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A text value may be held as its UTF-8 bytes (a large text as it came) instead of a QString.
bool isUtf8Text(const QVariant &value) {
    return value.metaType().id() == QMetaType::QByteArray;
}

QByteArray utf8Of(const QVariant &text) {
    return isUtf8Text(text) ? text.toByteArray() : text.toString().toUtf8();
}
} // namespace

namespace AttributeCodec {

// The subtraction is done in whole milliseconds before dividing: 1.5 s after the reference date is
// (978307201500 - 978307200000) / 1000.0 = 1.5.
double dateToStored(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFromStored(double seconds) {
    // Rounding absorbs the error of a binary fraction; truncating could give the millisecond
    // before the one stored.
    const double msecs = std::round(seconds * 1000.0);
    // NaN, infinities and anything beyond 9.0e15 ms fall back to the reference date. The bound
    // keeps the cast to qint64 and the addition after it from overflowing.
    if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e15)
        return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs, Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs) + referenceDateMSecs, Qt::UTC);
}

std::optional<QByteArray> hexBytes(QStringView digits) {
    if (digits.size() % 2 != 0)
        return std::nullopt;
    // Can stay uninitialized because each byte is written below, or the whole array is dropped at
    // a bad digit. "4F" gives 4 << 4 | 15 = 79; no digits at all give an empty array, not nothing.
    QByteArray bytes(digits.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(digits[2 * i].unicode());
        const int low = hexDigit(digits[2 * i + 1].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = char(high << 4 | low);
    }
    return bytes;
}

QString hexText(const QVariant &value) {
    return value.toString().toLower();
}

void bind(SqliteStatement &statement, int index, AttributeType type, const QVariant &value) {
    if (value.isNull()) {
        statement.bindNull(index);
        return;
    }
    switch (type) {
    case AttributeType::Uuid:
        // The 16 bytes in network order, the same form that read and compare use.
        statement.bindBlob(index, value.toUuid().toRfc4122());
        break;
    case AttributeType::String:
        if (isUtf8Text(value))
            statement.bindUtf8Text(index, value.toByteArray());
        else
            statement.bindText(index, value.toString());
        break;
    case AttributeType::Binary:
        statement.bindBlob(index, value.toByteArray());
        break;
    case AttributeType::Date:
        statement.bindDouble(index, dateToStored(value.toDateTime()));
        break;
    case AttributeType::Int64:
        statement.bindInt64(index, value.toLongLong());
        break;
    case AttributeType::Bool:
        statement.bindInt64(index, value.toBool() ? 1 : 0);
        break;
    case AttributeType::HexBytes:
        // Anything but digits (never written by this application) is kept as the text it is.
        if (const std::optional<QByteArray> bytes = hexBytes(value.toString()))
            statement.bindBlob(index, *bytes);
        else
            statement.bindText(index, value.toString());
        break;
    }
}

QVariant read(const SqliteStatement &statement, int column, AttributeType type) {
    if (statement.isNull(column))
        return QVariant();
    switch (type) {
    case AttributeType::Uuid:
        return QVariant::fromValue(QUuid::fromRfc4122(statement.columnBlob(column)));
    case AttributeType::String:
        return statement.columnText(column);
    case AttributeType::Binary:
        return statement.columnBlob(column);
    case AttributeType::Date:
        return dateFromStored(statement.columnDouble(column));
    case AttributeType::Int64:
        return QVariant::fromValue(statement.columnInt64(column));
    case AttributeType::Bool:
        return statement.columnInt64(column) != 0;
    case AttributeType::HexBytes: {
        // The column can hold either form, so the stored type decides: text comes back in the case
        // it was kept in, bytes as lower-case digits.
        if (statement.isText(column))
            return statement.columnText(column);
        const QByteArrayView bytes = statement.columnBlobView(column);
        // fromRawData copies nothing, so the column's bytes must stay valid until toHex has built
        // its own array; the statement must not step in between.
        return QString::fromLatin1(QByteArray::fromRawData(bytes.data(), bytes.size()).toHex());
    }
    }
    return QVariant();
}

int compare(AttributeType type, const QVariant &a, const QVariant &b) {
    const bool aNull = a.isNull();
    const bool bNull = b.isNull();
    // Negated so that null sorts first: null against a value is threeWay(false, true) = -1, and
    // two nulls give 0.
    if (aNull || bNull)
        return threeWay(!aNull, !bNull);
    switch (type) {
    case AttributeType::Uuid:
        return threeWay(a.toUuid().toRfc4122(), b.toUuid().toRfc4122());
    case AttributeType::String:
        // Byte order differs from QString's own: U+FFFD comes before U+1F600 in UTF-8 (EF before
        // F0), but after it in UTF-16, where the surrogate D83D is smaller.
        return threeWay(utf8Of(a), utf8Of(b));
    case AttributeType::Binary:
        return threeWay(a.toByteArray(), b.toByteArray());
    case AttributeType::Date:
        return threeWay(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    case AttributeType::Int64:
        return threeWay(a.toLongLong(), b.toLongLong());
    case AttributeType::Bool:
        return threeWay(a.toBool(), b.toBool());
    case AttributeType::HexBytes:
        // Lower-case digits sort as the bytes they spell; either case names the same bytes.
        return threeWay(hexText(a), hexText(b));
    }
    return 0;
}

bool equal(AttributeType type, const QVariant &a, const QVariant &b) {
    if (a.isNull() != b.isNull())
        return false;
    if (a.isNull())
        return true;
    if (type == AttributeType::String) {
        if (isUtf8Text(a) || isUtf8Text(b)) {
            // Compared without decoding a large text held as UTF-8.
            const QByteArray aBytes = isUtf8Text(a) ? a.toByteArray() : QByteArray();
            const QByteArray bBytes = isUtf8Text(b) ? b.toByteArray() : QByteArray();
            const QString aText = isUtf8Text(a) ? QString() : a.toString();
            const QString bText = isUtf8Text(b) ? QString() : b.toString();
            // The views own no text, so the four locals above must outlive this call. One side may
            // be UTF-8 and the other UTF-16; they are still matched by character.
            return QAnyStringView::equal(isUtf8Text(a) ? QAnyStringView(QUtf8StringView(aBytes)) : aText,
                                         isUtf8Text(b) ? QAnyStringView(QUtf8StringView(bBytes)) : bText);
        }
        return a.toString() == b.toString();
    }
    if (type == AttributeType::Binary) {
        // A value still in its file is the same value only as the same file.
        if (SpooledValue::in(a) || SpooledValue::in(b))
            return SpooledValue::in(a) == SpooledValue::in(b);
        return a.toByteArray() == b.toByteArray();
    }
    return compare(type, a, b) == 0;
}

} // namespace AttributeCodec
