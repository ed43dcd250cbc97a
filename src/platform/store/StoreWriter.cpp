#include "platform/store/StoreWriter.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/StoreLogging.h"

#include <QMetaObject>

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
    // The rows are on disk; the main context learns of them, but nobody is told any more.
    deliverWritten(false);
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

bool StoreWriter::isHeld() const {
    std::lock_guard lock(m_mutex);
    return m_held;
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
        m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_queue.empty()); });
        if (m_queue.empty())
            break;
        // Everything queued goes in one transaction, in the order it came.
        std::deque<Entry> batch;
        batch.swap(m_queue);
        m_inFlight = qsizetype(batch.size());
        ModelContext::FailureInjector injector = m_failureInjector;
        lock.unlock();

        std::optional<StoreError> error;
        if (!context) {
            StoreError openError;
            db = m_openConnection(&openError);
            if (db) {
                context = std::make_unique<ModelContext>(m_schema, db, nullptr, m_setAside);
                context->setAutosaveEnabled(false);
            } else {
                error = openError;
            }
        }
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
