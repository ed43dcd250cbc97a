#include "platform/clipboard/Pasteboard.h"

#include "platform/clipboard/QtPasteboard.h"

Pasteboard::Pasteboard(QObject *parent)
    : QObject(parent) {}

Pasteboard::~Pasteboard() = default;

Pasteboard &Pasteboard::general() {
    static QtPasteboard *pasteboard = new QtPasteboard(); // lives as long as the process
    return *pasteboard;
}

bool Pasteboard::isProtocolTarget(const QString &type) {
    return type == QLatin1String("TARGETS") || type == QLatin1String("MULTIPLE") ||
           type == QLatin1String("TIMESTAMP") || type == QLatin1String("SAVE_TARGETS") ||
           type == QLatin1String("BITMAP");
}

void Pasteboard::setReadPlan(std::shared_ptr<const ClipboardReadPlan> plan) {
    m_readPlan = std::move(plan);
}

std::shared_ptr<const ClipboardReadPlan> Pasteboard::readPlan() const {
    return m_readPlan;
}

ClipboardSnapshot Pasteboard::readSnapshot(ClipboardTargetSource &source, const ClipboardReadPlan *plan,
                                           qint64 changeCount) {
    ClipboardSnapshot snapshot;
    snapshot.changeCount = changeCount;
    const std::optional<QStringList> targets = source.targets();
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
