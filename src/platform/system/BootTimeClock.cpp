/*
 * Keeps delayed calls as deadlines in one unsorted list, with a single alarm set for the earliest.
 * callAfter() and forget() change the list and then have setAlarm() bring the alarm into line;
 * when it goes off, ring() runs the calls that are due and sets the next one. Calls and the
 * alarm's callback hold only weak references to m_self, so either can outlive the clock without
 * reaching into it.
 */
#include "platform/system/BootTimeClock.h"

#include "platform/system/BootTimeAlarm.h"

#include <algorithm>
#include <tuple>
#include <utility>

struct BootTimeClock::Call : DelayedCall {
    Duration due{};
    std::uint64_t sequence = 0;
    std::function<void()> function;
    std::weak_ptr<BootTimeClock *> clock;
    bool pending = true;

    void cancel() override {
        // A second cancel, or one after the call has run, stops here.
        if (!std::exchange(pending, false))
            return;
        function = nullptr;
        if (const std::shared_ptr<BootTimeClock *> owner = clock.lock())
            (*owner)->forget(this);
    }
    bool isPending() const override { return pending; }

    // Equal deadlines are ordered by sequence, so calls due at the same moment run in the order
    // they were made.
    bool before(const Call &other) const {
        return std::tie(due, sequence) < std::tie(other.due, other.sequence);
    }
};

BootTimeClock::BootTimeClock()
    : m_ownAlarm(BootTimeAlarm::system())
    , m_alarm(*m_ownAlarm) {}

BootTimeClock::BootTimeClock(BootTimeAlarm &alarm)
    : m_alarm(alarm) {}

BootTimeClock::~BootTimeClock() {
    m_alarm.clearAlarm();
}

MonotonicClock::Duration BootTimeClock::now() const {
    return m_alarm.now();
}

std::shared_ptr<DelayedCall> BootTimeClock::callAfter(std::chrono::milliseconds delay,
                                                      std::function<void()> function) {
    auto call = std::make_shared<Call>();
    // A negative delay counts as zero. Such a call is due now but still runs from the alarm, not
    // from inside callAfter().
    call->due = now() + std::max(delay, std::chrono::milliseconds(0));
    call->sequence = m_sequence++;
    call->function = std::move(function);
    call->clock = m_self;
    m_calls.push_back(call);
    setAlarm();
    return call;
}

void BootTimeClock::forget(const Call *call) {
    std::erase_if(m_calls, [call](const std::shared_ptr<Call> &held) { return held.get() == call; });
    setAlarm();
}

void BootTimeClock::setAlarm() {
    const auto earliest = std::min_element(m_calls.cbegin(), m_calls.cend(),
                                           [](const auto &a, const auto &b) { return a->before(*b); });
    if (earliest == m_calls.cend()) {
        if (std::exchange(m_alarmAt, std::nullopt))
            m_alarm.clearAlarm();
        return;
    }
    const Duration at = (*earliest)->due;
    // Adding a later deadline leaves the earliest as it was, and the alarm is not set again.
    if (m_alarmAt == at)
        return;
    m_alarmAt = at;
    m_alarm.setAlarm(at, [self = std::weak_ptr<BootTimeClock *>(m_self)] {
        if (const std::shared_ptr<BootTimeClock *> clock = self.lock())
            (*clock)->ring();
    });
}

void BootTimeClock::ring() {
    // The alarm is spent. If its time stayed remembered, setAlarm() would take a remaining call
    // with that same deadline as already covered and set nothing.
    m_alarmAt.reset();
    const Duration now = this->now();
    // A call made by one that runs here waits for the next alarm, even one due at once: a call that
    // keeps scheduling itself never holds the event loop.
    const std::uint64_t madeBefore = m_sequence;
    // Searched from the start on each turn, because the function just run may have added or
    // cancelled calls and so invalidated the iterators.
    for (;;) {
        auto next = m_calls.end();
        for (auto call = m_calls.begin(); call != m_calls.end(); ++call) {
            if ((*call)->sequence < madeBefore && (*call)->due <= now &&
                (next == m_calls.end() || (*call)->before(**next)))
                next = call;
        }
        if (next == m_calls.end())
            break;
        const std::shared_ptr<Call> call = std::move(*next);
        m_calls.erase(next);
        // Settled before the function runs: inside it isPending() is false, and cancelling its own
        // call does nothing.
        call->pending = false;
        if (const std::function<void()> function = std::exchange(call->function, nullptr))
            function();
    }
    setAlarm();
}
