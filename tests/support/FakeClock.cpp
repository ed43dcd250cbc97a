/*
 * Keeps delayed calls in a list and runs them inside advance(), on the caller's stack, with the
 * clock set to each call's due time.
 */
#include "support/FakeClock.h"

#include <QtGlobal>

#include <algorithm>

struct FakeClock::Entry : DelayedCall {
    Duration due{};
    quint64 sequence = 0;
    std::function<void()> function;
    bool pending = true;

    void cancel() override { pending = false; }
    bool isPending() const override { return pending; }
};

std::shared_ptr<DelayedCall> FakeClock::callAfter(std::chrono::milliseconds delay,
                                                  std::function<void()> function) {
    auto entry = std::make_shared<Entry>();
    entry->due = m_now + delay;
    entry->sequence = m_sequence++;
    entry->function = std::move(function);
    m_entries.push_back(entry);
    return entry;
}

void FakeClock::advance(Duration duration) {
    const Duration target = m_now + duration;
    for (;;) {
        // The list is searched anew each round because a call may add or cancel others. In
        // advance(100 ms), a call due at 30 that schedules one 50 later sees it run at 80, in the
        // same advance.
        std::erase_if(m_entries, [](const auto &entry) { return !entry->pending; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            // Calls due at the same time run in the order they were scheduled.
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        std::shared_ptr<Entry> entry = *next;
        // The maximum keeps time from running backwards when an entry is already overdue.
        m_now = std::max(m_now, entry->due);
        // Cleared before the call, so the entry no longer reports itself as pending while its
        // function runs.
        entry->pending = false;
        entry->function();
    }
    m_now = target;
}

int FakeClock::pendingCount() const {
    // Cancelled entries stay in the list until the next advance(), so the flag is counted, not the
    // size.
    return int(
        std::count_if(m_entries.begin(), m_entries.end(), [](const auto &entry) { return entry->pending; }));
}
