/*
 * Checks the Storage page's wording and option choices as plain function calls, then drives its
 * controller over a history kept in a file, with fake file panels, progress display and clock. An
 * export, import or clearing runs off the main thread, so a controller test starts it, lets the
 * event loop run until it has ended, and then reads the outcome. Successes and a failed clearing
 * appear in `storageFeedback()`, while a failed export or import appears in `operationMessage()`.
 * A cancelled panel or operation leaves both empty.
 */
#include "settings/StoragePageController.h"

#include "model/ClipboardDeletionUndo.h"
#include "model/HistoryClearing.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreWriter.h"
#include "settings/OperationProgress.h"
#include "settings/StorageFilePanels.h"
#include "settings/StoragePageModel.h"
#include "transfer/HistoryExport.h"
#include "transfer/HistoryImport.h"

#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/FakeStorageOperations.h"
#include "support/HistoryFixture.h"
#include "support/TestStore.h"
#include "support/WorkerGate.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

using namespace StoragePageModel;

namespace {

// Exactly 1 takes the singular, and 0 takes the plural like larger numbers. The two counts of an
// import are worded independently, and the sentence about items left out appears when a third,
// non-zero count is passed.
TEST(StoragePageModelTest, ResultLinesCountInTheRightNumber) {
    EXPECT_EQ(exportSucceededMessage(0), QStringLiteral("Exported 0 items successfully."));
    EXPECT_EQ(exportSucceededMessage(1), QStringLiteral("Exported 1 item successfully."));
    EXPECT_EQ(exportSucceededMessage(100000), QStringLiteral("Exported 100000 items successfully."));
    EXPECT_EQ(importSucceededMessage(0, 0), QStringLiteral("Imported 0 items. Skipped 0 duplicates."));
    EXPECT_EQ(importSucceededMessage(1, 1), QStringLiteral("Imported 1 item. Skipped 1 duplicate."));
    EXPECT_EQ(importSucceededMessage(2, 3), QStringLiteral("Imported 2 items. Skipped 3 duplicates."));
    EXPECT_EQ(importSucceededMessage(2, 0, 1),
              QStringLiteral("Imported 2 items. Skipped 0 duplicates. Left out 1 item larger than 64 MB."));
    EXPECT_EQ(importSucceededMessage(0, 1, 3),
              QStringLiteral("Imported 0 items. Skipped 1 duplicate. Left out 3 items larger than 64 MB."));
    EXPECT_EQ(importFailedMessage(QStringLiteral("Item 2 of the file has no \"id\".")),
              QStringLiteral("The import could not be completed: Item 2 of the file has no \"id\"."));
    // The name carries whole seconds with the fraction cut off, not rounded: 1738314300999 ms
    // gives 1738314300, where rounding would give 1738314301.
    EXPECT_EQ(proposedExportFileName(QDateTime::fromMSecsSinceEpoch(1'738'314'300'999, Qt::UTC)),
              QStringLiteral("Kestrova_Export_1738314300.json"));
}

TEST(StoragePageModelTest, TheFileDialogsStartInTheDocumentsFolderOrTheHomeFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    HistoryFixture::writeFile(home.filePath(QStringLiteral("a file")), "x");
    // Each row pairs a candidate documents folder with the folder the dialog has to start in. The
    // candidate is taken when it exists and is a directory; a missing path, a plain file and an
    // empty string fall back to the home folder.
    const struct {
        const char *name;
        QString documents;
        QString expected;
    } cases[] = {
        {"the documents folder", documents, documents},
        {"a documents folder that does not exist", home.filePath(QStringLiteral("Missing")), home.path()},
        {"a file in its place", home.filePath(QStringLiteral("a file")), home.path()},
        {"none known", QString(), home.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileDialogStorageFilePanels::startFolder(c.documents, home.path()), c.expected);
    }
}

TEST(StoragePageModelTest, UsageRowsShowTheFiguresAsText) {
    // Figures that have not been read leave the eight values blank, which keeps "not known yet"
    // apart from an empty history, whose rows read "0" and "Zero KB".
    const QList<UsageRow> unread = usageRows(std::nullopt);
    ASSERT_EQ(unread.size(), 8);
    EXPECT_TRUE(
        std::all_of(unread.cbegin(), unread.cend(), [](const UsageRow &row) { return row.value.isEmpty(); }));
    EXPECT_EQ(usageRows(StorageUsageFigures()), (QList<UsageRow>{{"Saved Items", "0"},
                                                                 {"Total Size", "Zero KB"},
                                                                 {"Text", "Zero KB"},
                                                                 {"Links", "Zero KB"},
                                                                 {"Code", "Zero KB"},
                                                                 {"Images", "Zero KB"},
                                                                 {"Files", "Zero KB"},
                                                                 {"Colors", "Zero KB"}}));
    // Sizes are shown in decimal units: 2,345,678,901 bytes become 2.35 GB with two decimals, and
    // 345,678,901 become 345.7 MB with one. A round 2,000,000,000 drops its zeros and reads 2 GB.
    StorageUsageFigures figures;
    figures.itemCount = 123456;
    figures.totalBytes = 2'345'678'901;
    figures.bytesByType[StorageContentType::image] = 2'000'000'000;
    figures.bytesByType[StorageContentType::text] = 345'678'901;
    const QList<UsageRow> rows = usageRows(figures);
    EXPECT_EQ(rows[0].value, QStringLiteral("123456")); // no grouping
    EXPECT_EQ(rows[1].value, QStringLiteral("2.35 GB"));
    EXPECT_EQ(rows[2].value, QStringLiteral("345.7 MB"));
    EXPECT_EQ(rows[5].value, QStringLiteral("2 GB"));
}

TEST(StoragePageModelTest, PickersShowTheMatchingOptionOrTheFirst) {
    EXPECT_EQ(selectedOptionIndex(retentionOptions(), 4), 4);
    // No option has the value 2.5, so the picker falls back to index 0 and not to the nearest
    // neighbour.
    EXPECT_EQ(selectedOptionIndex(retentionOptions(), 2.5), 0);
    // The label and the stored value differ: "500 MB" stands for 512. A stored budget of 0 selects
    // the option at index 4.
    EXPECT_EQ(storageBudgetOptions().first(), (StorageValueOption{QStringLiteral("500 MB"), 512}));
    EXPECT_EQ(selectedOptionIndex(storageBudgetOptions(), 0), 4);
}

class StoragePageControllerTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the store is ready to be filled. The tests
    // below rely on what this puts in: five saved texts, of which an export writes four items.
    StoragePageControllerTest() { HistoryFixture::fill(store.context()); }

