#include "platform/system/SerialWorker.h"

#include "support/WorkerGate.h"

#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Jobs run one after another, in the order posted, all on one thread that is not the caller's;
// run() brings the result back to the owner's thread.
TEST(SerialWorkerTest, RunsJobsInOrderOnOneThreadAndDeliversOnTheOwnersThread) {
    SerialWorker worker;
    QObject owner;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int job = 0; job < 20; ++job) {
        worker.post([&, job] {
            std::lock_guard lock(mutex);
            order.push_back(job);
            threads.push_back(std::this_thread::get_id());
        });
    }
    std::optional<int> result;
    QThread *deliveredOn = nullptr;
    worker.run(
        &owner, [] { return 7; },
        [&](int value) {
            result = value;
            deliveredOn = QThread::currentThread();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(deliveredOn, owner.thread());

    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 20u);
    for (int job = 0; job < 20; ++job)
        EXPECT_EQ(order[size_t(job)], job);
    for (const std::thread::id thread : threads) {
        EXPECT_EQ(thread, threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// A result whose owner went while the work ran is dropped, never delivered to freed memory.
TEST(SerialWorkerTest, AResultWhoseOwnerWentIsDropped) {
    SerialWorker worker;
    auto owner = std::make_unique<QObject>();
    WorkerGate gate;
    bool delivered = false;
    worker.run(
        owner.get(),
        [&gate] {
            gate.reached();
            return 1;
        },
        [&delivered](int) { delivered = true; });
    gate.waitUntilReached();
    owner.reset();
    gate.open();
    worker.waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

// Ending a joined worker waits for the job under way, which may therefore use what its owner
// holds, and drops the jobs not started; nothing posted afterwards runs.
TEST(SerialWorkerTest, EndingAJoinedWorkerWaitsForTheRunningJobAndDropsTheRest) {
    std::atomic<bool> runningFinished{false};
    std::atomic<int> laterJobs{0};
    WorkerGate gate;
    {
        SerialWorker worker;
        worker.post([&] {
            gate.reached();
            runningFinished = true;
        });
        gate.waitUntilReached();
        for (int job = 0; job < 5; ++job)
            worker.post([&laterJobs] { ++laterJobs; });
        // Ended from another thread; the running job goes on only once the rest is dropped.
        std::thread ender([&worker] { worker.stop(); });
        worker.waitUntilIdle(); // returns once the worker is ending
        gate.open();
        ender.join();
        EXPECT_TRUE(runningFinished);
        worker.post([&laterJobs] { ++laterJobs; });
        worker.waitUntilIdle();
    }
    EXPECT_EQ(laterJobs, 0);
}

// A detached worker goes at once, however long its running job takes; the job finishes on its own
// with what it holds.
TEST(SerialWorkerTest, ADetachedWorkerNeverWaitsForItsRunningJob) {
    auto gate = std::make_shared<WorkerGate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        SerialWorker worker(SerialWorker::Ending::detached);
        worker.post([gate, finished] {
            gate->reached();
            *finished = true;
        });
        gate->waitUntilReached();
    }
    EXPECT_FALSE(*finished);
    gate->open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished->load(); }));
}

} // namespace
