#pragma once

#include "platform/sqlite/StoreError.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

class DelayedCall;
class ModelContext;
class MonotonicClock;
class NotificationCenter;

// Tells the user, once, that the history cannot be saved (a full disk, a store that became
// read-only, an I/O error), instead of leaving it to the log; the same kind is told again only
// after saves have worked in between. Changes that could not be saved stay pending in the
// context, and a save is tried again every retryInterval until one works.
class SaveFailureNotifier : public QObject {
    Q_OBJECT

public:
    enum class FailureKind { DiskFull, ReadOnly, Io, Other };

    static inline const QString notificationIdentifierPrefix = QStringLiteral("KestrovaSaveFailed-");
    static constexpr std::chrono::milliseconds retryInterval{30'000};

    SaveFailureNotifier(ModelContext &context, NotificationCenter &center, MonotonicClock &clock,
                        QObject *parent = nullptr);
    ~SaveFailureNotifier() override;

    // What a failure is, for the user; nothing for failures that are no fault of the storage
    // (a failure injected by a test, an object of another context).
    static std::optional<FailureKind> kind(const StoreError &error);
    static QString title();
    static QString body(FailureKind kind);

private:
    void saveFailed(const StoreError &error);
    void saved();
    void retry();

    ModelContext &m_context;
    NotificationCenter &m_center;
    MonotonicClock &m_clock;
    QSet<int> m_told;
    std::shared_ptr<DelayedCall> m_retry;
};
