/*
 * Runs export, import and clearing of the history for a page that listens to changed() and then
 * reads the state back. An export or import asks for a file, creates its job, starts it, and is
 * over when the job's finished signal reaches finishOperation(); a clearing goes through a pending
 * action that has to be confirmed first. While one of them runs, requests to start another do
 * nothing. Success ends up in the result line, a failed export or import in the alert message, and
 * a failed clearing in the result line with a retry.
 */
#include "settings/StoragePageController.h"

#include "model/HistoryClearing.h"
#include "platform/store/ModelContainer.h"
#include "settings/OperationProgress.h"
#include "settings/StorageFilePanels.h"
#include "transfer/HistoryExport.h"
#include "transfer/HistoryImport.h"

// An empty clock is replaced by the current UTC time, so m_now can be called without a check;
// m_enforceBudget may stay empty and is tested before use.
StoragePageController::StoragePageController(ModelContainer &container, HistoryClearing &clearing,
                                             StorageFilePanels &panels, OperationProgress &progress,
                                             BudgetEnforcer enforceBudget, Clock now, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_clearing(clearing)
    , m_panels(panels)
    , m_progress(progress)
    , m_enforceBudget(std::move(enforceBudget))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
    connect(&m_clearing, &HistoryClearing::finished, this, &StoragePageController::clearingFinished);
    // The rebuild of the store file after a clearing ends the operation; one tried again later
    // holds the buttons again while it runs.
    connect(&m_clearing, &HistoryClearing::rebuildStarted, this, &StoragePageController::changed);
    connect(&m_clearing, &HistoryClearing::rebuildFinished, this, &StoragePageController::changed);
}

// The jobs cancel and wait for their threads; an import rolls back.
StoragePageController::~StoragePageController() = default;

// The job pointers double as the running flag: a job counts from its creation until
// finishOperation() or stopOperations() empties its pointer.
bool StoragePageController::isOperationRunning() const {
    return m_export || m_import || m_clearing.isRunning();
}

bool StoragePageController::isDataActionEnabled(StoragePageModel::DataAction) const {
    return !isOperationRunning();
}

std::optional<QString> StoragePageController::dataActionsNote() const {
    if (m_clearing.isRebuilding())
        return StoragePageModel::rebuildingNote();
    if (m_clearing.isRunning())
        return StoragePageModel::clearingNote();
    return std::nullopt;
}

// Emits nothing, so callers follow it with changed(). An open alert message and a pending
// confirmation are left as they are.
void StoragePageController::clearResult() {
    m_storageFeedback.reset();
    m_retryStorageAction.reset();
}

void StoragePageController::exportHistory() {
    if (isOperationRunning())
        return;
    clearResult();
    Q_EMIT changed();
    const std::optional<QString> path =
        m_panels.chooseExportFile(StoragePageModel::proposedExportFileName(m_now()));
    if (!path || path->isEmpty())
        return;
    m_export = std::make_unique<HistoryExport>(m_container.connectionSource());
    HistoryExport *job = m_export.get();
    connect(job, &HistoryExport::progressChanged, this, [this](qint64 done, qint64 total) {
        // A total of zero counts as complete instead of dividing by zero; 50 of 200 gives 0.25.
        m_progress.update(total > 0 ? double(done) / double(total) : 1.0,
                          StoragePageModel::exportProgressDetail(done, total));
    });
    connect(job, &HistoryExport::finished, this, [this](const HistoryExport::Result &result) {
        switch (result.outcome) {
        case HistoryExport::Result::Outcome::exported:
            m_storageFeedback =
                SettingsFeedback::success(StoragePageModel::exportSucceededMessage(result.exportedCount));
            break;
        case HistoryExport::Result::Outcome::failed:
            m_operationMessage = StoragePageModel::exportFailedMessage(result.errorDescription);
            break;
        case HistoryExport::Result::Outcome::cancelled:
            break;
        }
        finishOperation();
    });
    // The callback holds a bare job pointer, so finishOperation() ends the progress before it
    // gives the job up.
    m_progress.begin(StoragePageModel::exportProgressTitle(), [job] { job->cancel(); });
    // Started last: the signals are connected and the progress is open before the job can report
    // anything.
    job->start(*path);
    Q_EMIT changed();
}

void StoragePageController::importHistory() {
    if (isOperationRunning())
        return;
    clearResult();
    Q_EMIT changed();
    const std::optional<QString> path = m_panels.chooseImportFile();
    if (!path || path->isEmpty())
        return;
    m_import = std::make_unique<HistoryImport>(m_container);
    HistoryImport *job = m_import.get();
    connect(job, &HistoryImport::progressChanged, this, [this](qint64 done, qint64 total) {
        m_progress.update(total > 0 ? double(done) / double(total) : 1.0,
                          StoragePageModel::importProgressDetail(done, total));
    });
    // A cancelled import leaves neither a result line nor an alert; finishOperation() still runs
    // for it, as for the other outcomes.
    connect(job, &HistoryImport::finished, this, [this](const HistoryImport::Result &result) {
        switch (result.outcome) {
        case HistoryImport::Result::Outcome::imported:
            m_storageFeedback = SettingsFeedback::success(
                StoragePageModel::importSucceededMessage(result.imported, result.skipped, result.leftOut));
            break;
        case HistoryImport::Result::Outcome::failed:
            m_operationMessage = StoragePageModel::importFailedMessage(result.errorDescription);
            break;
        case HistoryImport::Result::Outcome::cancelled:
            break;
        }
        finishOperation();
    });
    m_progress.begin(StoragePageModel::importProgressTitle(), [job] { job->cancel(); });
    job->start(*path);
    Q_EMIT changed();
}

void StoragePageController::finishOperation() {
    m_progress.end();
    // The job that told its end is let go once its signal has returned.
    if (m_export)
        m_export.release()->deleteLater();
    if (m_import)
        m_import.release()->deleteLater();
    Q_EMIT changed();
}

void StoragePageController::stopOperations() {
    if (!m_export && !m_import)
        return;
    // Destroying the job here, rather than through deleteLater(), makes the call wait until its
    // thread is done.
    m_export.reset();
    m_import.reset();
    m_progress.end();
    Q_EMIT changed();
}

void StoragePageController::requestStorageAction(std::optional<StorageAction> action) {
    m_pendingStorageAction = action;
    Q_EMIT changed();
}

void StoragePageController::retryFailedStorageAction() {
    // The retry offer stays set until clearResult(), so cancelling the confirmation leaves Try
    // Again in place.
    m_pendingStorageAction = m_retryStorageAction;
    Q_EMIT changed();
}

void StoragePageController::confirmClearHistory() {
    // The confirmation goes away even if an operation has started meanwhile; in that case nothing
    // is cleared.
    m_pendingStorageAction.reset();
    if (!isOperationRunning()) {
        clearResult();
        m_clearing.start();
    }
    Q_EMIT changed();
}

void StoragePageController::clearingFinished(bool cleared) {
    clearResult();
    if (cleared) {
        m_storageFeedback = SettingsFeedback::success(StoragePageModel::clearSucceededMessage());
    } else {
        m_storageFeedback = SettingsFeedback::failure(StoragePageModel::clearFailedMessage());
        m_retryStorageAction = StorageAction::clearHistory;
    }
    Q_EMIT changed();
}

void StoragePageController::dismissOperationAlert() {
    m_operationMessage.reset();
    Q_EMIT changed();
}

void StoragePageController::storageBudgetChanged(double previous, double current) {
    // Setting the same value again costs no cleanup, while a real change, up or down, runs one.
    if (previous == current)
        return;
    if (m_enforceBudget)
        m_enforceBudget();
}
