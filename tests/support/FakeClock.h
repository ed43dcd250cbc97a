#pragma once

#include "platform/system/MonotonicClock.h"

#include <QtGlobal>

#include <vector>

// A monotonic clock that only moves when a test advances it; due calls run in time order.
class FakeClock : public MonotonicClock {
public:
    Duration now() const override { return m_now; }
    std::shared_ptr<DelayedCall> callAfter(std::chrono::milliseconds delay,
                                           std::function<void()> function) override;

    void advance(Duration duration);
    int pendingCount() const;

private:
    struct Entry;
    Duration m_now{std::chrono::seconds(1000)};
    quint64 m_sequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
