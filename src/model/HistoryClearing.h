#pragma once

#include "platform/store/ModelChanges.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreFileRebuild.h"
#include "platform/store/StoreSession.h"
#include "platform/system/SerialWorker.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class ClipboardDeletionUndo;
class ModelContainer;

// Deletes the whole history at once, on a serial worker of its own through a connection of its own:
// every item (pinned ones, members of collections, items marked deleted and rows set aside for an
// undo) in one transaction of bulk statements that never loads an item, while the collections
// stay, empty. The application's other writers wait meanwhile (captures queue, the main context
// keeps its changes pending). Once committed, the main context learns of it and announces it, so
// every window, count, the sync snapshot and the sync service follow; nothing deleted earlier can
// be undone any more. A failure keeps everything.
//
// The deletion leaves the freed pages as they are instead of overwriting them with zeros (which
// for gigabytes of images took far longer than the clearing itself); right after the commit the
// store file is rebuilt from what is left and its write-ahead log emptied and truncated, so that
// no deleted clipboard content stays in either file. That rebuild waits for readers of an older
// state of the store (readerWait); when one holds on longer, it is tried again later, first after
// retryDelay and then at growing intervals, until it succeeds, and once more when this object is
// destroyed. Start and the signals belong to the main thread.
class HistoryClearing : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultReaderWait{2'000};
    static constexpr std::chrono::milliseconds defaultRetryDelay{5'000};
    static constexpr std::chrono::milliseconds longestRetryDelay{300'000};

    HistoryClearing(ModelContainer &container, ClipboardDeletionUndo &undo, QObject *parent = nullptr);
    // Waits for a running clearing or rebuild; a rebuild still owed is tried once more.
    ~HistoryClearing() override;

    // Starts clearing; false when a clearing or a rebuild runs already. finished() follows, also
    // when the clearing cannot begin.
    bool start();
    // From start() until the clearing and the rebuild of the file after it have ended, and while a
    // rebuild owed by an earlier clearing is tried again.
    bool isRunning() const { return m_stage != Stage::idle; }
    // The store file is being rebuilt, right after a clearing or on a later try.
    bool isRebuilding() const { return m_stage == Stage::rebuilding; }
    // A rebuild could not be done yet and waits for its next try.
    bool isRebuildOwed() const { return m_rebuildOwed; }

    void setReaderWait(std::chrono::milliseconds wait) { m_readerWait = wait; }
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = m_nextRetryDelay = delay; }
    // Lets tests fail the deletion (the injector of the clearing's own context) and its commit.
    void setSaveFailureInjector(ModelContext::FailureInjector injector) {
        m_saveFailure = std::move(injector);
    }
    void setCommitFailureInjector(std::function<std::optional<StoreError>()> injector) {
        m_commitFailure = std::move(injector);
    }

Q_SIGNALS:
    // The history is cleared (true, also when it was empty already), or kept whole after a failure,
    // which is logged (false).
    void finished(bool cleared);
    // A rebuild owed by an earlier clearing is tried again (the one right after a clearing begins
    // with finished(true)): isRunning() holds until rebuildFinished().
    void rebuildStarted();
    // A rebuild of the store file ended: done, or (false) owed and to be tried again.
    void rebuildFinished(bool rebuilt);

private:
    enum class Stage { idle, clearing, rebuilding };
    struct Cleared {
        std::optional<StoreError> error;
        ModelChanges changes;
    };

    // On the worker thread; what they come to waits in m_cleared and m_rebuilt.
    void clearOnThread(const OwnerMailbox &toOwner);
    Cleared deleteEverything();
    void rebuildOnThread();
    // On the main thread, for what the worker left; tell is false once destroyed.
    void deliver(bool tell);
    void finishClearing(Cleared cleared, bool tell);
    void finishRebuild(const StoreFileRebuild::Result &result, bool tell);
    void startRebuild();
    void waitForWorker();

    ModelContainer &m_container;
    ModelContext &m_context;
    ClipboardDeletionUndo &m_undo;
    StoreConnectionSource m_source;
    std::chrono::milliseconds m_readerWait = defaultReaderWait;
    std::chrono::milliseconds m_retryDelay = defaultRetryDelay;
    std::chrono::milliseconds m_nextRetryDelay = defaultRetryDelay;
    ModelContext::FailureInjector m_saveFailure;
    std::function<std::optional<StoreError>()> m_commitFailure;

    Stage m_stage = Stage::idle;
    bool m_writersHeld = false;
    bool m_rebuildOwed = false;
    QTimer m_retry;
    std::mutex m_mutex; // guards what the worker leaves
    std::optional<Cleared> m_cleared;
    std::optional<StoreFileRebuild::Result> m_rebuilt;
    // Runs the clearing and the rebuilds, one at a time; waited for before this object goes.
    SerialWorker m_worker;
};
