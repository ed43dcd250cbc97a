#include "sync/CloudSyncService.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"

#include <QLocale>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
constexpr auto timerInterval = 60s;
constexpr auto debounceDelay = 2s;
} // namespace

QString CloudSyncService::SyncState::statusText() const {
    switch (m_kind) {
    case Kind::success: {
        const QString synced = QStringLiteral("Last synced ") +
                               QLocale().toString(m_date.toLocalTime().time(), QLocale::ShortFormat);
        return m_message.isEmpty() ? synced : synced + QStringLiteral(". ") + m_message;
    }
    case Kind::unavailable:
    case Kind::failed:
        return m_message;
    case Kind::idle:
        return QStringLiteral("Off");
    case Kind::syncing:
        return QStringLiteral("Syncing...");
    }
    return QString();
}

bool CloudSyncService::SyncState::operator==(const SyncState &other) const {
    return m_kind == other.m_kind && m_date == other.m_date && m_message == other.m_message;
}

CloudSyncService::CloudSyncService(Condition allowed, Condition enabled, MonotonicClock *clock,
                                   QObject *parent)
    : QObject(parent)
    , m_allowed(allowed ? std::move(allowed) : Condition([] { return false; }))
    , m_enabled(enabled ? std::move(enabled) : Condition([] { return false; }))
    , m_clock(clock ? clock : &MonotonicClock::system()) {
    // Until a pass is given (makeDefaultSyncPass), a pass has nothing to do.
    m_pass = [](ModelContext *, PassControl, std::function<void(PassResult)> done) {
        QTimer::singleShot(0, [done] { done(PassResult{}); });
    };
}

CloudSyncService::~CloudSyncService() {
    if (m_debounce)
        m_debounce->cancel();
    if (m_task)
        *m_task->cancelled = true;
}

bool CloudSyncService::defaultEnabled(const UserDefaults &settings) {
    return settings.value(SettingsKeys::syncEnabled);
}

bool CloudSyncService::defaultAllowed(const UserDefaults &settings) {
    return defaultEnabled(settings) && hasRecordStore();
}

bool CloudSyncService::hasRecordStore() {
    // Without a server named in the settings, records go to the default sync folder.
    return true;
}

QString CloudSyncService::unavailableMessage() {
    return QStringLiteral("Sync needs a sync folder or server to be set up.");
}

bool CloudSyncService::PassControl::shouldEnd() const {
    return !m_service || (m_cancelled && *m_cancelled) || !m_service->m_allowed();
}

void CloudSyncService::PassControl::setApplyingRemote(bool applying) const {
    if (m_service)
        m_service->m_applyingRemote = applying;
}

void CloudSyncService::PassControl::requestResync() const {
    if (m_service && !(m_cancelled && *m_cancelled))
        m_service->m_resyncRequested = true;
}

bool CloudSyncService::isTimerRunning() const {
    return m_timer && m_timer->isActive();
}

bool CloudSyncService::isDebouncePending() const {
    return m_debounce && m_debounce->isPending();
}

void CloudSyncService::setState(const SyncState &state) {
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void CloudSyncService::followSettings(UserDefaults &settings, std::function<Pass()> makePass) {
    setPass(makePass());
    connect(&settings, &UserDefaults::changed, this, [this, makePass](const QString &key) {
        if (key == SettingsKeys::syncEnabled) {
            if (m_enabled()) {
                if (m_context)
                    syncNow(m_context);
            } else {
                stop();
            }
        } else if (key == SettingsKeys::syncFolder || key == SettingsKeys::syncServerURL ||
                   key == SettingsKeys::syncServerUser) {
            // The pass under way finishes against the store it started with; the next one, which
            // follows at once, reads the new place.
            setPass(makePass());
            if (m_context && m_allowed())
                syncNow(m_context);
        }
    });
}

void CloudSyncService::start(ModelContext *context) {
    if (context != m_context) {
        disconnect(m_saves);
        // Every save is heard here, so that no edit depends on its code remembering to announce it.
        if (context)
            m_saves = connect(context, &ModelContext::didSave, this,
                              [this, context] { scheduleDebouncedSync(context); });
    }
    m_context = context;
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(timerInterval);
    connect(m_timer, &QTimer::timeout, this, &CloudSyncService::timerFired);
    if (m_allowed())
        syncNow(context);
}

void CloudSyncService::timerFired() {
    // While sync is off the timer has nothing to find: it rests until a pass is asked for again.
    if (!m_allowed()) {
        if (m_timer)
            m_timer->stop();
        return;
    }
    QPointer<CloudSyncService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_context && self->m_allowed())
                self->syncNow(self->m_context);
        },
        Qt::QueuedConnection);
}

