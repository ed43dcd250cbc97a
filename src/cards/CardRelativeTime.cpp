/*
 * Words the distance between two moments and keeps the wording on registered cards current. The
 * wording is a pure function of its two times; the rest is a registry of widgets and callbacks,
 * driven by one timer that starts when a card is added and stops when the registry is empty.
 */
#include "cards/CardRelativeTime.h"

#include <cmath>

CardRelativeTime::CardRelativeTime(QObject *parent)
    : QObject(parent) {
    m_timer.setInterval(tickMilliseconds);
    // A coarse timer may drift by a few percent, which lets the system group wake-ups.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CardRelativeTime::tick);
}

QString CardRelativeTime::text(const QDateTime &timestamp, const QDateTime &now) {
    const qint64 seconds = timestamp.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = std::llabs(seconds);
    struct Unit {
        qint64 seconds;
        const char *one;
        const char *many;
    };
    // The largest unit that fits at least once, as a calendar would count it roughly.
    static const Unit units[] = {
        {365 * 86400, "%1 yr.", "%1 yr."}, {30 * 86400, "%1 mo.", "%1 mo."}, {7 * 86400, "%1 wk.", "%1 wk."},
        {86400, "%1 day", "%1 days"},      {3600, "%1 hr.", "%1 hr."},       {60, "%1 min.", "%1 min."},
    };
    QString amount;
    // Units run from largest to smallest, so the first fit wins and the remainder is dropped: 10
    // days read as "1 wk.".
    for (const Unit &unit : units) {
        if (span >= unit.seconds) {
            const qint64 count = span / unit.seconds;
            amount = QString::fromLatin1(count == 1 ? unit.one : unit.many).arg(count);
            break;
        }
    }
    // Reached below 60 seconds; equal times give "0 sec. ago".
    if (amount.isEmpty())
        amount = QStringLiteral("%1 sec.").arg(span);
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

QDateTime CardRelativeTime::now() const {
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void CardRelativeTime::add(QWidget *card, std::function<void()> refresh) {
    // Adding a card again replaces its refresh. The raw pointer is only the key; the QPointer
    // beside it tells whether the widget still exists.
    m_cards.insert(card, {QPointer<QWidget>(card), std::move(refresh)});
    if (!m_timer.isActive())
        m_timer.start();
}

void CardRelativeTime::remove(QWidget *card) {
    m_cards.remove(card);
    if (m_cards.isEmpty())
        m_timer.stop();
}

void CardRelativeTime::tick() {
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // The widget was destroyed without being removed, so its callback must not run.
        if (!it->first) {
            it = m_cards.erase(it);
            continue;
        }
        if (it->second)
            it->second();
        ++it;
    }
    if (m_cards.isEmpty())
        m_timer.stop();
}
