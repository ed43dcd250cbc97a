#pragma once

#include "platform/store/ModelChanges.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreSession.h"
#include "platform/system/SerialWorker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class ModelContainer;

// Adds the items of an export file that the store lacks, on a serial worker of its own, in one write
// transaction: the duplicate test (an id the store holds, deleted and set-aside items included, or
// one met earlier in the file) and the collections by exact name ("#0088FF" for new ones) are
// worked out inside it, and while it runs the application's other writers wait (capture queues,
// the main context keeps its changes pending), so no capture, deletion or sync apply comes
// between. The file is read a record at a time and saved a batch at a time inside the transaction.
// A file that turns out unreadable, a failure, or a cancellation rolls everything back: nothing of
// the file reaches the store, and the main context never holds any of it; after a commit the main
// context learns of the new rows and announces them. Import applies none of capture's rules and
// announces nothing to sync. Only a regular file is read, opened without waiting. Start, cancel and
// the signals belong to the main thread.
class HistoryImport : public QObject {
    Q_OBJECT

public:
    struct Result {
        enum class Outcome { imported, cancelled, failed };
        Outcome outcome = Outcome::imported;
        qint64 imported = 0;
        qint64 skipped = 0;
        // Items of the file the history lacked but that hold more than an item may
        // (ExportFileReader::maximumItemBytes): not imported.
        qint64 leftOut = 0;
        QString errorDescription; // for failed: why, as a sentence
    };
    static inline const QString newCollectionColor = QStringLiteral("#0088FF");

    // A batch is saved once it holds this many items or this many bytes of values.
    static constexpr int batchItems = 500;
    static constexpr qint64 batchBytes = 32 * 1024 * 1024;
    // The page cache of the import's connection.
    static constexpr int sessionCacheKiB = 16 * 1024;
    // An item with this many bytes of values or more is saved on its own, and the file is read no
    // further until it is: SQLite builds a row whole in memory, so such an item takes twice its
    // size while it is saved, and a second one read meanwhile would add its own.
    static constexpr qint64 largeItemBytes = 16 * 1024 * 1024;
    // The page cache while a large item is saved: its pages only pass through on their way to the
    // log, and a full cache would add its size to the item's two copies.
    static constexpr int largeItemCacheKiB = 1024;

    explicit HistoryImport(ModelContainer &container, QObject *parent = nullptr);
    // Cancels a running import and waits for it to stop (its transaction is rolled back).
    ~HistoryImport() override;

    // Starts importing the file; false when one is running already.
    bool start(const QString &path);
    void cancel();
    bool isRunning() const { return m_running; }

    // Lets tests fail the batch saves of the transaction (the injector of its context) and its
    // commit (answer an error to fail it).
    void setSaveFailureInjector(ModelContext::FailureInjector injector) {
        m_saveFailure = std::move(injector);
    }
    void setCommitFailureInjector(std::function<std::optional<StoreError>()> injector) {
        m_commitFailure = std::move(injector);
    }

Q_SIGNALS:
    // Bytes of the file read so far, of its size; at most once per thousandth of the whole.
    void progressChanged(qint64 done, qint64 total);
    void finished(const HistoryImport::Result &result);

private:
    struct Outcome {
        Result result;
        ModelChanges changes;
    };
    class Pipeline;
    static Outcome failure(const QString &why);
    static Outcome storeFailure(const StoreError &error);
    // On the worker; progress goes to this object through its mailbox.
    Outcome merge(const QString &path, const OwnerMailbox &toOwner);
    // On the main thread once the worker is done: the main context learns of a commit, the other
    // writers go on, and (unless destroyed) the result is told.
    void complete(bool tell);

    ModelContainer &m_container;
    StoreConnectionSource m_source;
    ModelContext::FailureInjector m_saveFailure;
    std::function<std::optional<StoreError>()> m_commitFailure;
    std::atomic<bool> m_cancelled{false};
    bool m_running = false;
    std::mutex m_mutex;
    // The worker's outcome, until complete() takes it: on the main thread once the worker is done,
    // or as this object goes when that came too late.
    std::optional<Outcome> m_done;
    SerialWorker m_worker;
};

Q_DECLARE_METATYPE(HistoryImport::Result)
