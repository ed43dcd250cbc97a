#pragma once

#include <chrono>
#include <functional>
#include <memory>

class DelayedCall;
class MonotonicClock;

// The timing of the update button's highlight: while it may animate, the highlight jumps back to
// its start, waits 1.8 s, crosses the word in 1.8 s and rests 1.8 s, over and over; so a sweep
// starts every 5.4 s, the first 1.8 s after the window becomes active. A change of whether it may
// animate restarts it; when it may not, it stops without moving the highlight.
class UpdateShimmerSweep {
public:
    static constexpr std::chrono::milliseconds startDelay{1800};
    static constexpr std::chrono::milliseconds sweepDuration{1800};
    // From the start of one sweep's animation to the next jump back: the sweep and its rest.
    static constexpr std::chrono::milliseconds sweepAndRest{3600};

    // The highlight is drawn (and moves) only with motion allowed in an active window.
    static bool isAnimating(bool reduceMotion, bool windowActive) { return !reduceMotion && windowActive; }

    // apply(isSweeping, animated): false puts the highlight at its start at once; true sends it
    // across the word over sweepDuration.
    UpdateShimmerSweep(MonotonicClock &clock, std::function<void(bool isSweeping, bool animated)> apply);
    ~UpdateShimmerSweep();

    // Cancels the running loop and starts a new one when animating is true.
    void restart(bool animating);
    void stop();
    bool isRunning() const;

private:
    void jumpBack();

    MonotonicClock &m_clock;
    std::function<void(bool, bool)> m_apply;
    std::shared_ptr<DelayedCall> m_pending;
};
