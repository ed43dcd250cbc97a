/*
 * Drives a paste from the activation request to the key events on a fake clock, and checks how,
 * when and after how many questions it ends. The task first asks about permission and the
 * destination, requests activation, then looks at the front window at once and every 25 ms. Two
 * looks in a row must find the destination; then permission is asked again and a final look
 * precedes the keys. The wait gives up at 1000 ms. The finished signal carries a reason and
 * whether keys were posted, while cancel() ends the task without it.
 */
#include "fastpaste/PasteTask.h"
#include "support/FakeClock.h"
#include "support/FakePastePlatform.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Reason = PasteFailureReason;

constexpr qint64 thirdPid = 300;

// count answers of one process, then the answers that follow.
QList<qint64> repeated(qint64 pid, int count, const QList<qint64> &then = {}) {
    // The first part is a list of count equal values: repeated(otherPid, 38, {destinationPid})
    // gives 39 answers, and the fake then goes on repeating the last.
    return QList<qint64>(count, pid) + then;
}

struct Outcome {
    std::optional<Reason> reason; // none: not finished
    bool posted = false;
    // A time of -1 cannot come from a real run, so a task that never finished is not mistaken for
    // one that ended at 0 ms.
    std::chrono::milliseconds at{-1};
};

class PasteTaskTest : public ::testing::Test {
protected:
    // Starts a new task, runs the clock and returns what the finished signal reported. If no
    // signal came, it returns whatever outcome held before, so a caller with several runs resets
    // that field first. The default two seconds are twice the task's own limit.
    Outcome run(qint64 pid = destinationPid, quint32 window = FakePastePlatform::windowOf(destinationPid),
                std::chrono::milliseconds runFor = 2s) {
        const auto start = clock.now();
        task = std::make_unique<PasteTask>(platform, clock,
                                           RunningApplication{QStringLiteral("Editor"), pid, window});
        // Connected before start() because some endings, such as a destination that has quit, are
        // due at 0 ms, before the clock moves at all.
        QObject::connect(task.get(), &PasteTask::finished, [this, start](Reason reason, bool posted) {
            ++finishes;
            outcome = {reason, posted,
                       std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start)};
        });
        task->start();
        clock.advance(runFor);
        return outcome;
    }

    FakeClock clock;
    FakePastePlatform platform;
    // Declared after the clock and the platform it is built on, so a task that still waits is
    // destroyed before them.
    std::unique_ptr<PasteTask> task;
    Outcome outcome;
    int finishes = 0;
};

