#pragma once

#include <condition_variable>
#include <mutex>

// Holds a worker thread at a point of the test's choosing until the test lets it go on: the test
// acts meanwhile (saves, cancels) without any timing. The worker calls reached(); the test waits
// for that with waitUntilReached() and releases it with open().
class WorkerGate {
public:
    // On the worker: blocks until open().
    void reached() {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitUntilReached() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_reached; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};
