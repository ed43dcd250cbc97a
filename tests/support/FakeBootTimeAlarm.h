#pragma once

#include "platform/system/BootTimeAlarm.h"

#include <QObject>
#include <QtGlobal>

#include <optional>

// The system's boot-time clock as a test drives it: its time moves only when the test says. A
// suspend is a jump of the time while nothing runs; an alarm whose time passed then goes off at the
// next turn of the event loop, as the kernel's does when the machine wakes up.
class FakeBootTimeAlarm : public BootTimeAlarm {
public:
    Duration now() const override { return m_now; }
    void setAlarm(Duration at, std::function<void()> ring) override;
    void clearAlarm() override;

    // The machine sleeps this long.
    void suspend(Duration duration);
    // When the alarm is set for; absent: no alarm.
    std::optional<Duration> alarmTime() const { return m_alarmAt; }

private:
    // Rings at the next turn of the event loop when the alarm's time has come.
    void ringWhenDue();

    Duration m_now{std::chrono::hours(3)};
    std::optional<Duration> m_alarmAt;
    std::function<void()> m_ring;
    quint64 m_settings = 0; // each alarm set, so that a ring queued for an earlier one is dropped
    QObject m_rings;        // what a queued ring runs in: it goes with this object
};