// The times follow from looks at 0, 25, 50 ms and so on. With two other answers first, the
// destination is seen at 50 and 75 ms, so the keys go out at 75 after four looks and the final
// one, five in all. With 38 others it is seen at 950 and 975, just in time; with 39 it is first
// seen at 975, and the limit at 1000 comes before a second look.
TEST_F(PasteTaskTest, Scenarios) {
    const struct {
        const char *name;
        qint64 pid;
        QList<qint64> frontmost; // per check, the last one repeating
        // Asked before the activation, right after it, and then at each wake-up ahead of the look
        // at the front window. So false, false, false, true ends the task at the second wake-up,
        // 50 ms, with two looks made.
        QList<bool> terminated;  // per question
        // Asked at the start and again after the two sightings; losing it in between ends the task
        // at 25 ms, before the final look.
        QList<bool> injection;   // per question
        bool activationAccepted;
        bool postingWorks;
        // expected
        Reason reason;
        // Tells two endings with the reason cancelled apart: true means the keys went out, false
        // that another window was in front at the final look.
        bool posted;
        int atMs;
        int activations;
        int frontmostChecks; // the final look before the keys included
        // the destination's window, and the scripted processes whose windows do not name them
        quint32 window = FakePastePlatform::windowOf(destinationPid);
        // The front windows of these processes report no process, so the match must rest on the
        // window; another such window is not taken for the destination.
        QList<qint64> withoutProcess = {};
    } cases[] = {
        {"already frontmost pastes at the first wake-up",
         destinationPid,
         {destinationPid},
         {},
         {},
         true,
         true,
         Reason::cancelled,
         true,
         25,
         1,
         3},
        {"frontmost from the second check on",
         destinationPid,
         {otherPid, otherPid, destinationPid},
         {},
         {},
         true,
         true,
         Reason::cancelled,
         true,
         75,
         1,
         5},
        {"frontmost in time for the last check",
         destinationPid,
         repeated(otherPid, 38, {destinationPid}),
         {},
         {},
         true,
         true,
         Reason::cancelled,
         true,
         975,
         1,
         41},
        {"frontmost one check too late",
         destinationPid,
         repeated(otherPid, 39, {destinationPid}),
         {},
         {},
         true,
         true,
         Reason::activationFailed,
         false,
         1000,
         1,
         40},
        {"never frontmost fails at the 40th wake-up",
         destinationPid,
         {otherPid},
         {},
         {},
         true,
         true,
         Reason::activationFailed,
         false,
         1000,
         1,
         40},
        {"no window in front",
         destinationPid,
         {0},
         {},
         {},
         true,
         true,
         Reason::activationFailed,
         false,
         1000,
         1,
         40},
        {"front on every other check only",
         destinationPid,
         {destinationPid, otherPid, destinationPid, otherPid, destinationPid, otherPid,
          destinationPid, otherPid, destinationPid, otherPid, destinationPid, otherPid,
          destinationPid, otherPid, destinationPid, otherPid, destinationPid, otherPid,
          destinationPid, otherPid, destinationPid, otherPid, destinationPid, otherPid,
          destinationPid, otherPid, destinationPid, otherPid, destinationPid, otherPid,
          destinationPid, otherPid, destinationPid, otherPid, destinationPid, otherPid,
          destinationPid, otherPid, destinationPid, otherPid},
         {},
         {},
         true,
         true,
         Reason::activationFailed,
         false,
         1000,
         1,
         40},
        {"a third window comes to the front and stays",
         destinationPid,
         {otherPid, destinationPid, thirdPid},
         {},
         {},
         true,
         true,
         Reason::activationFailed,
         false,
         1000,
         1,
         40},
        {"a third window comes to the front right before the keys",
         destinationPid,
         {otherPid, destinationPid, destinationPid, thirdPid},
         {},
         {},
         true,
         true,
         Reason::cancelled,
         false,
         50,
         1,
         4},
        {"neither a process nor a window",
         0,
         {destinationPid},
         {},
         {},
         true,
         true,
         Reason::destinationUnavailable,
         false,
         0,
         0,
         0,
         0},
        {"a negative process and no window",
         -5,
         {destinationPid},
         {},
         {},
         true,
         true,
         Reason::destinationUnavailable,
         false,
         0,
         0,
         0,
         0},
        {"a window that names no process is found in front by the window",
         0,
         {destinationPid},
         {},
         {},
         true,
         true,
         Reason::cancelled,
         true,
         25,
         1,
         3,
         FakePastePlatform::windowOf(destinationPid),
         {destinationPid}},
        {"another window that names no process is not the destination",
         0,
         {otherPid},
         {},
         {},
         true,
         true,
         Reason::activationFailed,
         false,
         1000,
         1,
         40,
         FakePastePlatform::windowOf(destinationPid),
         {destinationPid, otherPid}},
        {"our own process",
         FakePastePlatform::ownPid,
         {FakePastePlatform::ownPid},
         {},
         {},
         true,
         true,
         Reason::destinationUnavailable,
         false,
         0,
         0,
         0},
        {"terminated before the start",
         destinationPid,
         {destinationPid},
         {true},
         {},
         true,
         true,
         Reason::destinationUnavailable,
         false,
         0,
         0,
         0},
        {"terminated right after the activation request",
         destinationPid,
         {destinationPid},
         {false, true},
         {},
         true,
         true,
         Reason::destinationUnavailable,
         false,
         0,
         1,
         0},
        {"terminated while waiting",
         destinationPid,
         {otherPid},
         {false, false, false, true},
         {},
         true,
         true,
         Reason::destinationUnavailable,
         false,
         50,
         1,
         2},
        {"no permission",
         destinationPid,
         {destinationPid},
         {},
         {false},
         true,
         true,
         Reason::permissionMissing,
         false,
         0,
         0,
         0},
        {"permission lost while waiting",
         destinationPid,
         {destinationPid},
         {},
         {true, false},
         true,
         true,
         Reason::permissionMissing,
         false,
         25,
         1,
         2},
        {"activation refused",
         destinationPid,
         {destinationPid},
         {},
         {},
         false,
         true,
         Reason::activationFailed,
         false,
         0,
         1,
         0},
        {"the key events cannot be sent",
         destinationPid,
         {destinationPid},
         {},
         {},
         true,
         false,
         Reason::shortcutFailed,
         false,
         25,
         1,
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform = FakePastePlatform();
        platform.frontmostPids.script(c.frontmost);
        platform.terminated.script(c.terminated);
        platform.injectionAllowed.script(c.injection);
        platform.activationAccepted = c.activationAccepted;
        platform.postingWorks = c.postingWorks;
        platform.windowsWithoutProcess = c.withoutProcess;
        // These fields outlive a row, so a value left from the last one would hide a task that
        // never reports.
        finishes = 0;
        outcome = {};

        const Outcome result = run(c.pid, c.window);
        // Exactly one signal is due: none would leave the caller waiting, and a second would make
        // it handle one paste twice.
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.posted, c.posted);
        EXPECT_EQ(result.at.count(), c.atMs);
        EXPECT_EQ(platform.activations.size(), c.activations);
        EXPECT_EQ(platform.frontmostPids.asked(), c.frontmostChecks);
        EXPECT_EQ(platform.postedShortcuts.size(), c.posted ? 1 : 0);
        if (c.posted) {
            // The keys are addressed to the destination as it was given, process 0 included, and
            // not to a process looked up from the front window.
            EXPECT_EQ(platform.postedShortcuts.first().processIdentifier, c.pid);
            EXPECT_EQ(platform.postedShortcuts.first().window, c.window);
        }
        EXPECT_EQ(clock.pendingCount(), 0) << "nothing keeps waiting after the end";
    }
}

