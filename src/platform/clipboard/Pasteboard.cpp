/*
 * Gives clipboard implementations their common ground: a shared read plan, the reading of one
 * change into a snapshot, and a fallback that turns a write with pending data into a plain
 * write().
 */
#include "platform/clipboard/Pasteboard.h"

#include <QtGlobal>

Pasteboard::Pasteboard(QObject *parent)
    : QObject(parent) {}

Pasteboard::~Pasteboard() = default;

bool Pasteboard::writeWithPending(const Contents &contents, const QList<PendingData> &pending) {
    Contents whole = contents;
    // Each get() blocks until that entry's bytes are made. With one ready entry and two pending,
    // one of them abandoned, write() receives two entries.
    for (const PendingData &entry : pending) {
        try {
            whole.append({entry.type, entry.bytes.get()});
        } catch (const std::future_error &) {
            // Its maker was dropped unstarted (the application quitting): nothing to offer.
        }
    }
    return write(whole);
}

bool Pasteboard::isProtocolTarget(const QString &type) {
    return type == QLatin1String("TARGETS") || type == QLatin1String("MULTIPLE") ||
           type == QLatin1String("TIMESTAMP") || type == QLatin1String("SAVE_TARGETS") ||
           type == QLatin1String("BITMAP");
}

void Pasteboard::setReadPlan(std::shared_ptr<const ClipboardReadPlan> plan) {
    {
        const std::lock_guard lock(m_readPlanMutex);
        m_readPlan = std::move(plan);
    }
    // Called with the lock released: the mutex is not recursive, so an override that calls
    // readPlan() would otherwise deadlock.
    readPlanChanged();
}

std::shared_ptr<const ClipboardReadPlan> Pasteboard::readPlan() const {
    const std::lock_guard lock(m_readPlanMutex);
    return m_readPlan;
}

ClipboardSnapshot Pasteboard::readSnapshot(ClipboardTargetSource &source, const ClipboardReadPlan *plan,
                                           qint64 changeCount) {
    ClipboardSnapshot snapshot;
    snapshot.changeCount = changeCount;
    const std::optional<QStringList> targets = source.targets();
    // No list means no answer, unlike an empty list, which still goes on to the plan.
    if (!targets) {
        snapshot.answered = false;
        return snapshot;
    }
    for (const QString &target : *targets) {
        if (!isProtocolTarget(target) && !snapshot.types.contains(target))
            snapshot.types << target;
    }
    if (plan)
        plan->read(source, snapshot);
    return snapshot;
}
