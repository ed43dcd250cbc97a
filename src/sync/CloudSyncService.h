#pragma once

#include "platform/store/ModelContext.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DelayedCall;
class UserDefaults;
class MonotonicClock;
class QTimer;

// Decides when the history is synchronised and shows how the last attempt went. One pass runs at
// a time; every save of the context it is started with (the store writer's included) is a change
// notice, which waits 2 s for quiet; a 60 s timer brings other machines' changes in.
class CloudSyncService : public QObject {
    Q_OBJECT

public:
    class SyncState {
    public:
        enum class Kind { success, unavailable, failed, idle, syncing };

        // `notice`: what the pass could not take part in, said after the time (empty: nothing).
        static SyncState success(const QDateTime &date, const QString &notice = {}) {
            return SyncState(Kind::success, date, notice);
        }
        static SyncState unavailable(const QString &message) {
            return SyncState(Kind::unavailable, {}, message);
        }
        static SyncState failed(const QString &message) { return SyncState(Kind::failed, {}, message); }
        static SyncState idle() { return SyncState(Kind::idle, {}, {}); }
        static SyncState syncing() { return SyncState(Kind::syncing, {}, {}); }

        Kind kind() const { return m_kind; }
        QDateTime date() const { return m_date; }
        QString message() const { return m_message; }
        QString statusText() const;
        bool operator==(const SyncState &other) const;

    private:
        SyncState(Kind kind, const QDateTime &date, const QString &message)
            : m_kind(kind)
            , m_date(date)
            , m_message(message) {}
        Kind m_kind;
        QDateTime m_date;
        QString m_message;
    };

    // How a pass ended.
    struct PassResult {
        enum class Outcome { success, cancelled, failed };
        Outcome outcome = Outcome::success;
        // For failed: the text the status shows. For success: a notice that follows the time of the
        // pass, such as records it had to leave out (empty: none).
        QString message;
    };
    // What a running pass may ask of the service.
    class PassControl {
    public:
        // Whether the pass must end now with a cancellation: it was stopped, or sync is no
        // longer allowed. Asked afresh at every call.
        bool shouldEnd() const;
        // Brackets the pass's remote apply: its saves announce nothing.
        void setApplyingRemote(bool applying) const;
        // Local data changed while the pass ran: one more pass follows it.
        void requestResync() const;

    private:
        friend class CloudSyncService;
        QPointer<CloudSyncService> m_service;
        std::shared_ptr<bool> m_cancelled;
    };
    // The work of one pass; it reports its result exactly once, on the main thread.
    using Pass =
        std::function<void(ModelContext *context, PassControl control, std::function<void(PassResult)> done)>;
    using Condition = std::function<bool()>;

    // Absent conditions are false (a service told nothing never syncs); an absent clock is the
    // system's. The application passes defaultAllowed and defaultEnabled over its settings. Until a
    // pass is given, a pass has nothing to do.
    explicit CloudSyncService(Condition allowed = {}, Condition enabled = {}, MonotonicClock *clock = nullptr,
                              QObject *parent = nullptr);
    ~CloudSyncService() override;

    static bool defaultEnabled(const UserDefaults &settings);
    static bool defaultAllowed(const UserDefaults &settings);
    // Whether a record store is configured. The default sync folder always is, so every build
    // may sync once the user switches it on.
    static bool hasRecordStore();
    static QString unavailableMessage();

    // Follows the settings the service depends on from now on: switching sync on runs a pass at
    // once and switching it off stops the one running; a new record store location takes effect
    // through a fresh pass made by makePass (also used now, for the first pass).
    void followSettings(UserDefaults &settings, std::function<Pass()> makePass);

    // Attaches the context: from now on its saves are the change notices (see didSave).
    void start(ModelContext *context);
    void syncNow(ModelContext *context);
    void stop();
    // A change notice: a pass follows after 2 s without another one. Ignored for a context other
    // than the attached one, while a pass applies remote changes, and while sync is not allowed.
    void scheduleDebouncedSync(ModelContext *context);
    void timerFired();

    SyncState state() const { return m_state; }
    ModelContext *attachedContext() const { return m_context; }
    bool hasTimer() const { return m_timer != nullptr; }
    // The minute's timer runs only while sync is on.
    bool isTimerRunning() const;
    // A pass runs, or a stopped one has not ended yet.
    bool isPassRunning() const { return m_task.has_value(); }
    bool isDebouncePending() const;

    // Set by a pass while it applies remote changes, so that its own saves announce nothing.
    bool isApplyingRemote() const { return m_applyingRemote; }
    void setApplyingRemote(bool applying) { m_applyingRemote = applying; }
    // Set by a pass when local data changed while it ran.
    void requestResync() { m_resyncRequested = true; }

    void setPass(Pass pass) { m_pass = std::move(pass); }

Q_SIGNALS:
    void stateChanged(const CloudSyncService::SyncState &state);
    // Every change notice as it arrives, whether or not it leads to a pass.
    void changeNoticeReceived(ModelContext *context);

private:
    // The pass that runs, stopped or not: the next one starts only once it has ended.
    struct Task {
        qint64 generation = 0;
        std::shared_ptr<bool> cancelled;
        // The pass's work, kept until it reports even when a new one is given meanwhile.
        Pass pass;
    };

    void setState(const SyncState &state);
    void runSync(qint64 generation, ModelContext *context, std::shared_ptr<bool> cancelled);
    void finishSync(qint64 generation, ModelContext *context);

    Condition m_allowed;
    Condition m_enabled;
    MonotonicClock *m_clock;
    Pass m_pass;
    SyncState m_state = SyncState::idle();
    QPointer<ModelContext> m_context;
    QMetaObject::Connection m_saves;
    std::optional<Task> m_task;
    std::shared_ptr<DelayedCall> m_debounce;
    QTimer *m_timer = nullptr;
    bool m_applyingRemote = false;
    bool m_resyncRequested = false;
    // Where the pass asked for while one runs is to go; absent: where the running one goes.
    QPointer<ModelContext> m_resyncContext;
    qint64 m_generation = 0;
};
