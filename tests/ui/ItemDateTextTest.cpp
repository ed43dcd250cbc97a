/*
 * Checks the one-line date text of an item: English month, day, year, a middle dot and a 24-hour
 * time, with seconds dropped. The first test passes the zone explicitly; the second leaves it out
 * and changes the process-wide locale and TZ, which it must put back for later tests.
 */
#include "ui/ItemDateText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

TEST(FormattedItemDateTest, WritesTheFixedEnglishTextInTheGivenZone) {
    // A named zone needs the system's time zone data; without it the Berlin rows would mean
    // nothing, so the test stops here.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const struct {
        QDateTime date;
        QTimeZone zone;
        const char *text;
    } cases[] = {
        {utc(2025, 3, 7, 14, 5), QTimeZone::utc(), "Mar 7, 2025 \u00B7 14:05"},
        {utc(2025, 3, 7, 9, 3), QTimeZone::utc(), "Mar 7, 2025 \u00B7 09:03"},
        {utc(2025, 3, 7, 0, 0, 59), QTimeZone::utc(), "Mar 7, 2025 \u00B7 00:00"},
        {utc(2025, 12, 25, 23, 59), QTimeZone::utc(), "Dec 25, 2025 \u00B7 23:59"},
        // The local day and hour, not the UTC ones: winter and summer time.
        {utc(2025, 3, 7, 13, 5), berlin, "Mar 7, 2025 \u00B7 14:05"},
        {utc(2025, 7, 31, 22, 30), berlin, "Aug 1, 2025 \u00B7 00:30"},
        {utc(2025, 1, 1, 2, 0), QTimeZone(-5 * 3600), "Dec 31, 2024 \u00B7 21:00"},
        // The zone the date was made in does not matter, only the instant.
        {QDateTime(QDate(2025, 3, 7), QTime(14, 5), QTimeZone(9 * 3600)), QTimeZone::utc(),
         "Mar 7, 2025 \u00B7 05:05"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formattedItemDate(c.date, c.zone).toStdString(), c.text)
            << c.date.toString(Qt::ISODate).toStdString();
}

TEST(FormattedItemDateTest, IgnoresTheUsersLanguageAndUsesTheirTimeZone) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char *previousTz = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedTz = previousTz ? previousTz : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();

    // 05:05 UTC is 14:05 in Tokyo, nine hours ahead. EXPECT rather than ASSERT lets a failure
    // still reach the restoring code below.
    EXPECT_EQ(formattedItemDate(utc(2025, 3, 7, 5, 5)).toStdString(), "Mar 7, 2025 \u00B7 14:05");

    QLocale::setDefault(previous);
    if (previousTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
