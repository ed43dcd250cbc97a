#include "sync/CloudSyncStage.h"
#include "sync/CloudSyncResumption.h"
#include "sync/CloudSyncTask.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts its own end: shows which coroutine frames are gone.
struct FrameGuard {
    int &ended;
    ~FrameGuard() { ++ended; }
};

// An operation that reports when the test says so.
struct Pending {
    std::function<void(int)> report;
    CloudSyncResumption<int> operation(std::shared_ptr<const bool> alive) {
        return CloudSyncResumption<int>(
            std::move(alive), [this](std::function<void(int)> answer) { report = std::move(answer); });
    }
};

CloudSyncStage<int> immediate(int value, int &ended) {
    FrameGuard guard{ended};
    co_return value;
}

CloudSyncStage<int> waiting(Pending &pending, std::shared_ptr<const bool> alive, int &ended) {
    FrameGuard guard{ended};
    auto operation = pending.operation(std::move(alive));
    const int value = co_await operation;
    co_return value * 10;
}

// Two parts in turn; the second, which waits for the pending operation, only when there is one.
CloudSyncStage<int> outer(Pending *pending, std::shared_ptr<const bool> alive, int &ended) {
    FrameGuard guard{ended};
    auto first = immediate(1, ended);
    int sum = co_await first;
    if (pending) {
        auto second = waiting(*pending, std::move(alive), ended);
        const int waited = co_await second;
        sum += waited;
    }
    co_return sum;
}

CloudSyncTask root(Pending *pending, std::shared_ptr<const bool> alive, int &ended,
                   std::optional<int> &result) {
    FrameGuard guard{ended};
    auto part = outer(pending, std::move(alive), ended);
    result = co_await part;
}

// Lets every event posted so far be delivered: a queued marker comes after them.
void deliverPosted() {
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&delivered] { return delivered; }));
}

} // namespace

TEST(CloudSyncStageTest, PartsHandTheirResultsUpAndAChainThatNeverWaitsEndsWithinTheCall) {
    const auto alive = std::make_shared<bool>(true);
    int ended = 0;
    std::optional<int> result;
    root(nullptr, alive, ended, result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ended, 3);

    Pending pending;
    ended = 0;
    result.reset();
    root(&pending, alive, ended, result);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(ended, 1); // only the part that did not wait
    ASSERT_TRUE(pending.report);
    pending.report(4);
    EXPECT_FALSE(result.has_value()); // resumed on a later turn, never inside the report
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result, 41);
    EXPECT_EQ(ended, 4);
}

TEST(CloudSyncStageTest, AChainWhoseOwnerWentWhileItWaitedIsDestroyedWholeAndNeverResumed) {
    const auto alive = std::make_shared<bool>(true);
    Pending pending;
    int ended = 0;
    std::optional<int> result;
    root(&pending, alive, ended, result);
    ASSERT_TRUE(pending.report);
    *alive = false;
    pending.report(4);
    deliverPosted();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(ended, 4); // the waiting part, the part that called it and the outermost coroutine
}
