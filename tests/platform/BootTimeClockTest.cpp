#include "platform/system/BootTimeClock.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds kernelBootTime() {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// On the kernel's boot-time clock and its alarm: calls run in the order of their deadlines, a
// cancelled one never, and one made by a running call at its own deadline.
TEST(BootTimeClockTest, CallsRunInDeadlineOrderOnTheKernelsBootTimeClock) {
    BootTimeClock clock;
    const auto before = kernelBootTime();
    const auto now = clock.now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, kernelBootTime());

    QStringList ran;
    clock.callAfter(60ms, [&ran] { ran.append(QStringLiteral("60 ms")); });
    clock.callAfter(20ms, [&] {
        ran.append(QStringLiteral("20 ms"));
        clock.callAfter(0ms, [&ran] { ran.append(QStringLiteral("made by the first")); });
    });
    const std::shared_ptr<DelayedCall> cancelled =
        clock.callAfter(40ms, [&ran] { ran.append(QStringLiteral("cancelled")); });
    clock.callAfter(20ms, [&ran] { ran.append(QStringLiteral("20 ms, made second")); });
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isPending());

    ASSERT_TRUE(QTest::qWaitFor([&ran] { return ran.size() == 4; }, 20000)) << ran.join(u", ").toStdString();
    ran.removeOne(QStringLiteral("made by the first"));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("20 ms"), QStringLiteral("20 ms, made second"),
                                QStringLiteral("60 ms")}));
}

} // namespace
