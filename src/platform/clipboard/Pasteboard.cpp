#include "platform/clipboard/Pasteboard.h"

#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/XcbPasteboard.h"

#include <QGuiApplication>

Pasteboard::Pasteboard(QObject *parent)
    : QObject(parent) {}

Pasteboard::~Pasteboard() = default;

namespace {

Pasteboard *makeGeneral() {
    // On X11 the clipboard is read on a thread of its own; elsewhere (offscreen tests) Qt's
    // clipboard is the whole story.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto pasteboard = std::make_unique<XcbPasteboard>();
        if (pasteboard->isReading())
            return pasteboard.release();
    }
    return new QtPasteboard();
}

} // namespace

Pasteboard &Pasteboard::general() {
    static Pasteboard *pasteboard = makeGeneral(); // lives as long as the process
    return *pasteboard;
}

bool Pasteboard::isProtocolTarget(const QString &type) {
    return type == QLatin1String("TARGETS") || type == QLatin1String("MULTIPLE") ||
           type == QLatin1String("TIMESTAMP") || type == QLatin1String("SAVE_TARGETS") ||
           type == QLatin1String("BITMAP");
}

void Pasteboard::setReadPlan(std::shared_ptr<const ClipboardReadPlan> plan) {
    const std::lock_guard lock(m_readPlanMutex);
    m_readPlan = std::move(plan);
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
