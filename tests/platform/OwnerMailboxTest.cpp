#include "platform/system/OwnerMailbox.h"

#include "platform/system/SerialWorker.h"
#include "platform/system/WorkerPool.h"

#include "support/WorkerGate.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The two runners of owner jobs, as a test drives them: `hold` keeps the runner busy until the
// gate opens, so that what is handed over next waits; `handOver` runs work the way run() does.
struct OwnerJobRunner {
    const char *name;
    std::function<void(QObject *owner, std::function<void()> hold,
                       std::function<int(const OwnerMailbox &)> work, std::function<void(int)> done)>
        handOver;
};

struct RunnerPair {
    WorkerPool pool{QStringLiteral("test"), 1};
    SerialWorker serial;
};

std::vector<OwnerJobRunner> ownerJobRunners(RunnerPair &runners) {
    return {
        {"worker pool",
         [&runners](QObject *owner, std::function<void()> hold, std::function<int(const OwnerMailbox &)> work,
                    std::function<void(int)> done) {
             runners.pool.start(std::move(hold));
             runners.pool.run(owner, std::move(work), std::move(done));
         }},
        {"serial worker",
         [&runners](QObject *owner, std::function<void()> hold, std::function<int(const OwnerMailbox &)> work,
                    std::function<void(int)> done) {
             runners.serial.post(std::move(hold));
             runners.serial.run(owner, std::move(work), std::move(done));
         }},
    };
}

// Work queued behind other work is never started once its owner has gone: nothing would take its
// result, and what it holds goes without it having run.
TEST(OwnerMailboxTest, WorkWhoseOwnerWentBeforeItStartedIsSkipped) {
    RunnerPair runners;
    for (const OwnerJobRunner &runner : ownerJobRunners(runners)) {
        SCOPED_TRACE(runner.name);
        auto gate = std::make_shared<WorkerGate>();
        auto *owner = new QObject;
        std::atomic<bool> worked{false};
        bool delivered = false;
        runner.handOver(
            owner, [gate] { gate->reached(); },
            [&worked](const OwnerMailbox &) {
                worked = true;
                return 1;
            },
            [&delivered](int) { delivered = true; });
        gate->waitUntilReached();
        delete owner;
        gate->open();
        runners.pool.waitForDone();
        runners.serial.waitUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_FALSE(worked);
        EXPECT_FALSE(delivered);
    }
}

// Work that tells of itself as it goes does so through the owner's mailbox: each word arrives on
// the owner's thread, in order, and the result after them all.
TEST(OwnerMailboxTest, WhatWorkTellsAsItGoesArrivesOnTheOwnersThreadBeforeItsResult) {
    RunnerPair runners;
    for (const OwnerJobRunner &runner : ownerJobRunners(runners)) {
        SCOPED_TRACE(runner.name);
        QObject owner;
        std::vector<int> arrived;
        std::vector<QThread *> arrivedOn;
        QThread *workedOn = nullptr;
        runner.handOver(
            &owner, [] {},
            [&](const OwnerMailbox &toOwner) {
                workedOn = QThread::currentThread();
                for (int step = 1; step <= 3; ++step) {
                    toOwner.deliver([&, step] {
                        arrived.push_back(step);
                        arrivedOn.push_back(QThread::currentThread());
                    });
                }
                return 4;
            },
            [&](int result) {
                arrived.push_back(result);
                arrivedOn.push_back(QThread::currentThread());
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() == 4; }));
        EXPECT_EQ(arrived, (std::vector<int>{1, 2, 3, 4}));
        for (QThread *thread : arrivedOn)
            EXPECT_EQ(thread, owner.thread());
        EXPECT_NE(workedOn, owner.thread());
    }
}

// A job run on the owner's own thread (capture's executor in tests does so) delivers at once.
TEST(OwnerMailboxTest, AJobRunOnTheOwnersThreadDeliversAtOnce) {
    QObject owner;
    std::optional<int> result;
    const std::function<void()> job = OwnerMailbox::job(
        &owner, [] { return 5; }, [&result](int value) { result = value; });
    job();
    EXPECT_EQ(result, 5);
}

} // namespace
