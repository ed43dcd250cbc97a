#include "capture/ClipboardPollingMonitor.h"

#include <QTimer>

ClipboardPollingMonitor::ClipboardPollingMonitor(QObject *parent)
    : QObject(parent) {}

void ClipboardPollingMonitor::subscribe(std::function<void()> onTick) {
    m_onTick = std::move(onTick);
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(interval);
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_onTick)
                m_onTick();
        });
    }
    m_timer->start();
}

void ClipboardPollingMonitor::cancelSubscription() {
    m_onTick = nullptr;
    if (m_timer)
        m_timer->stop();
}
