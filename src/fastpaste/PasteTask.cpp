#include "fastpaste/PasteTask.h"

#include "platform/paste/PastePlatform.h"
#include "platform/system/MonotonicClock.h"

#include <QPointer>

PasteTask::PasteTask(PastePlatform &platform, MonotonicClock &clock, const RunningApplication &destination,
                     QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_clock(clock)
    , m_destination(destination) {}

PasteTask::~PasteTask() {
    if (m_pendingWake)
        m_pendingWake->cancel();
}

void PasteTask::start() {
    if (m_cancelled || m_finished)
        return;
    // Its window names the destination as well as its process does: many X clients, and every
    // client of another host, name no process. Gone is what isTerminated() says, not a missing pid.
    const qint64 pid = m_destination.processIdentifier;
    const bool named = pid > 0 || m_destination.window != 0;
    if (!named || (pid > 0 && pid == m_platform.ownProcessIdentifier()) ||
        m_platform.isTerminated(m_destination))
        return finish(PasteFailureReason::destinationUnavailable);
    if (!m_platform.canInject())
        return finish(PasteFailureReason::permissionMissing);
    if (!m_platform.activate(m_destination))
        return finish(PasteFailureReason::activationFailed);

    m_polls = 0;
    if (m_platform.isTerminated(m_destination))
        return finish(PasteFailureReason::destinationUnavailable);
    // Rarely true yet: the window manager has hardly had the request.
    m_wasFrontmost = isFrontmost();
    sleep();
}

void PasteTask::cancel() {
    m_cancelled = true;
    if (m_pendingWake) {
        m_pendingWake->cancel();
        m_pendingWake.reset();
    }
}

void PasteTask::sleep() {
    QPointer<PasteTask> self(this);
    m_pendingWake = m_clock.callAfter(pollInterval, [self] {
        if (self)
            self->wake();
    });
}

void PasteTask::wake() {
    m_pendingWake.reset();
    if (m_cancelled || m_finished)
        return;
    if (m_polls == maximumPolls)
        return finish(PasteFailureReason::activationFailed);
    ++m_polls;
    if (m_platform.isTerminated(m_destination))
        return finish(PasteFailureReason::destinationUnavailable);

    const bool frontmost = isFrontmost();
    if (!(frontmost && m_wasFrontmost)) {
        m_wasFrontmost = frontmost;
        return sleep();
    }

    if (!m_platform.canInject())
        return finish(PasteFailureReason::permissionMissing);
    // The keys go to whatever has the focus: one last look right before them.
    if (!isFrontmost())
        return finish(PasteFailureReason::cancelled);
    if (!m_platform.postPasteShortcut(m_destination))
        return finish(PasteFailureReason::shortcutFailed);
    finish(PasteFailureReason::cancelled, true);
}

bool PasteTask::isFrontmost() {
    const std::optional<RunningApplication> front = m_platform.frontmostApplication();
    if (!front)
        return false;
    // By its process when it names one, so that a dialog it opened over the window counts too;
    // else by the window itself, never by a shared "no process".
    if (m_destination.processIdentifier > 0)
        return front->processIdentifier == m_destination.processIdentifier;
    return front->window == m_destination.window;
}

void PasteTask::finish(PasteFailureReason reason, bool posted) {
    m_finished = true;
    Q_EMIT finished(reason, posted);
}