void CloudSyncService::syncNow(ModelContext *context) {
    if (!m_allowed()) {
        setState(m_enabled() ? SyncState::unavailable(unavailableMessage()) : SyncState::idle());
        return;
    }
    // Passes follow one another every minute from the first one asked for while sync is on.
    if (m_timer && !m_timer->isActive())
        m_timer->start();
    if (m_task) {
        // One pass at a time: this one follows the running pass, or the stopped one once it has
        // ended (it may still be waiting for the record store, and writes nothing more).
        m_resyncRequested = true;
        m_resyncContext = context;
        if (m_task->generation != m_generation)
            setState(SyncState::syncing());
        return;
    }
    setState(SyncState::syncing());
    const qint64 generation = m_generation;
    auto cancelled = std::make_shared<bool>(false);
    m_task = Task{generation, cancelled, m_pass};
    QPointer<CloudSyncService> self(this);
    QPointer<ModelContext> target(context);
    QMetaObject::invokeMethod(
        this,
        [self, generation, target, cancelled] {
            if (!self)
                return;
            if (*cancelled)
                self->finishSync(generation, target); // stopped before it began: it has ended
            else
                self->runSync(generation, target, cancelled);
        },
        Qt::QueuedConnection);
}

void CloudSyncService::runSync(qint64 generation, ModelContext *context, std::shared_ptr<bool> cancelled) {
    QPointer<CloudSyncService> self(this);
    QPointer<ModelContext> target(context);
    PassControl control;
    control.m_service = this;
    control.m_cancelled = cancelled;
    // A copy: the pass may report before this call returns, which lets go of the task's.
    const Pass pass = m_task->pass;
    pass(context, control, [self, generation, target, cancelled](PassResult result) {
        if (!self)
            return;
        const bool current = generation == self->m_generation;
        switch (result.outcome) {
        case PassResult::Outcome::success:
            if (current && self->m_allowed() && !*cancelled)
                self->setState(SyncState::success(QDateTime::currentDateTime(), result.message));
            break;
        case PassResult::Outcome::cancelled:
            if (current)
                self->setState(SyncState::idle());
            break;
        case PassResult::Outcome::failed:
            if (current)
                self->setState(SyncState::failed(result.message));
            break;
        }
        self->finishSync(generation, target);
    });
}

void CloudSyncService::finishSync(qint64 generation, ModelContext *context) {
    if (!m_task || m_task->generation != generation)
        return;
    // The pass reports from inside its own work: that work is let go only after it has returned.
    QTimer::singleShot(0, this, [ended = std::move(m_task->pass)] {});
    m_task.reset();
    if (m_resyncRequested) {
        m_resyncRequested = false;
        ModelContext *next = m_resyncContext ? m_resyncContext.data() : context;
        m_resyncContext.clear();
        syncNow(next);
    }
}

void CloudSyncService::stop() {
    ++m_generation;
    // The pass ends at its next check and writes nothing from now on; it is kept until it has
    // ended, so that no other pass starts beside it.
    if (m_task)
        *m_task->cancelled = true;
    if (m_debounce) {
        m_debounce->cancel();
        m_debounce.reset();
    }
    m_resyncRequested = false;
    m_resyncContext.clear();
    if (m_timer)
        m_timer->stop();
    setState(SyncState::idle());
}

void CloudSyncService::scheduleDebouncedSync(ModelContext *context) {
    Q_EMIT changeNoticeReceived(context);
    if (!m_context || context != m_context)
        return;
    if (m_applyingRemote)
        return;
    if (!m_allowed())
        return;
    if (m_debounce)
        m_debounce->cancel();
    QPointer<CloudSyncService> self(this);
    QPointer<ModelContext> target(context);
    m_debounce = m_clock->callAfter(std::chrono::duration_cast<std::chrono::milliseconds>(debounceDelay),
                                    [self, target] {
                                        if (self && target)
                                            self->syncNow(target);
                                    });
}
