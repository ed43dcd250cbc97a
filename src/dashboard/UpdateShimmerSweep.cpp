/*
 * Runs an endless loop of delayed calls: jumpBack resets the highlight, the first call starts the
 * sweep and the second returns to jumpBack. Each step replaces m_pending, so stop() has just one
 * call to cancel.
 */
#include "dashboard/UpdateShimmerSweep.h"

#include "platform/system/MonotonicClock.h"

UpdateShimmerSweep::UpdateShimmerSweep(MonotonicClock &clock, std::function<void(bool, bool)> apply)
    : m_clock(clock)
    , m_apply(std::move(apply)) {}

UpdateShimmerSweep::~UpdateShimmerSweep() {
    // The pending callback captures this, so it must not outlive the object.
    stop();
}

void UpdateShimmerSweep::stop() {
    if (m_pending)
        m_pending->cancel();
    m_pending.reset();
}

bool UpdateShimmerSweep::isRunning() const {
    return m_pending && m_pending->isPending();
}

void UpdateShimmerSweep::restart(bool animating) {
    stop();
    if (animating)
        jumpBack();
}

void UpdateShimmerSweep::jumpBack() {
    m_apply(false, false);
    m_pending = m_clock.callAfter(startDelay, [this] {
        m_apply(true, true);
        m_pending = m_clock.callAfter(sweepAndRest, [this] { jumpBack(); });
    });
}
