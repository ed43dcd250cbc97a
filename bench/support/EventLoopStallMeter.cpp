/*
 * Compares three clocks at each timer tick with their values at the tick before: elapsed time, the
 * thread's processor time and its run queue wait. start() sets the first values and clears the
 * figures; stop() leaves the figures to be read.
 */
#include "support/EventLoopStallMeter.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

qint64 threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

// The path names the thread that opens it, so the meter is made on the thread it measures.
EventLoopStallMeter::EventLoopStallMeter()
    : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

EventLoopStallMeter::~EventLoopStallMeter() {
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

void EventLoopStallMeter::start() {
    m_figures = Figures();
    m_clock.start();
    m_last = 0;
    m_lastWork = threadCpuNanoseconds();
    m_lastRunWait = runQueueWaitNanoseconds();
    m_timer.start();
}

void EventLoopStallMeter::stop() {
    m_timer.stop();
}

void EventLoopStallMeter::tick() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 work = threadCpuNanoseconds();
    const qint64 runWait = runQueueWaitNanoseconds();
    // The timer's own millisecond is taken off: ticks 6 ms apart are a stall of 5 ms.
    const double stallMs = double(now - m_last - 1'000'000) / 1e6;
    const double workMs = double(work - m_lastWork) / 1e6;
    // The three stall figures change together, so that they describe the same stall.
    if (stallMs > m_figures.longestStallMs) {
        m_figures.longestStallMs = stallMs;
        m_figures.longestStallWorkMs = workMs;
        m_figures.longestStallRunWaitMs = double(runWait - m_lastRunWait) / 1e6;
    }
    m_figures.longestWorkMs = std::max(m_figures.longestWorkMs, workMs);
    m_last = now;
    m_lastWork = work;
    m_lastRunWait = runWait;
}

qint64 EventLoopStallMeter::runQueueWaitNanoseconds() const {
    char text[128];
    // Reading at offset 0 gets the current figures from the open file each time; one byte is left
    // for the terminator.
    const ssize_t length = m_schedstat >= 0 ? ::pread(m_schedstat, text, sizeof text - 1, 0) : -1;
    if (length <= 0)
        return 0;
    text[length] = '\0';
    // "time on a processor, time waiting for one, time slices"
    const QList<QByteArray> fields = QByteArray(text).split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}