    // Waits for the running export, import or clearing to end.
    void waitForOperation() {
        // The spy exists before the first check of the loop, and each `wait` runs the event loop
        // so that the end of the operation can be delivered. The limit of 120 seconds applies to
        // each wait for a signal, not to the whole operation. An operation that has already ended
        // returns at once.
        QSignalSpy changed(&controller, &StoragePageController::changed);
        while (controller.isOperationRunning())
            ASSERT_TRUE(changed.wait(120'000));
    }

    // The order of these members matters. The clearing refers to the store's container and to the
    // undo, and the controller refers to the clearing, the panels and the progress, so the
    // controller is built last and destroyed first.
    TestStore store{TestStore::Kind::File};
    QTemporaryDir folder;
    FakeClock clock;
    ClipboardDeletionUndo undo{clock};
    HistoryClearing clearing{store.container(), undo};
    FakeStorageFilePanels panels;
    FakeOperationProgress progress;
    int budgetRuns = 0;
    // The two callbacks count the budget cleanups asked for and give a constant time, which makes
    // the proposed export name predictable.
    StoragePageController controller{store.container(),
                                     clearing,
                                     panels,
                                     progress,
                                     [this] { ++budgetRuns; },
                                     [] { return QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC); }};
};

TEST_F(StoragePageControllerTest, ExportAndImportReportTheirResults) {
    panels.exportPath = folder.filePath(QStringLiteral("backup.json"));
    controller.exportHistory();
    EXPECT_EQ(panels.proposed, QStringList{QStringLiteral("Kestrova_Export_1700000000.json")});
    // No event loop has run since the export was started, so these two lines show that the
    // progress appears and the buttons go off within the call itself.
    EXPECT_TRUE(progress.showing);
    EXPECT_FALSE(controller.isDataActionEnabled(DataAction::clearHistory));
    waitForOperation();
    EXPECT_FALSE(progress.showing);
    EXPECT_EQ(progress.titles, QStringList{exportProgressTitle()});
    EXPECT_EQ(progress.lastDetail, QStringLiteral("4 of 4 items"));
    EXPECT_EQ(controller.storageFeedback(), SettingsFeedback::success("Exported 4 items successfully."));
    EXPECT_FALSE(controller.retryStorageAction());
    EXPECT_TRUE(controller.isDataActionEnabled(DataAction::exportHistory));

    // The items of this export are still in the history, so importing it adds nothing and counts
    // the four as duplicates.
    panels.importPath = panels.exportPath;
    controller.importHistory();
    waitForOperation();
    EXPECT_EQ(controller.storageFeedback(),
              SettingsFeedback::success("Imported 0 items. Skipped 4 duplicates."));

    // An empty object is valid JSON but holds no list of items. The failure goes to the alert's
    // message, and the success line of the import before it is gone.
    HistoryFixture::writeFile(*panels.importPath, "{}");
    controller.importHistory();
    waitForOperation();
    EXPECT_FALSE(controller.storageFeedback());
    EXPECT_EQ(
        controller.operationMessage(),
        QStringLiteral("The import could not be completed: The file is not a Kestrova export: it holds no "
                       "list of items."));
    controller.dismissOperationAlert();
    EXPECT_FALSE(controller.operationMessage());

    // The folder does not exist, so the export cannot create its file. The check covers the
    // opening words of the message and leaves the reason after them open.
    panels.exportPath = folder.filePath(QStringLiteral("no/such/folder/backup.json"));
    controller.exportHistory();
    waitForOperation();
    ASSERT_TRUE(controller.operationMessage());
    EXPECT_TRUE(
        controller.operationMessage()->startsWith(QStringLiteral("The export could not be completed: ")));
}

TEST_F(StoragePageControllerTest, ACancelledPanelOrOperationReportsNothing) {
    const QString backup = folder.filePath(QStringLiteral("backup.json"));
    // The backup is written before the history is cleared, so the import further down has items to
    // bring in. The clearing supplies the result line that the cancelled panel then has to remove.
    ASSERT_EQ(HistoryFixture::exportTo(store.container(), backup).outcome,
              HistoryExport::Result::Outcome::exported);
    controller.requestStorageAction(StorageAction::clearHistory);
    controller.confirmClearHistory();
    waitForOperation();
    ASSERT_TRUE(controller.storageFeedback());
    // Cancelling a panel takes the earlier result line away and starts nothing.
    controller.exportHistory();
    EXPECT_FALSE(controller.storageFeedback());
    EXPECT_FALSE(controller.isOperationRunning());
    // The clearing above has run by now as well, so the empty list also shows that a clearing
    // opens no progress display.
    EXPECT_TRUE(progress.titles.isEmpty());

    // Cancelling the progress leaves no result line and no alert.
    panels.importPath = backup;
    controller.importHistory();
    // The controller hands over its cancel callback when it begins the progress, so the callback
    // can be called as soon as `importHistory()` returns.
    ASSERT_TRUE(progress.onCancel);
    progress.onCancel();
    waitForOperation();
    EXPECT_FALSE(controller.storageFeedback());
    EXPECT_FALSE(controller.operationMessage());
}

TEST_F(StoragePageControllerTest, ANamedPipeIsRefusedWithTheImportAlert) {
    const QString pipe = folder.filePath(QStringLiteral("history.json"));
    // Opening a named pipe for reading blocks until something opens it for writing. The import
    // therefore has to recognise the pipe and refuse it, or it would wait here without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    panels.importPath = pipe;
    controller.importHistory();
    waitForOperation();
    EXPECT_FALSE(controller.storageFeedback());
    EXPECT_EQ(controller.operationMessage(),
              QStringLiteral("The import could not be completed: history.json is a named pipe, not a file. "
                             "Choose a file exported from Kestrova."));
    // A refused import must not keep the store's other writers held, or later copies could not be
    // saved.
    EXPECT_FALSE(store.container().otherWritersHeld());
}

TEST_F(StoragePageControllerTest, StoppingForAQuitEndsAnImportAndLetsTheCopiesQueuedMeanwhileBeSaved) {
    const QString file = folder.filePath(QStringLiteral("import.json"));
    HistoryFixture::writeFile(file, R"([{"id": "0A000000-0000-4000-8000-0000000000A0", "contentType": "text",
                                        "timestamp": "2025-01-31T09:05:00Z", "textContent": "from the file"}])");
    const QStringList before = savedTexts(store.context(), QStringLiteral("-"));
    // The import's thread waits at its save while a copy is queued behind it.
    WorkerGate gate;
    // `runningImport()` is available when the progress begins, which is the moment to install the
    // hook. The hook reports no failure; it just makes the import wait at the gate when it comes
    // to save.
    progress.onBegin = [&] {
        controller.runningImport()->setSaveFailureInjector(
            [&gate](StoreOperation) -> std::optional<StoreError> {
                gate.reached();
                return std::nullopt;
            });
    };
    panels.importPath = file;
    controller.importHistory();
    gate.waitUntilReached();
    StoreWriter *writer = store.container().storeWriter();
    ASSERT_TRUE(writer);
    // The import is still at the gate here, so this copy has to stay queued until the import lets
    // the writer go on.
    writer->insert(makeTextItem(QStringLiteral("captured meanwhile")));
    // The gate is opened from a second thread because `stopOperations()` occupies this one until
    // the import has ended. Opening it beforehand could let the import finish before the stop, and
    // opening it afterwards would leave the stop waiting.
    std::thread opener([&gate] { gate.open(); });
    controller.stopOperations();
    opener.join();

    EXPECT_FALSE(controller.isOperationRunning());
    EXPECT_FALSE(progress.showing);
    EXPECT_FALSE(store.container().otherWritersHeld());
    // The queued copy is written by the writer in its own time, so the history is read once the
    // writer has nothing left to do.
    ASSERT_TRUE(writer->waitUntilIdle(std::chrono::seconds(60)));
    QStringList after = savedTexts(store.context(), QStringLiteral("-"));
    EXPECT_TRUE(after.removeOne(QStringLiteral("captured meanwhile")));
    // The cancel may come after the import's last step: the file's item is then in, never half of it.
    after.removeOne(QStringLiteral("from the file"));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(controller.storageFeedback());
    EXPECT_FALSE(controller.operationMessage());
}

