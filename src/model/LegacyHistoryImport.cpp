#include "model/LegacyHistoryImport.h"

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <functional>
#include <mutex>

// What the import's jobs share: the connections, and the recovery a search found. The jobs run
// one after another on the import's serial worker, so what only they touch needs no lock.
struct LegacyHistoryImport::Worker {
    QString currentStorePath;
    QStringList candidates;
    HistoryStoreRecovery::Limits limits;

    std::mutex mutex;
    bool stopping = false;
    // The connections in use, for the destructor to interrupt from the main thread.
    std::vector<std::shared_ptr<SqliteDatabase>> inUse;

    // Touched by the jobs only (and by the destructor once the worker has ended).
    std::shared_ptr<SqliteDatabase> current;
    std::optional<HistoryStoreRecovery::PendingRecovery> pending;

    void useConnections(std::vector<std::shared_ptr<SqliteDatabase>> connections) {
        std::lock_guard lock(mutex);
        inUse = std::move(connections);
        if (stopping) {
            for (const auto &connection : inUse)
                connection->interrupt();
        }
    }

    // The connection to the current store, opened by the first job that needs it.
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
}

LegacyHistoryImport::~LegacyHistoryImport() {
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
        for (const auto &connection : m_worker->inUse)
            connection->interrupt();
    }
    // Drops the jobs not started and waits for the one running to notice.
    m_serial.stop();
    m_worker->pending.reset();
    m_worker->current.reset();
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
    // What the search found, told by the signal it names.
    struct Answer {
        enum class Kind { found, nothingFound, failed } kind = Kind::nothingFound;
        qint64 items = 0;
        qint64 collections = 0;
        QString error;
    };
    Worker *worker = m_worker.get();
    m_serial.run(
        this,
        [worker] {
            StoreError openError;
            SqliteDatabase *current = worker->currentStore(&openError);
            if (!current)
                return Answer{Answer::Kind::failed, 0, 0,
                              HistoryStoreRecovery::RecoveryError::store(openError).description()};
            worker->useConnections({worker->current});
            HistoryStoreRecovery::SearchResult result = HistoryStoreRecovery::prepare(
                worker->candidates, worker->currentStorePath, *current, worker->limits);
            worker->useConnections({});
            if (result.error)
                return Answer{Answer::Kind::failed, 0, 0, result.error->description()};
            if (!result.pending)
                return Answer{};
            Answer answer{
                Answer::Kind::found, result.pending->missingItems, result.pending->missingCollections, {}};
            worker->pending = std::move(result.pending);
            return answer;
        },
        [this](const Answer &answer) {
            switch (answer.kind) {
            case Answer::Kind::found:
                Q_EMIT found(answer.items, answer.collections);
                break;
            case Answer::Kind::nothingFound:
                Q_EMIT nothingFound();
                break;
            case Answer::Kind::failed:
                Q_EMIT failed(answer.error);
                break;
            }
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
    Worker *worker = m_worker.get();
    // Each committed batch is told to the main context as it lands, while the import goes on; the
    // context's mailbox delivers only while it lives.
    ModelContext *context = m_context.data();
    const OwnerMailbox toContext = context ? OwnerMailbox::of(context) : OwnerMailbox();
    m_serial.run(
        this,
        [worker, toContext, context] {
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
                error = HistoryStoreRecovery::perform(
                    *worker->pending, worker->currentStorePath, *current,
                    [toContext, context](const ModelChanges &changes) {
                        toContext.deliver([context, changes] { context->adoptExternalChanges(changes); });
                    },
                    worker->limits);
                worker->useConnections({});
            }
            worker->pending.reset(); // the copies close; a folder with a backup stays
            return error ? error->description() : QString();
        },
        [this](const QString &error) {
            if (error.isEmpty())
                Q_EMIT restored();
            else
                Q_EMIT failed(error);
        });
}

void LegacyHistoryImport::decline() {
    Worker *worker = m_worker.get();
    m_serial.post([worker] { worker->pending.reset(); });
}
