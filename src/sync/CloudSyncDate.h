#pragma once

#include <QDateTime>

#include <compare>

// A point in time as sync records carry it: seconds, with fraction, since 1 January 2001 00:00:00
// UTC, held as a double. Records compare dates exactly, so the value is kept as it was read and
// never passes through a millisecond clock on its way back out.
class CloudSyncDate {
public:
    constexpr CloudSyncDate() = default;
    constexpr explicit CloudSyncDate(double secondsSinceReferenceDate)
        : m_seconds(secondsSinceReferenceDate) {}

    // The stored history keeps milliseconds; the conversion is exact both ways for those.
    static CloudSyncDate fromDateTime(const QDateTime &dateTime);
    QDateTime toDateTime() const;

    // Finite and within the years 1 to 9999 (UTC): only such dates can become a stored time.
    bool isReadable() const;

    double secondsSinceReferenceDate() const { return m_seconds; }
    CloudSyncDate addingSeconds(double seconds) const { return CloudSyncDate(m_seconds + seconds); }

    // Exact comparison of the two doubles.
    friend bool operator==(CloudSyncDate a, CloudSyncDate b) { return a.m_seconds == b.m_seconds; }
    friend bool operator<(CloudSyncDate a, CloudSyncDate b) { return a.m_seconds < b.m_seconds; }
    friend bool operator>(CloudSyncDate a, CloudSyncDate b) { return b < a; }

private:
    double m_seconds = 0;
};
