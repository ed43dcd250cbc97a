/*
 * Writes byte counts as text in decimal units and measures the bytes of files and of strings.
 * formattedByteCount settles zero and counts below 1000 first, then walks up the units and rounds
 * in whole-number arithmetic, with groupedInteger writing the integer part. The two measuring
 * functions stand apart from it and share no state.
 */
#include "model/ByteCount.h"

#include <QFile>
#include <QLocale>

#include <sys/stat.h>

namespace {

// 64 bits would overflow when the lowest qint64 is negated, or when a large count is multiplied by
// the scale.
__extension__ typedef __int128 Wide;

QString groupedInteger(Wide value) {
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(value % 10)));
        value /= 10;
    } while (value > 0);
    // Commas go in from the right, so positions further left stay valid: 1234567 gets one at 4,
    // then one at 1. The value must not be negative.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

} // namespace

QString formattedByteCount(qint64 byteCount) {
    if (byteCount == 0)
        return QStringLiteral("Zero KB");
    const bool negative = byteCount < 0;
    const Wide magnitude = negative ? -Wide(byteCount) : Wide(byteCount);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude == 1)
        return sign + QStringLiteral("1 byte");
    if (magnitude < 1000)
        return sign + groupedInteger(magnitude) + QStringLiteral(" bytes");

    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Fraction digits per unit: none for KB, one for MB, two from GB on.
    static const int fractionDigits[] = {0, 1, 2, 2, 2, 2};
    Wide divisor = 1000;
    for (int unit = 0; unit < 6; ++unit, divisor *= 1000) {
        // Moves on until the count is below 1000 of the unit; EB takes whatever is left.
        if (unit < 5 && magnitude >= divisor * 1000)
            continue;
        Wide scale = 1;
        for (int i = 0; i < fractionDigits[unit]; ++i)
            scale *= 10;
        // Exact decimal rounding, half to even, as the formatter's number formatting does.
        const Wide numerator = magnitude * scale;
        Wide quotient = numerator / divisor;
        const Wide remainder = numerator % divisor;
        // 2,345,000,000 bytes give quotient 234 with exactly half left over: 234 is even and
        // stays, "2.34 GB". 2,355,000,000 give 235, which is odd and becomes "2.36 GB".
        if (remainder * 2 > divisor || (remainder * 2 == divisor && quotient % 2 == 1))
            ++quotient;
        if (unit < 5 && quotient >= 1000 * scale)
            continue; // rounds up to the next unit: 999,999 bytes is "1 MB"
        QString text = groupedInteger(quotient / scale);
        Wide fraction = quotient % scale;
        if (fraction != 0) {
            // The padding keeps leading zeros: a fraction of 5 in GB is "05", as in "1.05 GB".
            // Trailing zeros are dropped, so 50 reads ".5".
            QString digits =
                QString::number(qint64(fraction)).rightJustified(fractionDigits[unit], QLatin1Char('0'));
            while (digits.endsWith(QLatin1Char('0')))
                digits.chop(1);
            text += QLatin1Char('.') + digits;
        }
        return sign + text + QLatin1Char(' ') + QLatin1String(units[unit]);
    }
    return QString();
}

std::optional<qint64> fileSizeOnDisk(const QString &path) {
    if (path.isEmpty())
        return std::nullopt;
    struct stat info {};
    // stat follows symbolic links, so a link reports on its target and a dangling one gives
    // nothing.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    if (S_ISREG(info.st_mode))
        return qint64(info.st_size);
    if (S_ISDIR(info.st_mode))
        return std::nullopt; // folders have neither a file size nor an allocated size of their own
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    return qint64(info.st_blocks) * 512;
}

qint64 utf8ByteCount(QStringView text) {
    qint64 length = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            // Steps over the low half, already counted in the four bytes; otherwise it would add
            // three more as a lone surrogate.
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}
