#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// An item's time as the fixed English text of the item details, "Mar 7, 2025 · 14:05": the
// abbreviated month, the day, the year, a middle dot and the 24-hour time, whatever the user's
// language or clock preference. The time is shown in the user's time zone.
QString formattedItemDate(const QDateTime &date);
// The same text in a given time zone.
QString formattedItemDate(const QDateTime &date, const QTimeZone &zone);
