#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The calling thread's event loop measured by a 1 ms timer: its longest stall between two ticks,
// and within that stall the thread's own work (processor time) and its wait for a processor (the
// scheduler's run delay); what is neither, the thread spent blocked. A stall on a loaded machine
// may be another process's turn on the processor, which that wait shows.
class EventLoopStallMeter {
public:
    struct Figures {
        double longestStallMs = 0;
        double longestStallWorkMs = 0;
        double longestStallRunWaitMs = 0;
        // The longest piece of the thread's own work between two ticks, whether or not it stalled.
        double longestWorkMs = 0;
    };

    EventLoopStallMeter();
    ~EventLoopStallMeter();
    EventLoopStallMeter(const EventLoopStallMeter &) = delete;
    EventLoopStallMeter &operator=(const EventLoopStallMeter &) = delete;

    // Starts measuring afresh.
    void start();
    void stop();
    const Figures &figures() const { return m_figures; }

private:
    void tick();
    // The thread's wait for a processor so far, in nanoseconds; 0 where the kernel does not tell.
    qint64 runQueueWaitNanoseconds() const;

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_schedstat;
    qint64 m_last = 0;
    qint64 m_lastWork = 0;
    qint64 m_lastRunWait = 0;
    Figures m_figures;
};
