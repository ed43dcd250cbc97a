#include "sync/CloudSyncDate.h"

#include <cmath>

namespace {

// 1 January 2001 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = 978'307'200'000;

qint64 msecsSinceReference(const QDate &date) {
    return QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - referenceDateMSecs;
}

} // namespace

CloudSyncDate CloudSyncDate::fromDateTime(const QDateTime &dateTime) {
    // One division of an exact integer: the double closest to the true value, the same every time.
    return CloudSyncDate(double(dateTime.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0);
}

QDateTime CloudSyncDate::toDateTime() const {
    if (!isReadable())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(std::llround(m_seconds * 1000.0) + referenceDateMSecs, Qt::UTC);
}

bool CloudSyncDate::isReadable() const {
    static const double earliest = double(msecsSinceReference(QDate(1, 1, 1))) / 1000.0;
    static const double end = double(msecsSinceReference(QDate(10000, 1, 1))) / 1000.0;
    return std::isfinite(m_seconds) && m_seconds >= earliest && m_seconds < end;
}
