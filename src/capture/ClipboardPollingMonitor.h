#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

// The capture tick: every 0.5 s on the main thread, also while menus are open or a window is
// dragged (Qt runs its own event loop then). Capture follows the clipboard's change notices; the
// tick only picks up copies still on their way, so it runs only while the subscriber says there
// are some (setTicking) and never while nothing is copied.
class ClipboardPollingMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{500};

    explicit ClipboardPollingMonitor(QObject *parent = nullptr);

    // Replaces any subscription; the tick stays as it was.
    void subscribe(std::function<void()> onTick);
    // Ends the subscription and the tick.
    void cancelSubscription();
    bool hasSubscription() const { return bool(m_onTick); }

    // Starts or stops the tick; it runs only while there is a subscription.
    void setTicking(bool ticking);
    bool isTicking() const;

private:
    QTimer *m_timer = nullptr;
    std::function<void()> m_onTick;
};
