#include "platform/system/SerialWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct SerialWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false; // a job is under way
    bool stopping = false;
    bool started = false; // the thread was made (with the first job)
    std::thread thread;   // joined workers only; touched under the lock until stopping is set
};

SerialWorker::SerialWorker(Ending ending)
    : m_state(std::make_shared<State>())
    , m_ending(ending) {}

void SerialWorker::loop(const std::shared_ptr<State> &state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        if (state->stopping)
            break;
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running = true;
        lock.unlock();
        job();
        job = nullptr; // what the job holds goes here, not under the lock
        lock.lock();
        state->running = false;
        if (state->jobs.empty())
            state->idle.notify_all();
    }
    state->idle.notify_all();
}

SerialWorker::~SerialWorker() {
    stop();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopping)
            return;
        m_state->jobs.push_back(std::move(job));
        if (!m_state->started) {
            m_state->started = true;
            // The thread holds the state, so that a detached one may outlive this object.
            std::thread thread([state = m_state] { loop(state); });
            if (m_ending == Ending::joined)
                m_state->thread = std::move(thread);
            else
                thread.detach();
        }
    }
    m_state->wake.notify_one();
}

void SerialWorker::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->jobs);
    }
    m_state->wake.notify_all();
    m_state->idle.notify_all();
    if (m_ending == Ending::joined && m_state->thread.joinable()) {
        // A job that ends its own worker cannot wait for itself: its thread ends after it.
        if (m_state->thread.get_id() == std::this_thread::get_id())
            m_state->thread.detach();
        else
            m_state->thread.join();
    }
    // The dropped jobs (and what they hold) go here, on the caller's thread, not under the lock.
}

void SerialWorker::waitUntilIdle() {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock,
                       [&] { return m_state->stopping || (m_state->jobs.empty() && !m_state->running); });
}
