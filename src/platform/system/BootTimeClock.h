#pragma once

#include "platform/system/MonotonicClock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class BootTimeAlarm;

// The continuous clock the application's debounces and expiries wait on. It counts the time the
// machine sleeps, so a window such as "undo for six seconds" does not stretch over a suspend, and a
// deadline that passed during one is met as the machine wakes up. Every delayed call is a deadline
// on the clock, and one alarm is set for the earliest: an idle process is woken by nothing else.
// Main thread only.
class BootTimeClock : public MonotonicClock {
public:
    // On the system's boot-time clock.
    BootTimeClock();
    // On another (a test's).
    explicit BootTimeClock(BootTimeAlarm &alarm);
    ~BootTimeClock() override;
    BootTimeClock(const BootTimeClock &) = delete;
    BootTimeClock &operator=(const BootTimeClock &) = delete;

    Duration now() const override;
    std::shared_ptr<DelayedCall> callAfter(std::chrono::milliseconds delay,
                                           std::function<void()> function) override;

private:
    struct Call;

    void forget(const Call *call);
    // Sets the alarm for the earliest deadline, or clears it.
    void setAlarm();
    // Runs the calls whose deadline has passed, earliest first.
    void ring();

    std::unique_ptr<BootTimeAlarm> m_ownAlarm;
    BootTimeAlarm &m_alarm;
    std::vector<std::shared_ptr<Call>> m_calls;
    std::uint64_t m_sequence = 0;
    std::optional<Duration> m_alarmAt;
    // The calls reach the clock through it while it lives.
    std::shared_ptr<BootTimeClock *> m_self = std::make_shared<BootTimeClock *>(this);
};