TEST_F(PasteTaskTest, StartReturnsBeforeAnyWaiting) {
    platform.frontmostPids.script({destinationPid});
    task = std::make_unique<PasteTask>(
        platform, clock,
        RunningApplication{QString(), destinationPid, FakePastePlatform::windowOf(destinationPid)});
    QObject::connect(task.get(), &PasteTask::finished, [this](Reason, bool) { ++finishes; });
    task->start();
    // The activation request went out and the first check was made; the rest waits on the clock.
    EXPECT_EQ(platform.activations.size(), 1);
    EXPECT_EQ(platform.frontmostPids.asked(), 1);
    // One wake-up is pending, the one at 25 ms; the steps of 24 and 1 ms below pin it to that
    // moment.
    EXPECT_EQ(clock.pendingCount(), 1);
    EXPECT_EQ(finishes, 0);
    clock.advance(24ms);
    EXPECT_EQ(finishes, 0);
    clock.advance(1ms);
    EXPECT_EQ(finishes, 1);
}

TEST_F(PasteTaskTest, CancelledWhileWaitingEndsSilently) {
    platform.frontmostPids.script({otherPid, otherPid, destinationPid});
    task = std::make_unique<PasteTask>(
        platform, clock,
        RunningApplication{QString(), destinationPid, FakePastePlatform::windowOf(destinationPid)});
    QObject::connect(task.get(), &PasteTask::finished, [this](Reason, bool) { ++finishes; });
    task->start();
    // By 30 ms the looks at 0 and 25 ms are done and both saw the other window. The later ones
    // would find the destination, so a task still running after cancel() would give itself away by
    // posting the keys.
    clock.advance(30ms);
    task->cancel();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(2s);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(platform.postedShortcuts.isEmpty());
    EXPECT_EQ(platform.frontmostPids.asked(), 2);
}

// A cancel before start() sticks: the later start() must do nothing, not even request activation.
TEST_F(PasteTaskTest, CancelledBeforeTheStartAsksNothing) {
    task = std::make_unique<PasteTask>(
        platform, clock,
        RunningApplication{QString(), destinationPid, FakePastePlatform::windowOf(destinationPid)});
    QObject::connect(task.get(), &PasteTask::finished, [this](Reason, bool) { ++finishes; });
    task->cancel();
    task->start();
    clock.advance(2s);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(platform.activations.isEmpty());
}

TEST_F(PasteTaskTest, DestroyedWhileWaitingLeavesNoCallBehind) {
    platform.frontmostPids.script({otherPid});
    task = std::make_unique<PasteTask>(
        platform, clock,
        RunningApplication{QString(), destinationPid, FakePastePlatform::windowOf(destinationPid)});
    task->start();
    // Destroying the task has to take its pending wake-up along; a callback left in the clock
    // would run on a freed object at the next advance.
    task.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(2s);
    // The single look is the one start() made at 0 ms.
    EXPECT_EQ(platform.frontmostPids.asked(), 1);
}

} // namespace
