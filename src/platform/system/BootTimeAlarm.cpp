/*
 * Sets a one-shot alarm on the boot-time clock through a timer file descriptor, whose expiry a
 * socket notifier turns into a call from the event loop. Where the descriptor cannot be made, m_fd
 * stays at -1 and setAlarm() and clearAlarm() work on a single-shot timer instead. Both ways end
 * in the private ring(), which takes the callback out before it calls it.
 */
#include "platform/system/BootTimeAlarm.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <utility>

#include <sys/timerfd.h>
#include <unistd.h>

BootTimeAlarm::~BootTimeAlarm() = default;

namespace {

class KernelBootTimeAlarm : public BootTimeAlarm {
public:
    KernelBootTimeAlarm() {
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
                std::uint64_t expirations = 0;
                // Reading takes the expiry count off the descriptor; left unread, it would stay
                // readable and the notifier would fire again on each turn of the loop.
                [[maybe_unused]] const ssize_t bytes = ::read(m_fd, &expirations, sizeof expirations);
                ring();
            });
            return;
        }
        // A kernel without boot-time timers (before Linux 3.15): a timer that counts only while
        // awake, checked against the boot-time clock when it fires.
        m_fallback = std::make_unique<QTimer>();
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_fallback.get(), &QTimer::timeout, m_fallback.get(), [this] { ring(); });
    }
    ~KernelBootTimeAlarm() override {
        // The notifier goes first, while the descriptor it watches is still open.
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Duration now() const override {
        timespec time{};
        ::clock_gettime(CLOCK_BOOTTIME, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }

    void setAlarm(Duration at, std::function<void()> ring) override {
        m_ring = std::move(ring);
        if (m_fd >= 0) {
            // Never zero, which would disarm the timer: a time already past goes off at once.
            const Duration when = std::max(at, Duration(1));
            itimerspec spec{};
            // Split into whole seconds and the rest: 2,500,000,000 ns gives tv_sec 2 and tv_nsec
            // 500,000,000. The interval stays zero, so the timer does not repeat.
            spec.it_value.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(when).count());
            spec.it_value.tv_nsec = long((when % std::chrono::seconds(1)).count());
            ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
            return;
        }
        // Rounded up so that the wait is not cut short: 1.2 ms left becomes 2 ms. A time already
        // past gives 0.
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(at - now(), Duration(0)));
        m_fallback->start(remaining);
    }

    void clearAlarm() override {
        m_ring = nullptr;
        if (m_fd >= 0) {
            const itimerspec disarmed{};
            ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
        } else {
            m_fallback->stop();
        }
    }

private:
    void ring() {
        // Emptied before the call, so the callback can set a new alarm from within and have it
        // kept. With no callback set, an expiry does nothing.
        if (const std::function<void()> ring = std::exchange(m_ring, nullptr))
            ring();
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
    std::function<void()> m_ring;
};

} // namespace

std::unique_ptr<BootTimeAlarm> BootTimeAlarm::system() {
    return std::make_unique<KernelBootTimeAlarm>();
}
