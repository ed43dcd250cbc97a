/*
 * Drives the Storage page through its widgets: a test puts items or settings in place, clicks a
 * button or emits a picker's signal, lets the event loop run, and then compares labels, stored
 * settings and the history. Pickers write a user's choice to the settings and follow changes made
 * there, and a changed budget asks for a cleanup. The Data section's buttons go through the
 * storage controller, which runs one operation at a time and reports in the page's result row or
 * in an alert over the screen. Usage figures are read off the main thread, so they are waited for,
 * not read directly. A gate holds a worker still where a test has to act in the middle of an
 * operation.
 */
#include "settings/StorageSettingsPage.h"
#include "SettingsFixture.h"
#include "model/RetentionManager.h"
#include "model/StorageBudgetManager.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/OperationProgressDialog.h"
#include "settings/SettingsAlertDialog.h"
#include "settings/SettingsFeedbackView.h"
#include "settings/SettingsTextButton.h"
#include "settings/StoragePageController.h"
#include "settings/StorageUsage.h"
#include "settings/StorageValuePicker.h"
#include "support/FailureScript.h"
#include "support/HistoryFixture.h"
#include "support/WorkerGate.h"
#include "transfer/ExportTempFile.h"
#include "transfer/HistoryExport.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using DataAction = StoragePageModel::DataAction;

