#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

// The capture tick: every 0.5 s on the main thread, also while menus are open or a window is
// dragged (Qt runs its own event loop then). The timer starts with the first subscriber.
class ClipboardPollingMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{500};

    explicit ClipboardPollingMonitor(QObject *parent = nullptr);

    // Replaces any subscription.
    void subscribe(std::function<void()> onTick);
    void cancelSubscription();
    bool hasSubscription() const { return bool(m_onTick); }

private:
    QTimer *m_timer = nullptr;
    std::function<void()> m_onTick;
};
