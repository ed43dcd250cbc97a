/*
 * Checks how the worker pool runs work on its threads and hands results back to the thread of an
 * owning object, including owners that are destroyed early, shutdown with work still queued, work
 * split into parts, and futures. Results for an owner arrive through its event loop, so tests must
 * turn that loop before looking. A gate holds pool threads at a known point, which fixes the order
 * of events without sleeping.
 */
#include "platform/system/WorkerPool.h"
#include "platform/system/OwnerMailbox.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// A door the test opens; pool work waits at it.
class Gate {
public:
    void open() {
        std::lock_guard lock(m_mutex);
        // Never set back, so a wait() that comes after open() returns at once and opening twice
        // does no harm.
        m_open = true;
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        // The condition covers both spurious wakeups and a gate opened before the wait began.
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

TEST(WorkerPoolTest, RunsWorkOffTheOwnersThreadAndDeliversOnIt) {
    WorkerPool pool(QStringLiteral("test"), 2);
    QObject owner;
    QThread *worker = nullptr;
    QThread *deliveredOn = nullptr;
    std::optional<int> result;
    pool.run(
        &owner,
        [&worker] {
            worker = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            deliveredOn = QThread::currentThread();
            result = value;
        });
    // Turns the event loop while waiting; blocking this thread instead would keep the delivery
    // from ever running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(deliveredOn, owner.thread());
    EXPECT_NE(worker, owner.thread());
}

TEST(WorkerPoolTest, DeliversOnTheThreadOfAnOwnerLivingElsewhere) {
    WorkerPool pool(QStringLiteral("test"), 1);
    QThread home;
    home.start();
    auto *owner = new QObject;
    owner->moveToThread(&home);
    std::atomic<QThread *> deliveredOn{nullptr};
    // Work is handed over on the owner's own thread, as the pool asks.
    QMetaObject::invokeMethod(
        owner,
        [&pool, owner, &deliveredOn] {
            pool.run(
                owner, [] { return 1; }, [&deliveredOn](int) { deliveredOn = QThread::currentThread(); });
        },
        Qt::BlockingQueuedConnection);
    pool.waitForDone();
    // A blocking call queued behind the delivery returns once the delivery has run.
    QMetaObject::invokeMethod(
        owner, [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(deliveredOn.load(), &home);
    // A QObject has to be deleted on its own thread, so this happens while that thread's loop
    // still runs.
    QMetaObject::invokeMethod(
        owner, [owner] { delete owner; }, Qt::BlockingQueuedConnection);
    home.quit();
    home.wait();
}

// Whether the owner goes while the work runs or after the result is on its way, the result is
// dropped and nothing touches the owner.
TEST(WorkerPoolTest, DropsTheResultOfAnOwnerDestroyedFirst) {
    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "destroyed while the work runs" : "destroyed with the result queued");
        WorkerPool pool(QStringLiteral("test"), 1);
        auto *owner = new QObject;
        Gate gate;
        auto resultAlive = std::make_shared<int>(7);
        std::weak_ptr<int> resultGone = resultAlive;
        bool delivered = false;
        // The work takes over the only strong reference, so the weak pointer expires exactly when
        // the pool has let go of both the work and its result.
        pool.run(
            owner,
            [&gate, held = std::move(resultAlive)] {
                gate.wait();
                return held;
            },
            [&delivered, owner](const std::shared_ptr<int> &) { delivered = owner->objectName().isEmpty(); });
        // In the first case the gate is still shut, so the work cannot have finished when the
        // owner goes. In the second the work is done but no event has been processed, so the
        // delivery is still waiting.
        if (whileRunning) {
            delete owner;
            gate.open();
            pool.waitForDone();
        } else {
            gate.open();
            pool.waitForDone();
            delete owner;
        }
        // Gives a delivery that was wrongly kept the chance to run before the checks.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(delivered);
        EXPECT_TRUE(resultGone.expired()); // and the result was let go
    }
}

TEST(WorkerPoolTest, ShutdownDropsQueuedWorkAndWaitsForTheRunning) {
    WorkerPool pool(QStringLiteral("test"), 1);
    Gate gate;
    std::atomic<bool> runningFinished{false};
    std::atomic<bool> queuedRan{false};
    pool.start([&] {
        gate.wait();
        runningFinished = true;
    });
    // The queued job opens the gate as it is dropped, so shutdown() can only return after the
    // running job has gone on to its end.
    std::shared_ptr<void> opensWhenDropped(nullptr, [&gate](void *) { gate.open(); });
    pool.start([&queuedRan, opensWhenDropped] { queuedRan = true; });
    // Leaves the queued job with the last reference, so dropping the job runs the deleter, which
    // shared_ptr calls even for a null pointer. Otherwise the gate would stay shut and shutdown()
    // would wait for ever.
    opensWhenDropped.reset();
    pool.shutdown();
    EXPECT_TRUE(runningFinished);
    EXPECT_FALSE(queuedRan);

    // Still usable afterwards.
    std::atomic<bool> ranAfter{false};
    pool.start([&] { ranAfter = true; });
    pool.waitForDone();
    EXPECT_TRUE(ranAfter);
}

TEST(WorkerPoolTest, RunsEveryPartOnceEvenWhenThePoolIsBusy) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "every pool thread busy" : "pool idle");
        WorkerPool pool(QStringLiteral("test"), 2);
        Gate gate;
        // Takes up both pool threads, so runParts() can only finish if the calling thread does the
        // parts itself.
        if (busy) {
            pool.start([&gate] { gate.wait(); });
            pool.start([&gate] { gate.wait(); });
        }
        constexpr int parts = 6;
        std::mutex mutex;
        // A multiset, because a plain set would hide a part that ran twice.
        std::multiset<int> ran;
        std::set<QThread *> threads;
        pool.runParts(parts, [&](int part) {
            std::lock_guard lock(mutex);
            ran.insert(part);
            threads.insert(QThread::currentThread());
        });
        EXPECT_EQ(ran, (std::multiset<int>{0, 1, 2, 3, 4, 5}));
        if (busy) {
            EXPECT_EQ(threads, std::set<QThread *>{QThread::currentThread()});
        }
        // The waiting jobs must be released and finished before the gate goes out of scope, or
        // they would touch a destroyed object.
        gate.open();
        pool.waitForDone();
    }
}

TEST(WorkerPoolTest, MailboxRunsAtOnceOnTheOwnersThreadAndClosesWithIt) {
    auto *owner = new QObject;
    const OwnerMailbox mailbox = OwnerMailbox::of(owner);
    EXPECT_EQ(owner->children().size(), 1); // one per owner, however often asked
    (void)OwnerMailbox::of(owner);
    EXPECT_EQ(owner->children().size(), 1);
    int calls = 0;
    // No event loop turns here, so the count can only rise if the call runs immediately.
    mailbox.deliver([&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(mailbox.isOpen());
    delete owner;
    EXPECT_FALSE(mailbox.isOpen());
    // Once the owner is gone the mailbox drops the call, and the count stays at 1.
    mailbox.deliver([&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(WorkerPoolTest, SubmittedWorkHandsItsResultOrItsFailureToTheFuture) {
    WorkerPool pool(QStringLiteral("test"), 1);
    std::future<int> value = pool.submit([] { return 6 * 7; });
    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and not fit the future. The exception is kept and thrown again by get().
    std::future<int> failure = pool.submit([]() -> int { throw std::runtime_error("no"); });
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);
}
