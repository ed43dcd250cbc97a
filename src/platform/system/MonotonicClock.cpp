/*
 * Reads the time from the steady clock and runs delayed calls through single-shot Qt timers. The
 * application object owns each timer, while the handle given to the caller merely watches it
 * through a QPointer, so dropping the handle leaves the call scheduled. Both firing and cancelling
 * end with the timer deleted.
 */
#include "platform/system/MonotonicClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

DelayedCall::~DelayedCall() = default;
MonotonicClock::~MonotonicClock() = default;

namespace {

class TimerCall : public DelayedCall {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> function) {
        m_timer = new QTimer(QCoreApplication::instance());
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.data(), &QTimer::timeout, m_timer.data(), [timer = m_timer, function] {
            // Deletion waits for the event loop, so the timer and this lambda, which holds the
            // function, outlast the call below.
            timer->deleteLater();
            function();
        });
        m_timer->start(delay);
    }
    ~TimerCall() override {
        // Dropping the handle does not cancel the call; only cancel() does.
    }
    void cancel() override {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer.clear();
        }
    }
    // Already false while the function runs: a single-shot timer stops before it emits timeout.
    bool isPending() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

class SystemClock : public MonotonicClock {
public:
    Duration now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    std::shared_ptr<DelayedCall> callAfter(std::chrono::milliseconds delay,
                                           std::function<void()> function) override {
        return std::make_shared<TimerCall>(delay, std::move(function));
    }
};

} // namespace

MonotonicClock &MonotonicClock::system() {
    static SystemClock clock;
    return clock;
}
