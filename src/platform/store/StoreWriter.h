#pragma once

#include "platform/sqlite/StoreError.h"
#include "platform/store/ModelContext.h"
#include "platform/store/PersistentModel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SqliteDatabase;

// Writes new objects to the store on a thread of its own, through its own connection to the
// store file, so that storing a large value never holds up the main thread. Objects are written
// strictly in the order they were handed over. Once an object's row is committed, the main
// context takes the object itself as a saved, unchanged object (a fetch of its row answers it
// while it is held) and announces the insertion with didSave, as its own save would.
//
// A failed write keeps the objects queued, is told through the main context's saveFailed, and is
// tried again after retryInterval, or sooner when the main context saves or another object comes.
// Destroying the writer finishes the queue first, waiting at most shutdownWait.
//
// It also deletes rows set aside for good (purgeSetAside), in short transactions taken between
// the insertions, so that neither the deletions nor the disk's syncs at their commits hold the main
// thread: each transaction's deletions reach the main context as changes of another connection.
//
// insert(), purgeSetAside(), waitUntilIdle() and the completions run on the main thread.
class StoreWriter : public QObject {
    Q_OBJECT

public:
    // Opens the writer's own connection; runs on the writer's thread.
    using ConnectionFactory = std::function<std::shared_ptr<SqliteDatabase>(StoreError *error)>;
    // Called on the main thread once the object is saved and registered with the main context.
    using Completion = std::function<void(const PersistentModelPtr &object)>;

    static constexpr std::chrono::milliseconds defaultRetryInterval{2'000};
    static constexpr std::chrono::milliseconds shutdownWait{10'000};

    StoreWriter(ModelContext &mainContext, ConnectionFactory openConnection, QObject *parent = nullptr);
    ~StoreWriter() override;

    ModelContext &mainContext() const { return *m_mainContext; }

    // Queues a new, detached object. Its values must not change until the completion has run.
    void insert(const PersistentModelPtr &object, Completion completion = {});
    // Objects handed over and not yet registered with the main context.
    qsizetype pendingCount() const;
    // Waits (at most timeout) until every queued object is written, then runs what the main thread
    // has to do for them. Answers whether nothing is left queued.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    // Tries a failed write again now.
    void retryNow();

    // Deletes for good the rows among `keys` that are still set aside when their turn comes (a row
    // put back meanwhile stays), a batch per transaction, each sized after the one before to take
    // about purgeBatchTarget. The main context takes each batch's deletions as another connection's
    // (adoptExternalChanges) and announces them with didSave. A failed batch is told through
    // saveFailed and stays set aside, as do rows still queued when the writer stops: a later purge
    // takes them.
    void purgeSetAside(int entity, const QVector<qint64> &keys);
    // Rows handed to purgeSetAside() whose deletion has not reached the main context yet.
    qsizetype pendingPurgeCount() const;
    static constexpr qsizetype firstPurgeBatch = 50;
    static constexpr std::chrono::milliseconds purgeBatchTarget{40};

    // While held, objects queue up and nothing is written, so that a long write of another
    // connection (an import) is neither interrupted nor turned into failed saves; released, the
    // queue is written in order. Stopping writes what is queued, held or not.
    void setHeld(bool held);

    void setRetryInterval(std::chrono::milliseconds interval);
    // Lets tests make the writer's saves fail; called on the writer's thread.
    void setFailureInjector(ModelContext::FailureInjector injector);

private:
    struct Entry {
        PersistentModelPtr object; // the caller's object, touched only on the main thread
        PersistentModelPtr copy;   // what the writer's context stores
        Completion completion;
    };
    struct Written {
        Entry entry;
        qint64 key = 0;
    };
    struct Purge {
        int entity = 0;
        QVector<qint64> keys;
    };
    struct Purged {
        ModelChanges changes;
        qsizetype rows = 0; // taken off the queue for this batch, deleted or not
    };

    void run();
    // Opens the connection and context on first use; runs on the writer's thread.
    std::optional<StoreError> openContext(std::shared_ptr<SqliteDatabase> &db,
                                          std::unique_ptr<ModelContext> &context);
    // Takes the next batch of rows to purge off the queue, deletes them and hands the changes to the
    // main thread; called with the lock held, which it lets go meanwhile.
    void purgeNextBatch(std::unique_lock<std::mutex> &lock, std::shared_ptr<SqliteDatabase> &db,
                        std::unique_ptr<ModelContext> &context);
    std::optional<StoreError> purgeRows(const std::shared_ptr<SqliteDatabase> &db, int entity,
                                        const QVector<qint64> &keys, ModelContext::FailureInjector injector,
                                        ModelChanges &changes);
    void deliverPurged();
    std::optional<StoreError> writeBatch(ModelContext &context, std::deque<Entry> &batch);
    void deliverWritten(bool runCompletions);
    void reportFailure(const StoreError &error);
    void retryLocked();

    QPointer<ModelContext> m_mainContext;
    std::shared_ptr<const Schema> m_schema;
    std::shared_ptr<SetAsideState> m_setAside;
    ConnectionFactory m_openConnection;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_queue;     // waiting for the writer, in copy order
    qsizetype m_inFlight = 0;      // taken by the writer, not yet written
    std::deque<Written> m_written; // written, waiting for the main thread
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stopDeadline;
    bool m_retryNow = false;
    bool m_held = false;
    bool m_failing = false;
    int m_draining = 0; // waitUntilIdle() is waiting: failed writes are tried again at once
    bool m_deliveryPosted = false;
    std::chrono::milliseconds m_retryInterval = defaultRetryInterval;
    ModelContext::FailureInjector m_failureInjector;
    std::deque<Purge> m_purges;  // rows waiting to be purged, in the order handed over
    qsizetype m_purgeQueued = 0; // their number
    qsizetype m_purging = 0;     // rows of the batch being purged or delivered
    std::deque<Purged> m_purged; // purged, waiting for the main thread
    qsizetype m_purgeBatch = firstPurgeBatch;
    bool m_purgeDeliveryPosted = false;
    std::thread m_thread;
};
