#pragma once

#include <QObject>

#include <memory>
#include <optional>

class DelayedCall;
class ModelContext;
class MonotonicClock;
class UserDefaults;

// Caps the space the history takes: while the stored byte counts of all live items together exceed
// the user's limit ("storageBudgetMB"), the oldest unpinned items are deleted. Pinned items are
// never deleted here and always count. Works from the stored byte counts, timestamps and pins
// only, so a run never reads image bytes. Main thread only.
class StorageBudgetManager : public QObject {
    Q_OBJECT

public:
    explicit StorageBudgetManager(UserDefaults &defaults, MonotonicClock &clock, QObject *parent = nullptr);
    ~StorageBudgetManager() override;

    // The limit in bytes, read from the settings now; 0 means no limit, as does a stored value the
    // Storage page does not offer (the settings refuse it).
    qint64 budgetBytes() const;
    // The limit in bytes of a "storageBudgetMB" value: megabytes times 1024 * 1024 without the
    // fraction. Nothing, 0 or less, a limit below one byte and a value whose byte count an integer
    // cannot hold (not finite, beyond the 64-bit range) all mean no limit (0).
    static qint64 budgetBytes(double megabytes);

    // Deletes the oldest unpinned live items until the total fits, counting items whose byte count
    // is still 0 first; saves when it changed anything and announces the save to sync. Does nothing
    // while automatic cleanup is off or without a limit. Failures are logged, never shown.
    void performCleanup(ModelContext &context);
    // Runs performCleanup one second after the first request; requests during that second merge
    // into the pending run, which uses the first request's context.
    void scheduleCleanup(ModelContext &context);
    bool cleanupScheduled() const { return m_cleanupScheduled; }

private:
    UserDefaults &m_defaults;
    MonotonicClock &m_clock;
    bool m_cleanupScheduled = false;
    std::shared_ptr<DelayedCall> m_pendingRun;
};