namespace {

// Budgets count in these binary units while the usage rows show decimal ones, so 300 of them read
// as 314.6 MB on the page.
constexpr qint64 mebibyte = 1024 * 1024;

// The Storage page of a screen over a history in a file, as the application has it.
class StorageSettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override { show(QSize(1000, 800)); }
    // May be called again for another size. The new screen then replaces the one from `SetUp`, so
    // pages and widgets fetched from the old one must not be used afterwards.
    void show(QSize size) {
        view = fixture.makeView(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The check for null is an `EXPECT` because an `ASSERT` cannot be used in a function that
    // returns a value. Callers therefore test the result themselves before they use it.
    StorageSettingsPage *openStorage() {
        view->controller().selectTab(QStringLiteral("Storage"));
        auto *page = qobject_cast<StorageSettingsPage *>(view->shownPage());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Needs a screen that offers storage; without a history `storageController()` is null.
    StoragePageController &storage() { return *view->storageController(); }
    // Waits until the running export, import or clearing has ended.
    void waitForStorage() {
        // The wait runs the event loop, which the worker needs to report its end. The additional
        // turn comes before the caller looks at the widgets.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !storage().isOperationRunning(); }, 120'000));
        SettingsFixture::turn();
    }
    // Waits until the usage row shows this value.
    static void waitForUsage(StorageSettingsPage *page, const QString &title, const QString &value) {
        // The figures arrive some time after a save, so the label is polled for up to 20 seconds.
        // On a timeout the failure names the row and the text it last showed.
        ThemedLabel *label = page->usageValue(title);
        ASSERT_NE(label, nullptr) << title.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == value; }, 20'000))
            << title.toStdString() << ": " << label->text().toStdString();
    }
    static void click(QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    ItemPtr addItem(const QString &text, const QString &type, qint64 storedBytes, qint64 seconds,
                    bool pinned = false) {
        // The byte count is set by hand and has nothing to do with the length of the text, so a
        // few letters can stand for 300 MiB without a large file. `seconds` sets the age: a
        // smaller number is an older item.
        ItemPtr item = makeTextItem(text, testTime(seconds), type);
        item->setStoredDataByteCount(storedBytes);
        item->setPinned(pinned);
        fixture.store.context().insert(item);
        // `save()` returns the error if there is one, so false means that the item was stored.
        EXPECT_FALSE(fixture.store.context().save());
        return item;
    }
    QString filePath(const QString &name) const { return fixture.folder.filePath(name); }
    // Holds the export about to start before it writes anything, so that the test can cancel it
    // while it runs: called when its progress shows, before its thread starts.
    void holdExport(WorkerGate &gate) {
        // The gate is captured by reference and must outlive the export. Once it opens, the maker
        // returns the ordinary temporary file, so nothing but a cancel keeps the export from
        // completing.
        storage().runningExport()->setFileMaker([&gate](const QString &path) {
            gate.reached();
            return std::make_unique<ExportTempFile>(path);
        });
    }

    // Declared before the view, so that the settings, store and services in it are still there
    // while the view is destroyed.
    SettingsFixture fixture{false, TestStore::Kind::File};
    std::unique_ptr<InAppSettingsView> view;
};

// `shownByDefault` serves twice: it is the text while nothing is stored, and again once a value is
// stored that no option has.
struct PickerCase {
    QString title;
    const SettingKey<double> *key;
    QString shownByDefault;
};

TEST_F(StorageSettingsPageTest, EveryPickerShowsItsKeyFollowsChangesAndWritesOnlyTheUsersChoice) {
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    // The rows are matched to the pickers by position: the six retention pickers in page order,
    // then the budget picker appended to them.
    QList<PickerCase> cases{{"Text", &SettingsKeys::textRetentionValue, "Forever"},
                            {"Links", &SettingsKeys::linkRetentionValue, "Forever"},
                            {"Code", &SettingsKeys::codeRetentionValue, "Forever"},
                            {"Images", &SettingsKeys::imageRetentionValue, "Forever"},
                            {"Files", &SettingsKeys::fileRetentionValue, "Forever"},
                            {"Colors", &SettingsKeys::colorRetentionValue, "Forever"},
                            {"Storage Budget", &SettingsKeys::storageBudgetMB, "No Limit"}};
    QList<StorageValuePicker *> pickers = page->retentionPickers();
    pickers.append(page->budgetPicker());
    ASSERT_EQ(pickers.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const PickerCase &expected = cases[i];
        StorageValuePicker *picker = pickers[i];
        SCOPED_TRACE(expected.title.toStdString());
        const QList<StorageValueOption> options = picker->options();
        EXPECT_EQ(picker->title(), expected.title);
        EXPECT_EQ(picker->accessibleName(), expected.title);
        EXPECT_EQ(picker->size(), QSize(120, 34));
        EXPECT_EQ(picker->currentText(), expected.shownByDefault);

        // A change made elsewhere shows at once.
        fixture.defaults.set(*expected.key, options[1].value);
        EXPECT_EQ(picker->currentIndex(), 1);

        // Changed from code: shown, nothing written.
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        // The spy is created after the first change, so it counts from here. Moving the index from
        // code does not emit `activated`, the signal that stands for a user's choice, and so the
        // setting keeps the value of option 1.
        picker->setCurrentIndex(2);
        EXPECT_TRUE(writes.isEmpty());
        EXPECT_EQ(fixture.defaults.value(*expected.key), options[1].value);

        // Chosen by the user: written at once.
        Q_EMIT picker->activated(3);
        // The index is still 2 at this point. What gets written is the option named by the signal,
        // not the one the picker happens to show.
        EXPECT_EQ(fixture.defaults.value(*expected.key), options[3].value);
        EXPECT_EQ(writes.size(), 1);

        // A value no option stands for is refused: the default, which applies, shows, and the value
        // stays stored as it is.
        fixture.defaults.set(*expected.key, 2.5);
        EXPECT_EQ(picker->currentText(), expected.shownByDefault);
        // `persistentObject` gives back what is stored, 2.5, whereas the picker goes by the value
        // that applies after the refusal.
        EXPECT_EQ(fixture.defaults.persistentObject(*expected.key), QVariant(2.5));
    }
    EXPECT_EQ(page->retentionPickers().first()->titles(),
              (QStringList{"1 Day", "1 Week", "1 Month", "1 Year", "Forever"}));
    EXPECT_EQ(page->budgetPicker()->titles(), (QStringList{"500 MB", "1 GB", "2 GB", "5 GB", "No Limit"}));
    // Only the budget's three changes asked for a cleanup; a retention period waits for the next one.
    EXPECT_EQ(fixture.budgetCleanups, 3);
}

// A retention period or budget written into the settings file by hand, as a number or in the form
// Kestrova writes, counts only when it is one the page offers. Anything else is refused with a log
// line: the default applies (keep forever, no limit), so the old items all stay, and the page shows
// that default while the file keeps what was written.
TEST_F(StorageSettingsPageTest, AHandWrittenPeriodOrBudgetAppliesOnlyWhenThePageOffersIt) {
    // Six items of 300 MiB make 1800 MiB, far above a budget of a few megabytes, and they are old
    // enough to fall to a short retention period. A refused value that was applied after all would
    // show as missing items.
    for (const StorageContentType type : StorageContentTypes::allCases()) {
        addItem(StorageContentTypes::rawValue(type), StorageContentTypes::rawValue(type), 300 * mebibyte,
                1); // years old, 1.8 GiB in all
    }
    const SettingKey<double> &budgetKey = SettingsKeys::storageBudgetMB;
    // The refused rows cover negative, huge and in-between numbers, "nan", and entries whose type
    // is a string or a bool. 511.99 shows that a near miss of 512 is not rounded to it. The
    // accepted rows show that an integer or a double counts whether its value is quoted or not.
    const struct {
        // A reference, because the loop below finds the matching picker by comparing the address
        // of this key with the one in the retention row. A copy would have an address of its own
        // and match nothing.
        const SettingKey<double> &key;
        const char *entry; // as written under "values"
        // The number the settings return after the check: 4 stands for Forever in a retention
        // period, and 0 for No Limit in the budget.
        double applied;
        QString shown;
        bool refused;
    } cases[] = {
        {SettingsKeys::textRetentionValue, R"({"type": "double", "value": -0.4})", 4, "Forever", true},
        {SettingsKeys::textRetentionValue, R"({"type": "double", "value": "-0.4"})", 4, "Forever", true},
        {SettingsKeys::linkRetentionValue, R"({"type": "double", "value": 5})", 4, "Forever", true},
        {SettingsKeys::codeRetentionValue, R"({"type": "double", "value": "5.0"})", 4, "Forever", true},
        {SettingsKeys::imageRetentionValue, R"({"type": "integer", "value": -1})", 4, "Forever", true},
        {SettingsKeys::fileRetentionValue, R"({"type": "double", "value": 1e308})", 4, "Forever", true},
        {SettingsKeys::colorRetentionValue, R"({"type": "double", "value": 99999999999999999999})", 4,
         "Forever", true},
        {SettingsKeys::colorRetentionValue, R"({"type": "double", "value": "nan"})", 4, "Forever", true},
        {SettingsKeys::textRetentionValue, R"({"type": "string", "value": "0"})", 4, "Forever", true},
        {SettingsKeys::linkRetentionValue, R"({"type": "bool", "value": false})", 4, "Forever", true},
        {budgetKey, R"({"type": "double", "value": 5})", 0, "No Limit", true},
        {budgetKey, R"({"type": "integer", "value": "5"})", 0, "No Limit", true},
        {budgetKey, R"({"type": "double", "value": -1})", 0, "No Limit", true},
        {budgetKey, R"({"type": "double", "value": "1e308"})", 0, "No Limit", true},
        {budgetKey, R"({"type": "double", "value": 511.99})", 0, "No Limit", true},
        {SettingsKeys::codeRetentionValue, R"({"type": "integer", "value": 3})", 3, "1 Year", false},
        {SettingsKeys::imageRetentionValue, R"({"type": "double", "value": "1"})", 1, "1 Week", false},
        {budgetKey, R"({"type": "double", "value": 2048})", 2048, "2 GB", false},
        {budgetKey, R"({"type": "integer", "value": "512"})", 512, "500 MB", false},
    };
    int round = 0;
    for (const auto &c : cases) {
        const QByteArray written =
            QByteArray(R"({"format": 1, "values": {")") + c.key.name().toLatin1() + "\": " + c.entry + "}}\n";
        SCOPED_TRACE(written.toStdString());
        // A new file for each case, so that no case reads what an earlier one wrote.
        const QString path = filePath(QStringLiteral("written-%1.json").arg(++round));
        HistoryFixture::writeFile(path, written);
        // The capture starts before the settings are opened, so a message logged while they load
        // is counted too. The block after it destroys the settings and the screen before the log
        // and the file are examined, which means that a write on the way out would be noticed as
        // well.
        testing::internal::CaptureStderr();
        {
            // Read as at start, with the application's registered defaults.
            UserDefaults settings(path);
            settings.registerDefaults(SettingsKeys::registeredDefaults());
            EXPECT_EQ(settings.value(c.key), c.applied);

            // The cleanup runs for refused values alone. An accepted one, such as 1 Week or 512,
            // is meant to remove items this old, and the count of six would no longer hold.
            if (c.refused) {
                StorageBudgetManager budget(settings, fixture.clock);
                RetentionManager::performCleanup(settings, budget, fixture.store.context());
                EXPECT_EQ(liveTexts(fixture.store.context()).size(), 6);
            }

            // A copy of the fixture's services with the settings exchanged, for a second screen
            // that lives just for this case. The history is still the fixture's.
            InAppSettingsServices services = fixture.services();
            services.settings = &settings;
            InAppSettingsView shown(services, [] {});
            shown.controller().selectTab(QStringLiteral("Storage"));
            auto *page = qobject_cast<StorageSettingsPage *>(shown.shownPage());
            ASSERT_NE(page, nullptr);
            StorageValuePicker *picker = page->budgetPicker();
            // Rows and retention pickers have the same order, so the index of the row is the index
            // of its picker. If no row has the key, it is the budget's and the picker chosen above
            // stays.
            for (int i = 0; i < StoragePageModel::retentionRows().size(); ++i) {
                if (StoragePageModel::retentionRows()[i].setting == &c.key)
                    picker = page->retentionPickers()[i];
            }
            EXPECT_EQ(picker->currentText(), c.shown);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // Told once, however often the value was read.
        const std::string quotedKey = '"' + c.key.name().toStdString() + '"';
        // Each place where the quoted key name occurs in the log counts as one message. The quotes
        // keep a longer name that contains this one from being counted. The value has been read
        // several times by now, by the settings, the page and, for refused values, the cleanup.
        size_t told = 0;
        for (size_t at = log.find(quotedKey); at != std::string::npos; at = log.find(quotedKey, at + 1))
            ++told;
        EXPECT_EQ(told, c.refused ? 1u : 0u) << log;
        // Nothing was written back.
        EXPECT_EQ(HistoryFixture::readFile(path), written);
    }
}

TEST_F(StorageSettingsPageTest, TheBudgetCleanupRunsOnEveryChangeOfTheBudgetButNotOnOpening) {
    // Stored before the page is opened. Neither this change nor the page taking up the value may
    // count as a change that the user has to pay for with a cleanup.
    fixture.defaults.set(SettingsKeys::storageBudgetMB, 1024.0);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->budgetPicker()->currentText(), QStringLiteral("1 GB"));
    EXPECT_EQ(fixture.budgetCleanups, 0);

    Q_EMIT page->budgetPicker()->activated(0); // 500 MB
    EXPECT_EQ(fixture.defaults.value(SettingsKeys::storageBudgetMB), 512.0);
    EXPECT_EQ(fixture.budgetCleanups, 1);
    // The budget is 512 already, so choosing the option again changes no value and asks for
    // nothing.
    Q_EMIT page->budgetPicker()->activated(0); // the same again
    EXPECT_EQ(fixture.budgetCleanups, 1);
    // A change from outside the page counts like a user's choice: the cleanup runs and the picker
    // follows.
    fixture.defaults.set(SettingsKeys::storageBudgetMB, 0.0); // elsewhere
    EXPECT_EQ(fixture.budgetCleanups, 2);
    EXPECT_EQ(page->budgetPicker()->currentText(), QStringLiteral("No Limit"));
}

TEST_F(StorageSettingsPageTest, ALowerBudgetRemovesTheOldestUnpinnedItemsAtOnceAndTheUsageFollows) {
    StorageBudgetManager budget(fixture.defaults, fixture.clock);
    // The real cleanup takes the place of the fixture's plain counting, so choosing a budget
    // reaches the items in the store.
    fixture.budgetCleanup = [&] { budget.performCleanup(fixture.store.context()); };
    addItem(QStringLiteral("oldest"), QStringLiteral("text"), 300 * mebibyte, 1);
    addItem(QStringLiteral("pinned"), QStringLiteral("text"), 300 * mebibyte, 2, true);
    addItem(QStringLiteral("newest"), QStringLiteral("image"), 300 * mebibyte, 3);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    // Waiting for the three items first makes sure that the later figures come from a new reading
    // after the cleanup and not from a late first one.
    waitForUsage(page, QStringLiteral("Saved Items"), QStringLiteral("3"));

    // 900 MiB against 512: the oldest goes, then the newest, and the pinned item stays.
    Q_EMIT page->budgetPicker()->activated(0);
    // Without the oldest item 600 MiB remain, still over 512, so the newest goes as well. The 300
    // MiB of the pinned item fit.
    EXPECT_EQ(liveTexts(fixture.store.context()), QStringList{QStringLiteral("pinned")});
    waitForUsage(page, QStringLiteral("Saved Items"), QStringLiteral("1"));
    // 300 MiB are 314,572,800 bytes, which is 314.6 MB in decimal units. The image was the newest
    // item, so its row drops to zero.
    waitForUsage(page, QStringLiteral("Total Size"), QStringLiteral("314.6 MB"));
    waitForUsage(page, QStringLiteral("Images"), QStringLiteral("Zero KB"));
}

TEST_F(StorageSettingsPageTest, UsageShowsTheLiveHistoryReadOffTheMainThreadAndFollowsSaves) {
    // The type is matched without regard to case: 1,500 and 2,000 bytes make 3,500, shown as 4 KB,
    // while the first item alone would not reach that. "sticker" has no row of its own but still
    // counts as a saved item, which gives four.
    addItem(QStringLiteral("a"), QStringLiteral("text"), 1'500, 1);
    addItem(QStringLiteral("b"), QStringLiteral("Text"), 2'000, 2);
    addItem(QStringLiteral("c"), QStringLiteral("image"), 2'000'000, 3);
    addItem(QStringLiteral("d"), QStringLiteral("sticker"), 500, 4);
    ItemPtr gone = addItem(QStringLiteral("gone"), QStringLiteral("link"), 9'999'999, 5);
    // The item is marked as deleted but remains in the store. Its 9,999,999 bytes would be plain
    // to see in Links and Total Size if the usage counted it.
    gone->setDeletedAt(testTime(6));
    ASSERT_FALSE(fixture.store.context().save());

    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->usageQuery(), nullptr);
    const QList<std::pair<QString, QString>> expected{
        {"Saved Items", "4"}, {"Total Size", "2 MB"}, {"Text", "4 KB"},     {"Links", "Zero KB"},
        {"Code", "Zero KB"},  {"Images", "2 MB"},     {"Files", "Zero KB"}, {"Colors", "Zero KB"}};
    for (const auto &[title, value] : expected)
        waitForUsage(page, title, value);
    EXPECT_EQ(page->usageValue(QStringLiteral("Text"))->textColor(), ThemePalette::secondaryText());

    // A save anywhere in the history is followed.
    addItem(QStringLiteral("e"), QStringLiteral("code"), 4'000, 7);
    waitForUsage(page, QStringLiteral("Saved Items"), QStringLiteral("5"));
    waitForUsage(page, QStringLiteral("Code"), QStringLiteral("4 KB"));
}

TEST_F(StorageSettingsPageTest, ExportAndImportThroughThePageReportTheirResultsAndTheButtonsWaitForThem) {
    addItem(QStringLiteral("one"), QStringLiteral("text"), 0, 1);
    addItem(QStringLiteral("two"), QStringLiteral("link"), 0, 2);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    const QList<DataAction> actions{DataAction::exportHistory, DataAction::importHistory,
                                    DataAction::clearHistory};
    const QStringList names{"Export History", "Import History", "Clear History"};
    for (int i = 0; i < actions.size(); ++i)
        EXPECT_EQ(page->dataButton(actions[i])->accessibleName(), names[i]);
    // `isVisibleTo(page)` asks about the row itself, whether or not the page is on the screen. The
    // row stays hidden until there is a result to show.
    EXPECT_FALSE(page->feedbackRow()->isVisibleTo(page));

    fixture.filePanels.exportPath = filePath(QStringLiteral("backup.json"));
    click(page->dataButton(DataAction::exportHistory));
    ASSERT_EQ(fixture.filePanels.proposed.size(), 1);
    EXPECT_TRUE(fixture.filePanels.proposed.first().startsWith(QStringLiteral("Kestrova_Export_")));
    EXPECT_TRUE(fixture.progress.showing);
    // Read straight after the click, before the event loop has run: the buttons go off as the
    // export starts, so a second click cannot start another operation beside it.
    for (DataAction action : actions)
        EXPECT_FALSE(page->dataButton(action)->isEnabled());
    waitForStorage();
    EXPECT_FALSE(fixture.progress.showing);
    EXPECT_TRUE(QFile::exists(*fixture.filePanels.exportPath));
    ASSERT_TRUE(page->feedbackRow()->isVisibleTo(page));
    EXPECT_EQ(page->feedbackRow()->messageLabel()->text(), QStringLiteral("Exported 2 items successfully."));
    EXPECT_FALSE(page->feedbackRow()->retryButton()->isVisibleTo(page));
    for (DataAction action : actions)
        EXPECT_TRUE(page->dataButton(action)->isEnabled());
    // The result line is also announced, in the same words as it is shown.
    EXPECT_EQ(fixture.announced.last(), QStringLiteral("Exported 2 items successfully."));

    // The two items just exported are still in the history, so the import skips both and adds
    // none.
    fixture.filePanels.importPath = fixture.filePanels.exportPath;
    click(page->dataButton(DataAction::importHistory));
    waitForStorage();
    EXPECT_EQ(page->feedbackRow()->messageLabel()->text(),
              QStringLiteral("Imported 0 items. Skipped 2 duplicates."));
    EXPECT_EQ(view->operationAlert(), nullptr);
}

TEST_F(StorageSettingsPageTest, CancellingAPanelOrAnOperationLeavesNoResultAndNoFile) {
    addItem(QStringLiteral("one"), QStringLiteral("text"), 0, 1);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    // This first export succeeds to put a result line on the page, which the cancelled panel then
    // has to take away.
    fixture.filePanels.exportPath = filePath(QStringLiteral("first.json"));
    click(page->dataButton(DataAction::exportHistory));
    waitForStorage();
    ASSERT_TRUE(page->feedbackRow()->isVisibleTo(page));

    // The panel cancelled: the earlier line goes, nothing starts.
    fixture.filePanels.exportPath.reset();
    // An empty path is the panel's answer for a cancel. The count of progress titles staying at 1
    // shows that no operation was begun.
    click(page->dataButton(DataAction::exportHistory));
    EXPECT_FALSE(page->feedbackRow()->isVisibleTo(page));
    EXPECT_EQ(fixture.progress.titles.size(), 1);
    fixture.filePanels.importPath.reset();
    click(page->dataButton(DataAction::importHistory));
    EXPECT_EQ(fixture.filePanels.importQuestions, 1);
    EXPECT_EQ(fixture.progress.titles.size(), 1);

    // The progress cancelled while the export runs: no line, no alert, no file.
    WorkerGate gate;
    // Runs as the progress begins, when the export exists but its thread has not started. Earlier
    // there would be no running export to hold, and later it might have written its file already.
    fixture.progress.onBegin = [&] { holdExport(gate); };
    fixture.filePanels.exportPath = filePath(QStringLiteral("cancelled.json"));
    click(page->dataButton(DataAction::exportHistory));
    gate.waitUntilReached();
    // The cancel comes while the worker still waits at the gate, and the gate opens after it. In
    // the other order the export could finish first and leave its file.
    fixture.progress.cancel();
    gate.open();
    waitForStorage();
    EXPECT_FALSE(page->feedbackRow()->isVisibleTo(page));
    EXPECT_EQ(view->operationAlert(), nullptr);
    EXPECT_FALSE(QFile::exists(*fixture.filePanels.exportPath));
}

// Tells when a widget is shown, as it is shown.
class ShowWatch : public QObject {
public:
    // The watch installs itself as an event filter on the widget, and Qt drops the filter when the
    // watch is destroyed. What the callback refers to must live as long as the watch.
    ShowWatch(QWidget *widget, std::function<void()> shown)
        : m_shown(std::move(shown)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show)
            m_shown();
        // False passes the event on, so the widget still handles being shown in the usual way.
        return false;
    }

private:
    std::function<void()> m_shown;
};

// The screen's own progress dialog, as in the application: it shows over the screen while an
// export runs, and its Cancel stops the export without a line, an alert or a file.
TEST_F(StorageSettingsPageTest, TheScreensProgressDialogShowsARunningExportAndItsCancelStopsIt) {
    addItem(QStringLiteral("one"), QStringLiteral("text"), 0, 1);
    InAppSettingsServices services = fixture.services();
    // Without a progress display among the services the screen makes its own dialog, which is then
    // found as a child of the view. The screen built in `SetUp` uses the fixture's fake, so it is
    // replaced here.
    services.operationProgress = nullptr;
    view = std::make_unique<InAppSettingsView>(services, [] {});
    view->resize(1000, 800);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto *dialog = view->findChild<OperationProgressDialog *>();
    ASSERT_NE(dialog, nullptr);
    WorkerGate gate;
    // The dialog being shown takes the place of the fake's `onBegin`: the export exists by then
    // and its thread has not started.
    ShowWatch watch(dialog, [&] { holdExport(gate); });
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);

    fixture.filePanels.exportPath = filePath(QStringLiteral("cancelled.json"));
    click(page->dataButton(DataAction::exportHistory));
    gate.waitUntilReached();
    ASSERT_TRUE(dialog->isVisible());
    // Window modality blocks the window under the dialog and leaves the application's other
    // windows usable.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->titleText(), QStringLiteral("Exporting History..."));
    EXPECT_FALSE(page->dataButton(DataAction::importHistory)->isEnabled());
    // As with the fake progress, Cancel is clicked while the worker is held, and the gate opens
    // afterwards, so the export cannot win the race.
    click(dialog->cancelButton());
    gate.open();
    waitForStorage();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(page->feedbackRow()->isVisibleTo(page));
    EXPECT_EQ(view->operationAlert(), nullptr);
    EXPECT_FALSE(QFile::exists(*fixture.filePanels.exportPath));
    EXPECT_TRUE(page->dataButton(DataAction::importHistory)->isEnabled());
}

// `alertStart` is compared with the beginning of the alert's message, since the reason that
// follows depends on the operation.
struct FailedOperationCase {
    const char *name;
    DataAction action;
    QString alertStart;
};

// Adds the parameter to the page's fixture, so that a failed export and a failed import go through
// the same steps.
class FailedStorageOperationTest : public StorageSettingsPageTest,
                                   public ::testing::WithParamInterface<FailedOperationCase> {};

TEST_P(FailedStorageOperationTest, OpensTheAlertOverTheScreenUntilOk) {
    addItem(QStringLiteral("kept"), QStringLiteral("text"), 0, 1);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    // Both paths are set whichever operation is tried; each operation asks for its own one. The
    // export fails on a folder that does not exist, the import on a file without a list of items.
    fixture.filePanels.exportPath = filePath(QStringLiteral("no/such/folder/backup.json"));
    fixture.filePanels.importPath = filePath(QStringLiteral("not-an-export.json"));
    QFile notAnExport(*fixture.filePanels.importPath);
    ASSERT_TRUE(notAnExport.open(QIODevice::WriteOnly));
    notAnExport.write("{\"id\": 1}");
    // Closing writes the buffered text to the disk before the import opens the same file by its
    // path.
    notAnExport.close();

    click(page->dataButton(GetParam().action));
    waitForStorage();
    SettingsAlertDialog *alert = view->operationAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->titleText(), QStringLiteral("Kestrova"));
    EXPECT_TRUE(alert->messageText().startsWith(GetParam().alertStart)) << alert->messageText().toStdString();
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
    // A failed export or import is reported by the alert alone, unlike a failed clearing, which
    // has its line in the result row.
    EXPECT_FALSE(page->feedbackRow()->isVisibleTo(page));
    EXPECT_EQ(liveTexts(fixture.store.context()), QStringList{QStringLiteral("kept")});

    click(alert->button(QStringLiteral("OK")));
    EXPECT_FALSE(alert->isVisible());
    // Closing the alert also clears the controller's message. If the message stayed, the
    // controller would still report a failure that has been answered.
    EXPECT_FALSE(storage().operationMessage());

    // Escape closes it as well.
    click(page->dataButton(GetParam().action));
    // The same operation fails a second time and the same dialog object opens again, so the
    // pointer fetched above remains good.
    waitForStorage();
    ASSERT_TRUE(alert->isVisible());
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(storage().operationMessage());
}

// The last argument names the two runs "Export" and "Import" by their parameter. Such names have
// to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ExportAndImport, FailedStorageOperationTest,
                         ::testing::Values(FailedOperationCase{"Export", DataAction::exportHistory,
                                                               "The export could not be completed: "},
                                           FailedOperationCase{"Import", DataAction::importHistory,
                                                               "The import could not be completed: "}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageSettingsPageTest, ClearingWaitsForTheConfirmationAndClearsEverything) {
    // One item is pinned because a pin protects from the budget's cleanup but not from clearing:
    // in the end both are gone.
    addItem(QStringLiteral("pinned"), QStringLiteral("text"), 0, 1, true);
    addItem(QStringLiteral("plain"), QStringLiteral("text"), 0, 2);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    waitForUsage(page, QStringLiteral("Saved Items"), QStringLiteral("2"));

    click(page->dataButton(DataAction::clearHistory));
    SettingsAlertDialog *dialog = view->clearHistoryDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->titleText(), QStringLiteral("Clear Clipboard History?"));
    EXPECT_EQ(dialog->messageText(),
              QStringLiteral("This permanently removes all saved clipboard items and cannot be undone."));
    ASSERT_EQ(dialog->buttons().size(), 2);
    EXPECT_EQ(dialog->buttons()[0]->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog->buttons()[1]->text(), QStringLiteral("Clear History"));
    EXPECT_TRUE(dialog->buttons()[1]->buttonStyle().isDestructive);
    EXPECT_FALSE(dialog->buttons()[0]->buttonStyle().isDestructive);
    // Return answers the harmless button, which has the keyboard first.
    EXPECT_EQ(dialog->focusWidget(), dialog->buttons()[0]);
    // Return must act as Cancel here. A key pressed by habit then closes the question and leaves
    // the two items in place.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(storage().pendingStorageAction());
    EXPECT_EQ(liveTexts(fixture.store.context()).size(), 2);

    // Escape is a cancel too.
    click(page->dataButton(DataAction::clearHistory));
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(storage().pendingStorageAction());
    EXPECT_EQ(liveTexts(fixture.store.context()).size(), 2);

    click(page->dataButton(DataAction::clearHistory));
    click(dialog->button(QStringLiteral("Clear History")));
    waitForStorage();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(savedTexts(fixture.store.context()).isEmpty());
    EXPECT_EQ(page->feedbackRow()->feedback(), SettingsFeedback::success("Clipboard history cleared."));
    EXPECT_FALSE(page->feedbackRow()->retryButton()->isVisibleTo(page));
    // The usage follows the clearing through a reading of its own, so it is waited for even though
    // the clearing has ended.
    waitForUsage(page, QStringLiteral("Saved Items"), QStringLiteral("0"));
    waitForUsage(page, QStringLiteral("Total Size"), QStringLiteral("Zero KB"));
}

TEST_F(StorageSettingsPageTest, AFailedClearingKeepsEverythingAndTryAgainAsksAgain) {
    addItem(QStringLiteral("kept"), QStringLiteral("text"), 0, 1);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    // The failure is set on the store, so the page, the controller and the clearing run as usual
    // until the save is refused.
    FailureScript().failEverySave().install(fixture.store.context());
    click(page->dataButton(DataAction::clearHistory));
    click(view->clearHistoryDialog()->button(QStringLiteral("Clear History")));
    waitForStorage();
    SettingsFeedbackView *row = page->feedbackRow();
    EXPECT_EQ(row->feedback(), SettingsFeedback::failure("Couldn't clear your history. Your items have "
                                                         "been kept. Please try again."));
    EXPECT_EQ(row->messageLabel()->textColor(), ThemePalette::red());
    ASSERT_TRUE(row->retryButton()->isVisibleTo(page));
    EXPECT_EQ(liveTexts(fixture.store.context()), QStringList{QStringLiteral("kept")});

    // Try Again brings the question back and deletes nothing; Cancel there keeps the line.
    click(row->retryButton());
    ASSERT_TRUE(view->clearHistoryDialog()->isVisible());
    EXPECT_EQ(liveTexts(fixture.store.context()), QStringList{QStringLiteral("kept")});
    click(view->clearHistoryDialog()->button(QStringLiteral("Cancel")));
    EXPECT_TRUE(row->retryButton()->isVisibleTo(page));

    // An empty injector lets saves succeed again. The next attempt still has to pass the question,
    // because Try Again by itself deletes nothing.
    fixture.store.context().setFailureInjector({});
    click(row->retryButton());
    click(view->clearHistoryDialog()->button(QStringLiteral("Clear History")));
    waitForStorage();
    EXPECT_EQ(row->feedback(), SettingsFeedback::success("Clipboard history cleared."));
    EXPECT_FALSE(row->retryButton()->isVisibleTo(page));
    EXPECT_TRUE(liveTexts(fixture.store.context()).isEmpty());
}

// The rebuild of the store file that a clearing owes, tried again later because a reader held the
// history as it was, holds the Data section while it runs: the buttons are off, a line says why,
// and both come back when it ends.
TEST_F(StorageSettingsPageTest, ARebuildTriedAgainLaterHoldsTheButtonsAndSaysWhy) {
    addItem(QStringLiteral("cleared"), QStringLiteral("text"), 0, 1);
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    StoreError error;
    auto reader =
        StoreSession::begin(fixture.store.container().connectionSource(), StoreSession::Mode::Read, &error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    // The reader is open before the clearing and has read the old item. As long as it lives, it
    // holds on to that state, which is what keeps the rebuild from completing.
    EXPECT_EQ(savedTexts(reader->context()), QStringList{QStringLiteral("cleared")});
    HistoryClearing &clearing = *fixture.clearing;
    // The rebuild right after the clearing gives up at once; the next try waits for the reader.
    clearing.setReaderWait(std::chrono::milliseconds(0));
    clearing.setRetryDelay(std::chrono::milliseconds(1));
    // Connected before the clearing starts, so that the first, failed attempt is recorded. When it
    // reports, the wait is raised from 0 to 10 minutes, and the second attempt, 1 ms later, stays
    // running until the reader is let go.
    QSignalSpy rebuilt(&clearing, &HistoryClearing::rebuildFinished);
    QObject::connect(&clearing, &HistoryClearing::rebuildFinished, &clearing,
                     [&clearing] { clearing.setReaderWait(std::chrono::minutes(10)); });

    click(page->dataButton(DataAction::clearHistory));
    click(view->clearHistoryDialog()->button(QStringLiteral("Clear History")));
    // Waits for both conditions: one attempt has reported and another is under way. The first
    // alone could also hold in the short pause between the two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rebuilt.isEmpty() && clearing.isRebuilding(); }, 60'000));
    // The signal's argument tells whether the rebuild succeeded. The clearing itself counts as a
    // success all the same, since the history is already empty and just the store file is left to
    // rebuild.
    EXPECT_FALSE(rebuilt.first().first().toBool());
    EXPECT_EQ(page->feedbackRow()->feedback(), SettingsFeedback::success("Clipboard history cleared."));
    for (DataAction action : {DataAction::exportHistory, DataAction::importHistory, DataAction::clearHistory})
        EXPECT_FALSE(page->dataButton(action)->isEnabled());
    ASSERT_TRUE(page->dataNoteRow()->isVisibleTo(page));
    EXPECT_EQ(page->dataNoteRow()->messageLabel()->text(),
              QStringLiteral("Removing the cleared history from the disk... Export, import and clearing are "
                             "available again when it is done."));

    // Ends the read session. The attempt that has been waiting for it can now complete.
    reader.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clearing.isRunning(); }, 60'000));
    SettingsFixture::turn();
    EXPECT_TRUE(rebuilt.last().first().toBool());
    EXPECT_FALSE(page->dataNoteRow()->isVisibleTo(page));
    for (DataAction action : {DataAction::exportHistory, DataAction::importHistory, DataAction::clearHistory})
        EXPECT_TRUE(page->dataButton(action)->isEnabled());
    fixture.filePanels.exportPath = filePath(QStringLiteral("after.json"));
    // With the buttons back, an export shows that the controller accepts work again. It also finds
    // the history empty.
    click(page->dataButton(DataAction::exportHistory));
    waitForStorage();
    EXPECT_EQ(page->feedbackRow()->feedback(), SettingsFeedback::success("Exported 0 items successfully."));
}

TEST_F(StorageSettingsPageTest, EachNewResultLineIsScrolledIntoViewAtTheBottomAndAClearedOneMovesNothing) {
    // At a height of 480 the page does not fit and has to scroll. The call replaces the screen, so
    // the page and scroll area are fetched after it.
    show(QSize(1000, 480));
    StorageSettingsPage *page = openStorage();
    ASSERT_NE(page, nullptr);
    QScrollArea *scroll = view->scrollArea(QStringLiteral("Storage"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    QWidget *row = page->feedbackRow();
    EXPECT_EQ(row->objectName(), QStringLiteral("storage-feedback"));
    // The lower edge of the row in the viewport's coordinates, so 0 is the top of what can be seen
    // at the moment.
    const auto bottomInViewport = [&] {
        return row->mapTo(scroll->viewport(), QPoint(0, row->height())).y();
    };

    fixture.filePanels.exportPath = filePath(QStringLiteral("backup.json"));
    for (int round = 0; round < 2; ++round) {
        // The same line again is a new line: it was cleared when the export began.
        bar->setValue(0);
        // Each round starts from the top and produces the same text as the other, so a page that
        // scrolled just for changed text would stay at 0 in the second round.
        click(page->dataButton(DataAction::exportHistory));
        waitForStorage();
        ASSERT_TRUE(row->isVisibleTo(page));
        EXPECT_GT(bar->value(), 0);
        // At the bottom, above the page's own bottom margin.
        EXPECT_EQ(bottomInViewport(), scroll->viewport()->height() - SettingsPage::framePadding.bottom());
    }

    // A line going away scrolls nowhere.
    bar->setValue(0);
    fixture.filePanels.exportPath.reset();
    click(page->dataButton(DataAction::exportHistory));
    // The turn gives a scroll that was merely scheduled the chance to happen before the position
    // is checked.
    SettingsFixture::turn();
    EXPECT_FALSE(row->isVisibleTo(page));
    EXPECT_EQ(bar->value(), 0);
}

TEST(StorageSettingsPageWithoutHistoryTest, OffersItsSettingsAndUsageButNoDataSection) {
    SettingsFixture fixture;
    // Has to be set before the view is made, since the view decides while it is built whether
    // there is a storage controller.
    fixture.offersStorage = false;
    auto view = fixture.makeView();
    EXPECT_EQ(view->storageController(), nullptr);
    view->controller().selectTab(QStringLiteral("Storage"));
    auto *page = qobject_cast<StorageSettingsPage *>(view->shownPage());
    ASSERT_NE(page, nullptr);
    // The settings do not depend on a storage controller: the six retention pickers, the budget
    // and the usage rows are there, while the Data section's widgets are reported as null.
    EXPECT_EQ(page->retentionPickers().size(), 6);
    EXPECT_NE(page->budgetPicker(), nullptr);
    EXPECT_NE(page->usageValue(QStringLiteral("Saved Items")), nullptr);
    EXPECT_EQ(page->dataButton(DataAction::exportHistory), nullptr);
    EXPECT_EQ(page->feedbackRow(), nullptr);
    // Its actions are not offered by the search either.
    view->controller().setSettingsSearchText(QStringLiteral("history"));
    // The word occurs in the names of the Data section's buttons, so they would be found here if
    // the search still offered them. Results from other sections are allowed, and so is an empty
    // list.
    for (const SettingsSearchEntry &entry : view->controller().searchResults())
        EXPECT_NE(entry.section, QStringLiteral("Data")) << entry.title.toStdString();
}

} // namespace
