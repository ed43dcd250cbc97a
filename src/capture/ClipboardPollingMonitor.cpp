/*
 * Runs a subscriber's callback from one lazily created, reused timer; subscribe first, since a
 * start requested without a callback is dropped, not remembered.
 */
#include "capture/ClipboardPollingMonitor.h"

#include <QTimer>

ClipboardPollingMonitor::ClipboardPollingMonitor(QObject *parent)
    : QObject(parent) {}

void ClipboardPollingMonitor::subscribe(std::function<void()> onTick) {
    m_onTick = std::move(onTick);
}

void ClipboardPollingMonitor::cancelSubscription() {
    m_onTick = nullptr;
    setTicking(false);
}

void ClipboardPollingMonitor::setTicking(bool ticking) {
    if (!ticking || !m_onTick) {
        if (m_timer)
            m_timer->stop();
        return;
    }
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(interval);
        // Reads m_onTick at each timeout, so a replaced callback takes effect without
        // reconnecting.
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_onTick)
                m_onTick();
        });
    }
    // Starting an active timer again would restart its interval, so frequent calls could keep
    // postponing the tick.
    if (!m_timer->isActive())
        m_timer->start();
}

bool ClipboardPollingMonitor::isTicking() const {
    return m_timer && m_timer->isActive();
}
