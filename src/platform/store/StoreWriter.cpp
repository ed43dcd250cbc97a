#include "platform/store/StoreWriter.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "platform/store/StoreLogging.h"

#include <QMetaObject>

#include <algorithm>

StoreWriter::StoreWriter(ModelContext &mainContext, ConnectionFactory openConnection, QObject *parent)
    : QObject(parent)
    , m_mainContext(&mainContext)
    , m_schema(mainContext.sharedSchema())
    , m_setAside(mainContext.sharedSetAsideState())
    , m_openConnection(std::move(openConnection)) {
    // A save of the main context shows the store can be written again.
    connect(&mainContext, &ModelContext::didSave, this, [this] {
        std::lock_guard lock(m_mutex);
        if (m_failing)
            retryLocked();
    });
    mainContext.setAdoptionProbe([this] {
        std::lock_guard lock(m_mutex);
        return m_inFlight > 0 || !m_written.empty() || m_purging > 0;
    });
    m_thread = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stopDeadline = std::chrono::steady_clock::now() + shutdownWait;
        m_wake.notify_all();
    }
    m_thread.join();
    if (m_mainContext)
        m_mainContext->setAdoptionProbe({});
    // The rows are on disk; the main context learns of them, but nobody is told any more.
    deliverWritten(false);
    // What was purged is gone from the store: the main context must not keep its objects.
    deliverPurged();
    std::lock_guard lock(m_mutex);
    if (!m_queue.empty())
        qCWarning(lcStore) << "The store writer stopped with" << m_queue.size() << "objects not written";
}

void StoreWriter::insert(const PersistentModelPtr &object, Completion completion) {
    if (!object)
        return;
    // The writer's context stores a copy that shares the values; the object itself stays on the
    // main thread until the main context takes it.
    PersistentModelPtr copy = m_schema->entities[object->m_entity].factory();
    copy->m_fields = object->m_fields;
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Entry{object, std::move(copy), std::move(completion)});
    retryLocked();
}

void StoreWriter::purgeSetAside(int entity, const QVector<qint64> &keys) {
    if (keys.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_purges.push_back(Purge{entity, keys});
    m_purgeQueued += keys.size();
    m_wake.notify_all();
}

qsizetype StoreWriter::pendingPurgeCount() const {
    std::lock_guard lock(m_mutex);
    return m_purgeQueued + m_purging;
}

qsizetype StoreWriter::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return qsizetype(m_queue.size()) + m_inFlight + qsizetype(m_written.size());
}

bool StoreWriter::waitUntilIdle(std::chrono::milliseconds timeout) {
    bool idle = false;
    {
        std::unique_lock lock(m_mutex);
        ++m_draining;
        retryLocked();
        idle = m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && m_inFlight == 0; });
        --m_draining;
    }
    deliverWritten(true);
    return idle;
}

void StoreWriter::retryNow() {
    std::lock_guard lock(m_mutex);
    retryLocked();
}

void StoreWriter::retryLocked() {
    m_retryNow = true;
    m_wake.notify_all();
}

void StoreWriter::setHeld(bool held) {
    std::lock_guard lock(m_mutex);
    m_held = held;
    if (!held)
        retryLocked();
}

void StoreWriter::setRetryInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(m_mutex);
    m_retryInterval = interval;
}

void StoreWriter::setFailureInjector(ModelContext::FailureInjector injector) {
    std::lock_guard lock(m_mutex);
    m_failureInjector = std::move(injector);
}

void StoreWriter::run() {
    std::shared_ptr<SqliteDatabase> db;
    std::unique_ptr<ModelContext> context;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock,
                    [this] { return m_stopping || (!m_held && (!m_queue.empty() || !m_purges.empty())); });
        if (m_queue.empty()) {
            if (m_stopping)
                break; // rows still to purge stay set aside
            purgeNextBatch(lock, db, context);
            continue;
        }
        // Everything queued goes in one transaction, in the order it came.
        std::deque<Entry> batch;
        batch.swap(m_queue);
        m_inFlight = qsizetype(batch.size());
        ModelContext::FailureInjector injector = m_failureInjector;
        lock.unlock();

        std::optional<StoreError> error = openContext(db, context);
        if (context) {
            context->setFailureInjector(std::move(injector));
            error = writeBatch(*context, batch);
        }

        lock.lock();
        m_inFlight = 0;
        if (!error) {
            m_failing = false;
            for (Entry &entry : batch) {
                const qint64 key = entry.copy->persistentKey();
                entry.copy.reset(); // belongs to this thread's context
                m_written.push_back(Written{std::move(entry), key});
            }
            if (!m_deliveryPosted) {
                m_deliveryPosted = true;
                QMetaObject::invokeMethod(
                    this, [this] { deliverWritten(true); }, Qt::QueuedConnection);
            }
            m_idle.notify_all();
            continue;
        }
        // Nothing of the batch was written: it goes back to the front, still in order.
        m_failing = true;
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            m_queue.push_front(std::move(*it));
        const StoreError failure = *error;
        QMetaObject::invokeMethod(
            this, [this, failure] { reportFailure(failure); }, Qt::QueuedConnection);
        if (m_stopping && std::chrono::steady_clock::now() >= m_stopDeadline)
            break;
        m_retryNow = false;
        const auto interval = m_stopping || m_draining > 0 ? std::chrono::milliseconds(100) : m_retryInterval;
        m_wake.wait_for(lock, interval, [this] { return m_retryNow; });
        if (m_held && !m_stopping)
            m_wake.wait(lock, [this] { return m_stopping || !m_held; });
    }
    lock.unlock();
    // The writer's context and connection end on the thread that used them.
    context.reset();
    db.reset();
}

