#pragma once

#include "platform/system/OwnerMailbox.h"

#include <QList>
#include <QString>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

// Threads for one kind of work, by name. Work leaves the calling thread only through here, and
// comes back through the owner's mailbox: on the owner's thread, only while the owner lives.
// Ending a pool drops the work not started and waits for the work running; the application ends
// its pools in order as it quits (WorkerPools), never leaving a thread behind.
class WorkerPool {
public:
    // `threadsRetire`: idle threads end after a while; false keeps each thread for the pool's
    // life (work that keeps state per thread).
    WorkerPool(QString name, int maxThreads, bool threadsRetire = true);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    const QString &name() const { return m_name; }
    int maxThreads() const { return m_threads.maxThreadCount(); }

    // Runs the job on a thread of the pool; nothing comes back.
    void start(std::function<void()> job);

    // Runs `work()` on the pool, then `done(result)` on the owner's thread, unless the owner is
    // destroyed first: then the result is simply dropped, and work not started yet is skipped.
    // Work may take the owner's mailbox to tell of its progress (OwnerMailbox::job). Call on the
    // owner's thread.
    template <typename Work, typename Done> void run(QObject *owner, Work work, Done done) {
        start(OwnerMailbox::job(owner, std::move(work), std::move(done)));
    }

    // Runs `work()` on the pool; its result (or exception) comes through the future. The caller
    // may wait for it: the future never waits on destruction.
    template <typename Work> auto submit(Work work) -> std::future<std::invoke_result_t<Work &>> {
        using Result = std::invoke_result_t<Work &>;
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        start([promise, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future;
    }

    // Runs `part(0)` … `part(parts - 1)` at once, on the pool and on the calling thread, and
    // returns when all have finished. A part no pool thread has taken up by the time the caller
    // is free runs on the caller, so a busy or ending pool (or a caller on one of its threads)
    // slows the work but never stalls it.
    void runParts(int parts, const std::function<void(int part)> &part);

    // `map(item)` for every item, spread over the pool and the calling thread; the results in the
    // items' order. `map` runs on several threads at once.
    template <typename T, typename Map> auto mapped(const QList<T> &items, Map map) {
        using Result = std::invoke_result_t<Map &, const T &>;
        QList<Result> results(items.size());
        Result *out = results.data();
        const qsizetype count = items.size();
        const int parts = int(std::min<qsizetype>(count, qsizetype(maxThreads()) + 1));
        runParts(parts, [&](int part) {
            for (qsizetype i = part; i < count; i += parts)
                out[i] = map(items[i]);
        });
        return results;
    }

    // Drops the work not started and waits for the work running. The pool stays usable.
    void shutdown();
    // Waits for all work, started or queued (tests, benchmarks).
    void waitForDone();

private:
    QString m_name;
    QThreadPool m_threads;
};
