/*
 * Holds one alarm against a time that suspend() moves, and queues its ring on the event loop once
 * the time has come.
 */
#include "support/FakeBootTimeAlarm.h"

#include <QTimer>

#include <utility>

void FakeBootTimeAlarm::setAlarm(Duration at, std::function<void()> ring) {
    ++m_settings;
    m_alarmAt = at;
    m_ring = std::move(ring);
    ringWhenDue();
}

void FakeBootTimeAlarm::clearAlarm() {
    ++m_settings;
    m_alarmAt.reset();
    m_ring = nullptr;
}

void FakeBootTimeAlarm::suspend(Duration duration) {
    m_now += duration;
    ringWhenDue();
}

void FakeBootTimeAlarm::ringWhenDue() {
    if (!m_alarmAt || *m_alarmAt > m_now)
        return;
    QTimer::singleShot(0, &m_rings, [this, setting = m_settings] {
        // Setting or clearing an alarm changes the number, which drops older rings. Two rings
        // queued for one setting run once, as the first empties m_ring.
        if (setting != m_settings || !m_ring)
            return;
        m_alarmAt.reset();
        std::exchange(m_ring, nullptr)();
    });
}
