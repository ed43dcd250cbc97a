#pragma once

#include <chrono>
#include <functional>
#include <memory>

// The system's continuous clock (CLOCK_BOOTTIME), which keeps counting while the machine sleeps,
// with one alarm set on it. A timer that counts down only while the machine is awake is late by
// every suspend; an alarm set here for a time that passed during a suspend goes off as soon as the
// machine wakes up, and nothing wakes the process before the alarm's time. Main thread only.
class BootTimeAlarm {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~BootTimeAlarm();
    // The time on the clock.
    virtual Duration now() const = 0;
    // Calls `ring` once, from the event loop, when the clock reaches `at` (at the next turn when it
    // has already), in place of the alarm set before.
    virtual void setAlarm(Duration at, std::function<void()> ring) = 0;
    virtual void clearAlarm() = 0;

    // The kernel's: a timer file descriptor on CLOCK_BOOTTIME that the event loop watches.
    static std::unique_ptr<BootTimeAlarm> system();
};
