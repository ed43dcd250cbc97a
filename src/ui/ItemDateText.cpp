/*
 * Formats a date and time as fixed English text, after converting it to the wanted time zone.
 */
#include "ui/ItemDateText.h"

#include <QLocale>

namespace {

// The middle dot (U+00B7) is quoted as literal text.
const QString itemDateFormat = QStringLiteral("MMM d, yyyy '\u00B7' HH:mm");

} // namespace

QString formattedItemDate(const QDateTime &date) {
    return formattedItemDate(date, QTimeZone::systemTimeZone());
}

QString formattedItemDate(const QDateTime &date, const QTimeZone &zone) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // An invalid zone falls back to the system's local time.
    return english.toString(zone.isValid() ? date.toTimeZone(zone) : date.toLocalTime(), itemDateFormat);
}
