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
// insert(), waitUntilIdle() and the completions run on the main thread.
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

    // While held, objects queue up and nothing is written, so that a long write of another
    // connection (an import) is neither interrupted nor turned into failed saves; released, the
    // queue is written in order. Stopping writes what is queued, held or not.
    void setHeld(bool held);
    bool isHeld() const;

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

    void run();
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
    std::thread m_thread;
};