std::optional<StoreError> StoreWriter::openContext(std::shared_ptr<SqliteDatabase> &db,
                                                   std::unique_ptr<ModelContext> &context) {
    if (context)
        return std::nullopt;
    StoreError openError;
    db = m_openConnection(&openError);
    if (!db)
        return openError;
    context = std::make_unique<ModelContext>(m_schema, db, nullptr, m_setAside);
    context->setAutosaveEnabled(false);
    return std::nullopt;
}

void StoreWriter::purgeNextBatch(std::unique_lock<std::mutex> &lock, std::shared_ptr<SqliteDatabase> &db,
                                 std::unique_ptr<ModelContext> &context) {
    Purge &next = m_purges.front();
    const int entity = next.entity;
    const qsizetype count = std::min(m_purgeBatch, next.keys.size());
    const QVector<qint64> keys = next.keys.first(count);
    next.keys.remove(0, count);
    if (next.keys.isEmpty())
        m_purges.pop_front();
    m_purgeQueued -= count;
    m_purging += count;
    ModelContext::FailureInjector injector = m_failureInjector;
    lock.unlock();

    const auto started = std::chrono::steady_clock::now();
    ModelChanges changes;
    std::optional<StoreError> error = openContext(db, context);
    if (!error)
        error = purgeRows(db, entity, keys, std::move(injector), changes);
    const auto elapsed = std::max<qint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count(),
        1);

    lock.lock();
    // Rows differ much in what their deletion costs (a long text leaves the substring index slowly):
    // the next batch is sized after this one, so that no transaction keeps the store locked for long.
    m_purgeBatch = std::clamp<qsizetype>(count * purgeBatchTarget.count() / elapsed, 10, 2000);
    // Still pending until the main context has taken the changes.
    m_purged.push_back(Purged{std::move(changes), count});
    if (!m_purgeDeliveryPosted) {
        m_purgeDeliveryPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { deliverPurged(); }, Qt::QueuedConnection);
    }
    if (error) {
        const StoreError failure = *error;
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                qCWarning(lcStore).noquote()
                    << "Deleting rows set aside failed; they stay aside:" << failure.description();
                if (m_mainContext)
                    Q_EMIT m_mainContext->saveFailed(failure);
            },
            Qt::QueuedConnection);
    }
}

std::optional<StoreError> StoreWriter::purgeRows(const std::shared_ptr<SqliteDatabase> &db, int entity,
                                                 const QVector<qint64> &keys,
                                                 ModelContext::FailureInjector injector,
                                                 ModelChanges &changes) {
    // A context of its own for each batch: it never loads a relationship, so the join rows go with
    // the rows in the store and no list the main thread changed meanwhile is written back.
    ModelContext purging(m_schema, db, nullptr, m_setAside);
    purging.setAutosaveEnabled(false);
    purging.setFailureInjector(std::move(injector));
    QObject::connect(&purging, &ModelContext::didSave,
                     [&changes](const ModelChanges &saved) { changes = saved; });
    // Which rows are still aside is read in the transaction that deletes them, so that a row put
    // back meanwhile is never taken.
    SqliteTransaction transaction(*db);
    if (transaction.beginError())
        return transaction.beginError();
    const auto aside = purging.setAsideKeys(entity, keys);
    if (!aside)
        return aside.error();
    if (aside->isEmpty())
        return std::nullopt;
    // Only the id is read: the deletions are announced by it.
    QVector<int> idOnly;
    if (const int id = m_schema->entities[entity].attributeIndex(QStringLiteral("id")); id >= 0)
        idOnly.append(id);
    const auto found = purging.fetchObjects(entity, *aside, idOnly);
    if (!found)
        return found.error();
    for (const PersistentModelPtr &object : *found)
        purging.remove(object);
    if (auto error = purging.save()) {
        purging.rollback();
        changes = ModelChanges();
        return error;
    }
    if (auto error = transaction.commit()) {
        changes = ModelChanges();
        return error;
    }
    return std::nullopt;
}

void StoreWriter::deliverPurged() {
    std::deque<Purged> purged;
    {
        std::lock_guard lock(m_mutex);
        purged.swap(m_purged);
        m_purgeDeliveryPosted = false;
    }
    for (Purged &batch : purged) {
        if (m_mainContext && !batch.changes.isEmpty()) {
            batch.changes.explainsNewerVersion = true;
            m_mainContext->adoptExternalChanges(batch.changes);
        }
        std::lock_guard lock(m_mutex);
        m_purging -= batch.rows;
    }
}

std::optional<StoreError> StoreWriter::writeBatch(ModelContext &context, std::deque<Entry> &batch) {
    for (const Entry &entry : batch)
        context.insert(entry.copy);
    std::optional<StoreError> error = context.save();
    if (error)
        context.rollback(); // the copies are detached again, ready for the next attempt
    return error;
}

void StoreWriter::deliverWritten(bool runCompletions) {
    std::deque<Written> written;
    {
        std::lock_guard lock(m_mutex);
        written.swap(m_written);
        m_deliveryPosted = false;
    }
    if (written.empty() || !m_mainContext)
        return;
    QList<QPair<PersistentModelPtr, qint64>> saved;
    saved.reserve(qsizetype(written.size()));
    for (const Written &w : written)
        saved.append({w.entry.object, w.key});
    m_mainContext->adoptSavedObjects(saved);
    if (!runCompletions)
        return;
    for (const Written &w : written) {
        if (w.entry.completion)
            w.entry.completion(w.entry.object);
    }
}

void StoreWriter::reportFailure(const StoreError &error) {
    qCWarning(lcStore).noquote() << "Writing to the store failed, will try again:" << error.description();
    if (m_mainContext)
        Q_EMIT m_mainContext->saveFailed(error);
}
