#pragma once

#include "platform/system/WorkerPools.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What a CloudSyncTask awaits: an operation that reports once through a callback, from any
// thread. The coroutine always resumes on the main thread on a later turn of the event loop, never
// inside the operation's call, so an operation may report before it returns. When `alive` has
// gone false by then (its owner is gone), the coroutine is destroyed instead of resumed.
template <typename T> class CloudSyncResumption {
public:
    using Report = std::function<void(T)>;
    using Start = std::function<void(Report)>;

    CloudSyncResumption(std::shared_ptr<const bool> alive, Start start)
        : m_alive(std::move(alive))
        , m_start(std::move(start))
        , m_result(std::make_shared<std::optional<T>>()) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto result = m_result;
        auto alive = m_alive;
        m_start([result, alive, handle](T value) {
            *result = std::move(value);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, handle] {
                    if (*alive)
                        handle.resume();
                    else
                        handle.destroy();
                },
                Qt::QueuedConnection);
        });
    }

    T await_resume() { return std::move(**m_result); }

private:
    std::shared_ptr<const bool> m_alive;
    Start m_start;
    std::shared_ptr<std::optional<T>> m_result;
};

// Runs work on the sync pool and resumes the awaiting coroutine on the main thread with its result.
template <typename Work>
auto onWorkerThread(std::shared_ptr<const bool> alive, Work work)
    -> CloudSyncResumption<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    return CloudSyncResumption<Result>(
        std::move(alive), [work = std::move(work)](std::function<void(Result)> report) mutable {
            WorkerPools::sync().start(
                [work = std::move(work), report = std::move(report)]() mutable { report(work()); });
        });
}