TEST_F(StoragePageControllerTest, ClearingWaitsForConfirmationAndAFailureOffersTryAgain) {
    controller.requestStorageAction(StorageAction::clearHistory);
    EXPECT_EQ(controller.pendingStorageAction(), StorageAction::clearHistory);
    controller.dismissConfirmation();
    EXPECT_FALSE(controller.pendingStorageAction());
    EXPECT_EQ(savedTexts(store.context()).size(), 5);

    // From here each save fails until the injector is replaced by an empty one, so the confirmed
    // clearing has to leave the five texts in place.
    FailureScript().failEverySave().install(store.context());
    controller.requestStorageAction(StorageAction::clearHistory);
    controller.confirmClearHistory();
    EXPECT_FALSE(controller.pendingStorageAction());
    waitForOperation();
    EXPECT_EQ(controller.storageFeedback(),
              SettingsFeedback::failure(
                  "Couldn't clear your history. Your items have been kept. Please try again."));
    EXPECT_EQ(controller.retryStorageAction(), StorageAction::clearHistory);
    EXPECT_EQ(savedTexts(store.context()).size(), 5);

    // Try Again asks again; Cancel there keeps the failure line.
    controller.retryFailedStorageAction();
    EXPECT_EQ(controller.pendingStorageAction(), StorageAction::clearHistory);
    EXPECT_EQ(savedTexts(store.context()).size(), 5);
    // A request for no action is how the question is cancelled. It takes the pending action away
    // but leaves the failure and its retry for another attempt.
    controller.requestStorageAction(std::nullopt);
    EXPECT_EQ(controller.retryStorageAction(), StorageAction::clearHistory);

    store.context().setFailureInjector({});
    controller.retryFailedStorageAction();
    controller.confirmClearHistory();
    // The clearing runs off the main thread; the Data section's buttons wait for it.
    EXPECT_TRUE(controller.isOperationRunning());
    EXPECT_FALSE(controller.isDataActionEnabled(DataAction::importHistory));
    // The failure line goes when the new attempt starts, not when it ends.
    EXPECT_FALSE(controller.storageFeedback());
    waitForOperation();
    EXPECT_EQ(controller.storageFeedback(), SettingsFeedback::success("Clipboard history cleared."));
    EXPECT_FALSE(controller.retryStorageAction());
    EXPECT_TRUE(savedTexts(store.context()).isEmpty());
}

TEST_F(StoragePageControllerTest, ChangingTheBudgetRunsTheCleanupOnlyOnAChange) {
    // The arguments are the old and the new budget: 0 to 0 is no change and runs nothing, while 0
    // to 512 runs the cleanup once.
    controller.storageBudgetChanged(0, 0);
    EXPECT_EQ(budgetRuns, 0);
    controller.storageBudgetChanged(0, 512);
    EXPECT_EQ(budgetRuns, 1);
}

} // namespace
