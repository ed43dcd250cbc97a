#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A call scheduled for later; cancelling it before it runs means it never runs.
class DelayedCall {
public:
    virtual ~DelayedCall();
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// The continuous (monotonic) clock that debounces and expiries wait on. Tests substitute a fake
// that they advance by hand instead of waiting.
class MonotonicClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~MonotonicClock();
    virtual Duration now() const = 0;
    // Runs the function on the main thread after the delay, unless cancelled first.
    virtual std::shared_ptr<DelayedCall> callAfter(std::chrono::milliseconds delay,
                                                   std::function<void()> function) = 0;

    static MonotonicClock &system();
};
