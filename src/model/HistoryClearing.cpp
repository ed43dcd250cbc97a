/*
 * Runs two jobs on one worker and finishes each on the main thread: deleting the items through a
 * separate store session, and rebuilding the store file. start() saves pending changes, holds the
 * other writers and hands over the work; the worker leaves its results under the mutex, and
 * deliver() takes them out and moves m_stage on. The writers stay held from the deletion until its
 * rebuild has ended, or until the deletion has failed. An unsuccessful rebuild sets m_rebuildOwed
 * and starts the timer, which leads back through startRebuild().
 */
#include "model/HistoryClearing.h"

#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreWriter.h"

#include <QMetaObject>

#include <algorithm>

namespace {
// How long the clearing waits for copies already handed to the store writer, so that they go too.
constexpr std::chrono::seconds writerWait{2};
} // namespace

HistoryClearing::HistoryClearing(ModelContainer &container, ClipboardDeletionUndo &undo, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_context(container.mainContext())
    , m_undo(undo)
    , m_source(container.connectionSource()) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &HistoryClearing::startRebuild);
}

// Stopping the timer and waiting for the worker come first, so that nothing new starts and the
// results are complete. deliver(false) then settles them without signals, which also releases held
// writers and updates m_rebuildOwed before it is read here.
HistoryClearing::~HistoryClearing() {
    m_retry.stop();
    waitForWorker();
    deliver(false);
    if (m_rebuildOwed) {
        m_container.holdOtherWriters();
        StoreFileRebuild::run(m_source, m_readerWait);
        m_container.releaseOtherWriters();
    }
}

void HistoryClearing::waitForWorker() {
    m_worker.waitUntilIdle();
}

bool HistoryClearing::start() {
    if (m_stage != Stage::idle)
        return false;
    m_retry.stop(); // the clearing rebuilds the file anyway
    m_stage = Stage::clearing;
    if (StoreWriter *writer = m_container.storeWriter())
        writer->waitUntilIdle(writerWait);
    // Pending changes first, so that the clearing meets nothing unsaved and deletes them too.
    if (const auto error = m_context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        // Queued, so that finished(false) reaches listeners after start() has returned. Until then
        // m_stage stays at clearing and a second start() is refused. The timer stopped above is
        // started again if a rebuild is still owed.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_stage = Stage::idle;
                if (m_rebuildOwed)
                    m_retry.start(m_nextRetryDelay);
                Q_EMIT finished(false);
            },
            Qt::QueuedConnection);
        return true;
    }
    m_container.holdOtherWriters();
    m_writersHeld = true;
    waitForWorker();
    m_worker.run(
        this, [this](const OwnerMailbox &toOwner) { clearOnThread(toOwner); }, [this] { deliver(true); });
    return true;
}

void HistoryClearing::startRebuild() {
    if (!m_rebuildOwed || m_stage != Stage::idle)
        return;
    m_stage = Stage::rebuilding;
    m_container.holdOtherWriters();
    m_writersHeld = true;
    waitForWorker();
    m_worker.run(
        this, [this] { rebuildOnThread(); }, [this] { deliver(true); });
    Q_EMIT rebuildStarted();
}

void HistoryClearing::clearOnThread(const OwnerMailbox &toOwner) {
    Cleared cleared = deleteEverything();
    const bool committed = !cleared.error;
    {
        std::lock_guard lock(m_mutex);
        m_cleared = std::move(cleared);
    }
    // Told at once, while the rebuild goes on with the other writers still held.
    toOwner.deliver([this] { deliver(true); });
    // A failed deletion left the history in place, so there is nothing to rebuild.
    if (committed)
        rebuildOnThread();
}

HistoryClearing::Cleared HistoryClearing::deleteEverything() {
    StoreError error;
    // The deletion frees whole tables without overwriting their pages (the rebuild that follows
    // drops them from the file), and removes the related rows itself.
    StoreSession::Tuning tuning;
    tuning.overwriteDeletedContent = false;
    tuning.foreignKeys = false;
    std::unique_ptr<StoreSession> session =
        StoreSession::begin(m_source, StoreSession::Mode::Write, &error, tuning);
    if (!session)
        return Cleared{error, {}};
    ModelContext &context = session->context();
    context.setFailureInjector(m_saveFailure);
    Cleared cleared;
    // Collected here because the deletion runs in a context of its own; finishClearing() hands the
    // changes to the main context.
    QObject::connect(&context, &ModelContext::didSave, [&cleared](const ModelChanges &saved) {
        cleared.changes.inserted += saved.inserted;
        cleared.changes.updated += saved.updated;
        cleared.changes.deleted += saved.deleted;
    });
    if ((cleared.error = context.deleteAllRows(Item::entityIndex())))
        return cleared;
    if (m_commitFailure && (cleared.error = m_commitFailure()))
        return cleared;
    cleared.error = session->commit();
    return cleared;
}

void HistoryClearing::rebuildOnThread() {
    const StoreFileRebuild::Result result = StoreFileRebuild::run(m_source, m_readerWait);
    std::lock_guard lock(m_mutex);
    m_rebuilt = result;
}

// Swapping the results out under the lock makes each be handled once, although both the mailbox
// and the job's end call this. When the rebuild ends before the first call runs, both results are
// found together, and the clearing is finished first so that m_stage and the signals keep their
// order.
void HistoryClearing::deliver(bool tell) {
    std::optional<Cleared> cleared;
    std::optional<StoreFileRebuild::Result> rebuilt;
    {
        std::lock_guard lock(m_mutex);
        cleared.swap(m_cleared);
        rebuilt.swap(m_rebuilt);
    }
    if (cleared)
        finishClearing(std::move(*cleared), tell);
    if (rebuilt)
        finishRebuild(*rebuilt, tell);
}

void HistoryClearing::finishClearing(Cleared cleared, bool tell) {
    if (cleared.error) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*cleared.error, "save");
        waitForWorker();
        if (std::exchange(m_writersHeld, false))
            m_container.releaseOtherWriters();
        m_stage = Stage::idle;
        if (m_rebuildOwed)
            m_retry.start(m_nextRetryDelay);
        if (tell)
            Q_EMIT finished(false);
        return;
    }
    // Told before the other writers go on, so that nothing they write meets objects of rows gone.
    m_context.adoptExternalChanges(cleared.changes);
    // Its rows are gone already; emptied, it offers no undo of an earlier deletion.
    m_undo.clear();
    m_stage = Stage::rebuilding;
    if (tell)
        Q_EMIT finished(true);
}

void HistoryClearing::finishRebuild(const StoreFileRebuild::Result &result, bool tell) {
    waitForWorker();
    if (std::exchange(m_writersHeld, false))
        m_container.releaseOtherWriters();
    m_stage = Stage::idle;
    m_rebuildOwed = result.outcome != StoreFileRebuild::Outcome::rebuilt;
    if (m_rebuildOwed) {
        if (result.outcome == StoreFileRebuild::Outcome::failed)
            KESTROVA_LOG_PERSISTENCE_FAILURE(result.error, "save");
        m_retry.start(m_nextRetryDelay);
        // The delay just used is doubled for the next try: from 5 s it goes to 10, 20, 40, 80, 160
        // and then 300, where the cap cuts 320. Success sets it back to m_retryDelay.
        m_nextRetryDelay = std::min(m_nextRetryDelay * 2, longestRetryDelay);
    } else {
        m_nextRetryDelay = m_retryDelay;
    }
    if (tell)
        Q_EMIT rebuildFinished(!m_rebuildOwed);
}
