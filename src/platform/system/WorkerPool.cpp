#include "platform/system/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

WorkerPool::WorkerPool(QString name, int maxThreads, bool threadsRetire)
    : m_name(std::move(name)) {
    m_threads.setObjectName(m_name);
    m_threads.setMaxThreadCount(std::max(1, maxThreads));
    if (!threadsRetire)
        m_threads.setExpiryTimeout(-1);
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::start(std::function<void()> job) {
    m_threads.start(std::move(job));
}

void WorkerPool::runParts(int parts, const std::function<void(int)> &part) {
    if (parts <= 0)
        return;
    struct Shared {
        explicit Shared(int count)
            : taken(size_t(count)) {}
        std::vector<std::atomic<bool>> taken;
        std::mutex mutex;
        std::condition_variable finished;
        int running = 0; // parts taken up by pool threads and not finished yet
    };
    auto shared = std::make_shared<Shared>(parts);
    // The caller's frame outlives every part a pool thread takes up (it waits for them below), so
    // a pool thread may use `part` by reference; one taking up nothing touches only `shared`.
    const std::function<void(int)> *work = &part;
    for (int index = 1; index < parts; ++index) {
        m_threads.start([shared, work, index] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->taken[size_t(index)].exchange(true))
                    return;
                ++shared->running;
            }
            (*work)(index);
            std::lock_guard lock(shared->mutex);
            if (--shared->running == 0)
                shared->finished.notify_all();
        });
    }
    shared->taken[0] = true;
    part(0);
    for (int index = 1; index < parts; ++index) {
        bool mine = false;
        {
            std::lock_guard lock(shared->mutex);
            mine = !shared->taken[size_t(index)].exchange(true);
        }
        if (mine)
            part(index);
    }
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->running == 0; });
}

void WorkerPool::shutdown() {
    m_threads.clear();
    m_threads.waitForDone();
}

void WorkerPool::waitForDone() {
    m_threads.waitForDone();
}
