#pragma once

#include "settings/SettingsFeedback.h"
#include "settings/StoragePageModel.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class HistoryClearing;
class HistoryExport;
class HistoryImport;
class ModelContainer;
class OperationProgress;
class StorageFilePanels;

// The state and actions of the Storage page that need no window: the result line and its Try
// Again, the action waiting for confirmation, the operation alert, and the export, import and
// clearing of the history with their progress. The page shows what it holds and calls its
// actions; every change is told through changed(). Main thread only.
class StoragePageController : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // What changing the storage budget runs: the budget cleanup, at once.
    using BudgetEnforcer = std::function<void()>;

    StoragePageController(ModelContainer &container, HistoryClearing &clearing, StorageFilePanels &panels,
                          OperationProgress &progress, BudgetEnforcer enforceBudget, Clock now = {},
                          QObject *parent = nullptr);
    ~StoragePageController() override;

    const std::optional<SettingsFeedback> &storageFeedback() const { return m_storageFeedback; }
    const std::optional<StorageAction> &retryStorageAction() const { return m_retryStorageAction; }
    const std::optional<StorageAction> &pendingStorageAction() const { return m_pendingStorageAction; }
    const std::optional<QString> &operationMessage() const { return m_operationMessage; }
    // An export, an import or a clearing runs: the Data section's buttons are off until it ends.
    bool isOperationRunning() const;
    bool isDataActionEnabled(StoragePageModel::DataAction action) const;
    // Why the buttons are off while a clearing or the rebuild of the store file after one runs
    // (an export or an import shows its progress instead); nothing otherwise.
    std::optional<QString> dataActionsNote() const;

    // Export...: asks for a file and writes the history to it, with progress.
    void exportHistory();
    // Import...: asks for a file and merges it into the history, with progress.
    void importHistory();
    // Clear... (clearHistory) and the dialog's Cancel (nothing).
    void requestStorageAction(std::optional<StorageAction> action);
    // Try Again: brings the confirmation back; deletes nothing by itself.
    void retryFailedStorageAction();
    // The dialog's Clear History: clears the history off the main thread; the result follows.
    void confirmClearHistory();
    // The dialog went away without a choice.
    void dismissConfirmation() { requestStorageAction(std::nullopt); }
    // The operation alert's OK, or its dismissal.
    void dismissOperationAlert();
    // Kestrova quits: a running export or import is cancelled and waited for (an import rolls
    // back), so that the writers it holds write what waits before the store closes. Nothing is
    // reported.
    void stopOperations();
    // The change handler of the storage budget: runs the budget cleanup when the value changed.
    void storageBudgetChanged(double previous, double current);

    // The jobs, while one runs (for tests).
    HistoryExport *runningExport() const { return m_export.get(); }
    HistoryImport *runningImport() const { return m_import.get(); }

Q_SIGNALS:
    void changed();

private:
    void clearingFinished(bool cleared);
    void clearResult();
    void finishOperation();

    ModelContainer &m_container;
    HistoryClearing &m_clearing;
    StorageFilePanels &m_panels;
    OperationProgress &m_progress;
    BudgetEnforcer m_enforceBudget;
    Clock m_now;
    std::optional<SettingsFeedback> m_storageFeedback;
    std::optional<StorageAction> m_retryStorageAction;
    std::optional<StorageAction> m_pendingStorageAction;
    std::optional<QString> m_operationMessage;
    std::unique_ptr<HistoryExport> m_export;
    std::unique_ptr<HistoryImport> m_import;
};
