#include "platform/clipboard/Pasteboard.h"

#include "platform/system/InstalledLayer.h"

#include <QtGlobal>

namespace {

// Stands in until the application installs the desktop's clipboard.
class NullPasteboard final : public Pasteboard {
public:
    qint64 changeCount() const override { return 0; }
    ClipboardSnapshotPtr currentSnapshot() const override {
        static const ClipboardSnapshotPtr empty = std::make_shared<const ClipboardSnapshot>();
        return empty;
    }
    QStringList types() const override { return {}; }
    std::optional<QByteArray> data(const QString &) const override { return std::nullopt; }
    std::optional<QString> string() const override { return std::nullopt; }
    std::optional<QImage> image() const override { return std::nullopt; }
    bool write(const Contents &) override { return false; }
};

using Installed = InstalledLayer<Pasteboard, NullPasteboard>;

} // namespace

Pasteboard::Pasteboard(QObject *parent)
    : QObject(parent) {}

Pasteboard::~Pasteboard() = default;

Pasteboard &Pasteboard::general() {
    return Installed::current();
}

void Pasteboard::install(std::unique_ptr<Pasteboard> pasteboard) {
    Installed::install(std::move(pasteboard), "A pasteboard");
}

bool Pasteboard::writeWithPending(const Contents &contents, const QList<PendingData> &pending) {
    Contents whole = contents;
    for (const PendingData &entry : pending)
        whole.append({entry.type, entry.bytes.get()});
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
