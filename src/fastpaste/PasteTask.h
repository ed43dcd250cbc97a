#pragma once

#include "fastpaste/PasteFailureReason.h"
#include "platform/workspace/Workspace.h"

#include <QObject>

#include <chrono>
#include <memory>

class DelayedCall;
class MonotonicClock;
class PastePlatform;

// Brings the destination to the front and types Ctrl+V into it once it has stayed there. It waits
// in 25 ms steps on the clock and never blocks the event loop: while it waits, the destination asks
// us for the clipboard's content. XTest types into whatever has the focus, so the destination must
// be in front on two checks in a row and once more right before the keys go out.
class PasteTask : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{25};
    // Checks after the first one; the wake-up after the last one gives up.
    static constexpr int maximumPolls = 39;

    PasteTask(PastePlatform &platform, MonotonicClock &clock, const RunningApplication &destination,
              QObject *parent = nullptr);
    ~PasteTask() override;

    // Asks the destination to come to the front and starts waiting; a failure found before any
    // waiting is reported at once.
    void start();
    // Abandons the paste: no keys are typed and finished() is not emitted.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // Emitted once, unless cancelled. posted: Ctrl+V was typed; the reason then means nothing.
    void finished(PasteFailureReason reason, bool posted);

private:
    void wake();
    void sleep();
    bool isFrontmost();
    void finish(PasteFailureReason reason, bool posted = false);

    PastePlatform &m_platform;
    MonotonicClock &m_clock;
    RunningApplication m_destination;
    std::shared_ptr<DelayedCall> m_pendingWake;
    int m_polls = 0;
    bool m_wasFrontmost = false;
    bool m_cancelled = false;
    bool m_finished = false;
};
