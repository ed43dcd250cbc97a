#include "model/LegacyHistoryImport.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The thread and what lives on it: the connections, and the recovery a search found.
struct LegacyHistoryImport::Worker {
    QString currentStorePath;
    QStringList candidates;
    HistoryStoreRecovery::Limits limits;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // The connections in use, for stop() to interrupt from the main thread.
    std::vector<std::shared_ptr<SqliteDatabase>> inUse;
    std::thread thread;

    // Touched on the worker's thread only.
    std::shared_ptr<SqliteDatabase> current;
    std::optional<HistoryStoreRecovery::PendingRecovery> pending;

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (stopping)
                break;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        lock.unlock();
        // What lives on this thread ends here.
        pending.reset();
        current.reset();
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void useConnections(std::vector<std::shared_ptr<SqliteDatabase>> connections) {
        std::lock_guard lock(mutex);
        inUse = std::move(connections);
        if (stopping) {
            for (const auto &connection : inUse)
                connection->interrupt();
        }
    }

    // The connection to the current store, opened on this thread when first needed.
    SqliteDatabase *currentStore(StoreError *error) {
        if (!current)
            current = ModelContainer::openConnection(currentStorePath, error);
        return current.get();
    }
};

LegacyHistoryImport::LegacyHistoryImport(QString currentStorePath, QStringList candidates,
                                         ModelContext &mainContext, HistoryStoreRecovery::Limits limits,
                                         QObject *parent)
    : QObject(parent)
    , m_worker(std::make_shared<Worker>())
    , m_context(&mainContext) {
    m_worker->currentStorePath = std::move(currentStorePath);
    m_worker->candidates = std::move(candidates);
    m_worker->limits = limits;
    m_worker->thread = std::thread([worker = m_worker] { worker->run(); });
}

LegacyHistoryImport::~LegacyHistoryImport() {
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
        m_worker->jobs.clear();
        for (const auto &connection : m_worker->inUse)
            connection->interrupt();
    }
    m_worker->wake.notify_all();
    m_worker->thread.join();
}

bool LegacyHistoryImport::worthSearching(const QStringList &candidates, const QString &currentStorePath) {
    if (QFileInfo::exists(HistoryStoreRecovery::markerPath(currentStorePath)))
        return false;
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return true;
    }
    return false;
}

void LegacyHistoryImport::search() {
    QPointer<LegacyHistoryImport> self(this);
    Worker *worker = m_worker.get();
    worker->post([worker, self] {
        auto answer = [self](std::function<void(LegacyHistoryImport &)> signal) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, signal] {
                    if (self)
                        signal(*self);
                },
                Qt::QueuedConnection);
        };
        StoreError openError;
        SqliteDatabase *current = worker->currentStore(&openError);
        if (!current) {
            const QString text = HistoryStoreRecovery::RecoveryError::store(openError).description();
            return answer([text](LegacyHistoryImport &import) { Q_EMIT import.failed(text); });
        }
        worker->useConnections({worker->current});
        HistoryStoreRecovery::SearchResult result = HistoryStoreRecovery::prepare(
            worker->candidates, worker->currentStorePath, *current, worker->limits);
        worker->useConnections({});
        if (result.error) {
            const QString text = result.error->description();
            return answer([text](LegacyHistoryImport &import) { Q_EMIT import.failed(text); });
        }
        if (!result.pending)
            return answer([](LegacyHistoryImport &import) { Q_EMIT import.nothingFound(); });
        const qint64 items = result.pending->missingItems;
        const qint64 collections = result.pending->missingCollections;
        worker->pending = std::move(result.pending);
        answer(
            [items, collections](LegacyHistoryImport &import) { Q_EMIT import.found(items, collections); });
    });
}

void LegacyHistoryImport::restore() {
    // Nothing of the history as the user left it may wait unsaved while rows arrive beside it.
    if (m_context && m_context->hasChanges() && (m_context->save() || m_context->hasChanges())) {
        const QString text = HistoryStoreRecovery::RecoveryError::unsavedChanges().description();
        QMetaObject::invokeMethod(
            this, [this, text] { Q_EMIT failed(text); }, Qt::QueuedConnection);
        return;
    }
    QPointer<LegacyHistoryImport> self(this);
    QPointer<ModelContext> context = m_context;
    Worker *worker = m_worker.get();
    worker->post([worker, self, context] {
        auto toMain = [](std::function<void()> work) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
        };
        StoreError openError;
        SqliteDatabase *current = worker->currentStore(&openError);
        std::optional<HistoryStoreRecovery::RecoveryError> error;
        if (!worker->pending)
            error = HistoryStoreRecovery::RecoveryError::fileSystem(
                QStringLiteral("Nothing was found to restore"));
        else if (!current)
            error = HistoryStoreRecovery::RecoveryError::store(openError);
        if (!error) {
            std::vector<std::shared_ptr<SqliteDatabase>> connections = worker->pending->sources;
            connections.push_back(worker->current);
            worker->useConnections(connections);
            // Each committed batch is told to the main context as it lands.
            error = HistoryStoreRecovery::perform(
                *worker->pending, worker->currentStorePath, *current,
                [toMain, context](const ModelChanges &changes) {
                    toMain([context, changes] {
                        if (context)
                            context->adoptExternalChanges(changes);
                    });
                },
                worker->limits);
            worker->useConnections({});
        }
        worker->pending.reset(); // the copies close; a folder with a backup stays
        const QString text = error ? error->description() : QString();
        toMain([self, text] {
            if (!self)
                return;
            if (text.isEmpty())
                Q_EMIT self->restored();
            else
                Q_EMIT self->failed(text);
        });
    });
}

void LegacyHistoryImport::decline() {
    Worker *worker = m_worker.get();
    worker->post([worker] { worker->pending.reset(); });
}
