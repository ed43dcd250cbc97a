/*
 * Checks the order of the launch steps, what is put off until the launch has returned, and the two
 * store operations LaunchSequence carries out itself: purging deleted items and seeding example
 * cards. RecordingSteps stands in for the real steps and notes their names, so a run can be
 * compared as one string; a second reading after processEvents shows the deferred work. The
 * automatic cleanup switch is shared by the whole process and decides whether purge and retention
 * run, so tests set it before a run and put it back afterwards.
 */
#include "app/LaunchSequence.h"
#include "model/AutomaticCleanup.h"
#include "model/CategoryDefinition.h"
#include "model/FirstRunExampleCards.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestStore.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Writes down every step in the order the sequence asks for it.
class RecordingSteps : public LaunchSequence::Steps {
public:
    // Tests clear this between phases, so each comparison covers only what ran since the last
    // clear.
    QStringList calls;
    bool setupCompleted = true;
    bool trayAvailable = true;
    // Turned off by the legacy offer, as a found history does.
    bool legacyHistoryFound = false;
    // The search answers later, as one that reads legacy files on its own thread does: the test
    // calls `settle` when it is done.
    bool searchInBackground = false;
    // Filled by offerLegacyHistoryRestore, so it is empty until a run with a store has reached
    // that step.
    std::function<void()> settle;

    void applyStoredAppearance() override { calls << QStringLiteral("appearance"); }
    void configureNotificationDelegate() override { calls << QStringLiteral("notifications"); }
    void offerLegacyHistoryRestore(std::function<void()> settled) override {
        calls << QStringLiteral("legacy");
        // Turns the cleanup off before passing the answer on, because what follows the answer
        // reads that switch. In the other order a found history would still be purged. The closure
        // holds a pointer to this object and must not be called after it is gone.
        settle = [this, settled] {
            if (legacyHistoryFound)
                setAutomaticCleanupEnabled(false);
            settled();
        };
        // An immediate answer runs the continuation inside this call, which is why "examples"
        // comes right after "legacy" and before "login" in the usual launch.
        if (!searchInBackground)
            settle();
    }
    void seedFirstRunExampleCards() override { calls << QStringLiteral("examples"); }
    void configureLaunchAtLogin() override { calls << QStringLiteral("login"); }
    void createUpdateService() override { calls << QStringLiteral("updates"); }
    void createStatusItem() override { calls << QStringLiteral("status"); }
    void startCapture(ModelContext &) override { calls << QStringLiteral("capture"); }
    void buildMainWindow() override { calls << QStringLiteral("build"); }
    // This and the visibility query below are questions, not steps, so they leave no entry in the
    // list.
    bool isPermissionSetupCompleted() override { return setupCompleted; }
    bool isStatusItemVisible() const override { return trayAvailable; }
    void openAppWindow() override { calls << QStringLiteral("open"); }
    void startGlobalShortcuts() override { calls << QStringLiteral("shortcuts"); }
    void startSync(ModelContext &) override { calls << QStringLiteral("sync"); }
    void purgeEarlierDeletions(ModelContext &) override { calls << QStringLiteral("deletions"); }
    // Only notes the request. The actual deletion is tested further down, by calling
    // LaunchSequence::purgeDeletedItems on a real store.
    void purgeDeletedItems(ModelContext &) override { calls << QStringLiteral("purge"); }
    void performRetentionCleanup(ModelContext &) override { calls << QStringLiteral("retention"); }
};

class LaunchSequenceTest : public ::testing::Test {
protected:
    // The switch outlives a test, so it is set on both sides: here against what ran earlier, and
    // in TearDown for the tests that follow.
    void SetUp() override { setAutomaticCleanupEnabled(true); }
    void TearDown() override { setAutomaticCleanupEnabled(true); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    TestStore store;
};

TEST_F(LaunchSequenceTest, StepsRunInOrderAndTheCleanupOnlyAfterTheLaunchHasReturned) {
    struct Case {
        const char *name;
        bool withContext;
        bool setupCompleted;
        bool showOnLaunch;
        bool legacyHistoryFound;
        bool trayAvailable;
        // What has run by the time run returns; the field below holds what the event loop adds. In
        // the row without a store, legacy, examples, capture and sync drop out because they need a
        // context, and nothing is deferred.
        QString during;
        QString after;
    };
    const Case cases[] = {
        {"a usual launch", true, true, false, false, true,
         "appearance notifications legacy examples login updates status capture build shortcuts sync",
         "deletions purge retention"},
        {"no tray to show the status item in: the dashboard is the handle", true, true, false, false, false,
         "appearance notifications legacy examples login updates status capture build open shortcuts sync",
         "deletions purge retention"},
        {"setup unfinished: the dashboard opens whatever the setting", true, false, false, false, true,
         "appearance notifications legacy examples login updates status capture build open shortcuts sync",
         "deletions purge retention"},
        {"the setting asks for the dashboard", true, true, true, false, true,
         "appearance notifications legacy examples login updates status capture build open shortcuts sync",
         "deletions purge retention"},
        {"legacy history found: no cleanup, but the user's own deletions go", true, true, false, true, true,
         "appearance notifications legacy examples login updates status capture build shortcuts sync",
         "deletions"},
        {"no store: the shell still comes up", false, false, false, false, true,
         "appearance notifications login updates status build open shortcuts", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round: the row with a found legacy history turns the switch off, and the
        // next row would inherit that.
        setAutomaticCleanupEnabled(true);
        defaults.setValue(SettingsKeys::showMainWindowOnLaunch, c.showOnLaunch);
        RecordingSteps steps;
        steps.setupCompleted = c.setupCompleted;
        steps.legacyHistoryFound = c.legacyHistoryFound;
        steps.trayAvailable = c.trayAvailable;
        // Made anew for each row, so that whatever the run ties to it ends with the row and does
        // not react during the next one.
        QObject owner;
        LaunchSequence::run(steps, c.withContext ? &store.context() : nullptr, defaults, &owner);
        EXPECT_EQ(steps.calls.join(QLatin1Char(' ')), c.during);
        // Without this the second comparison would contain the launch steps again.
        steps.calls.clear();
        // Lets the deferred work run. In the legacy row only "deletions" follows, since the user's
        // own deletions do not depend on the cleanup switch while purge and retention do.
        QCoreApplication::processEvents();
        EXPECT_EQ(steps.calls.join(QLatin1Char(' ')), c.after);
    }
}

// A search of legacy history that answers later holds up nothing of the launch but the example
// cards and the launch's cleanup, which follow its answer (and the launch having returned).
TEST_F(LaunchSequenceTest, TheExampleCardsAndTheCleanupWaitForALegacySearchThatAnswersLater) {
    for (const bool found : {false, true}) {
        SCOPED_TRACE(found ? "legacy history found" : "nothing found");
        setAutomaticCleanupEnabled(true);
        RecordingSteps steps;
        steps.searchInBackground = true;
        steps.legacyHistoryFound = found;
        QObject owner;
        LaunchSequence::run(steps, &store.context(), defaults, &owner);
        // The same list as for a usual launch, except that "examples" is missing: the steps from
        // "login" onwards do not wait for the answer.
        EXPECT_EQ(steps.calls.join(QLatin1Char(' ')),
                  QStringLiteral(
                      "appearance notifications legacy login updates status capture build shortcuts sync"));
        steps.calls.clear();
        QCoreApplication::processEvents();
        EXPECT_EQ(steps.calls, QStringList{QStringLiteral("deletions")})
            << "nothing waits on the search but what follows it";
        steps.calls.clear();
        // The launch returned long ago, so the remaining work runs within this call and needs no
        // further turn of the event loop. With a found history the cleanup is off by then, and
        // only the example cards are left.
        steps.settle();
        EXPECT_EQ(steps.calls.join(QLatin1Char(' ')),
                  found ? QStringLiteral("examples") : QStringLiteral("examples purge retention"));
        steps.calls.clear();
        steps.settle(); // told twice: once only
        // Also gives work queued by the second answer a chance to show up before the list is
        // checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(steps.calls.isEmpty());
    }
}

TEST_F(LaunchSequenceTest, EveryLossOfActivationRunsOneRetentionCleanupWhileCleanupIsOn) {
    RecordingSteps steps;
    // Held by pointer so that the test can destroy it halfway and see the reaction to activation
    // end with it.
    auto owner = std::make_unique<QObject>();
    LaunchSequence::run(steps, &store.context(), defaults, owner.get());
    // Runs the launch's own cleanup first. Its "retention" would otherwise be counted as one
    // caused by a loss of activation.
    QCoreApplication::processEvents();
    steps.calls.clear();

    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const auto become = [&](Qt::ApplicationState state) {
        // Emits the signal by hand, so the new state reaches listeners as the argument and no
        // window has to gain or lose focus.
        Q_EMIT application->applicationStateChanged(state);
        QCoreApplication::processEvents();
    };
    become(Qt::ApplicationActive);
    become(Qt::ApplicationInactive);
    // Only the step from active to something else counts. Active to inactive gives one
    // "retention", and inactive to hidden adds none.
    become(Qt::ApplicationHidden); // still inactive: not a second loss
    EXPECT_EQ(steps.calls, QStringList{QStringLiteral("retention")});

    become(Qt::ApplicationActive);
    setAutomaticCleanupEnabled(false);
    become(Qt::ApplicationInactive);
    // The list is not cleared, so this is still the entry from before: the loss with the cleanup
    // off added nothing.
    EXPECT_EQ(steps.calls, QStringList{QStringLiteral("retention")});

    // Gone with its owner.
    setAutomaticCleanupEnabled(true);
    // The cleanup is on again at this point, so the silence that follows can only come from the
    // owner being gone.
    owner.reset();
    become(Qt::ApplicationActive);
    become(Qt::ApplicationInactive);
    EXPECT_EQ(steps.calls, QStringList{QStringLiteral("retention")});
}

TEST_F(LaunchSequenceTest, ThePurgeDeletesOnlyDatedItemsAndSavesOnlyWhenThereAreAny) {
    ModelContext &context = store.context();
    QSignalSpy saves(&context, &ModelContext::didSave);
    context.insert(makeTextItem(QStringLiteral("kept"), testTime(1)));
    ASSERT_FALSE(context.save());
    // Drops the save made while preparing the store, so the spy counts only those of the purge.
    saves.clear();

    LaunchSequence::purgeDeletedItems(context);
    // A save with nothing to delete would still notify whoever listens to didSave, so there must
    // be none.
    EXPECT_EQ(saves.size(), 0);

    ItemPtr dated = makeTextItem(QStringLiteral("dated"), testTime(2));
    // The deletion date is what marks an item for the purge. The item without one has to survive.
    dated->setDeletedAt(testTime(3));
    context.insert(dated);
    ASSERT_FALSE(context.save());
    saves.clear();

    LaunchSequence::purgeDeletedItems(context);
    EXPECT_EQ(saves.size(), 1);
    // Reads back what is stored, so the purge has to have reached the store and not just the
    // objects in memory.
    EXPECT_EQ(savedTexts(context), QStringList{QStringLiteral("kept")});
}

TEST_F(LaunchSequenceTest, ExampleCardsGoOnlyIntoAStoreThatNeverHeldAnything) {
    // A deleted item has its own value because it still counts as content: a store whose only item
    // was deleted is not a new one.
    enum class Content { none, item, deletedItem, collection };
    struct Case {
        const char *name;
        std::optional<QString> state;
        bool cleanupEnabled;
        Content content;
        bool inserted;
        // In the rows where cards are refused for a pending state it becomes complete, so they are
        // not offered later. Any other state, or none, is left as it was.
        std::optional<QString> stateAfter;
    };
    const QString pending = FirstRunExampleCards::pendingState;
    const QString complete = FirstRunExampleCards::completeState;
    const Case cases[] = {
        {"pending, empty store", pending, true, Content::none, true, complete},
        {"no state", std::nullopt, true, Content::none, false, std::nullopt},
        {"already complete", complete, true, Content::none, false, complete},
        {"another value", QStringLiteral("Pending"), true, Content::none, false, QStringLiteral("Pending")},
        {"cleanup off", pending, false, Content::none, false, complete},
        {"an item", pending, true, Content::item, false, complete},
        {"only a deleted item", pending, true, Content::deletedItem, false, complete},
        {"a collection", pending, true, Content::collection, false, complete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row, since cards or content from the row before would make the next
        // store non-empty.
        TestStore fresh;
        ModelContext &context = fresh.context();
        if (c.content == Content::item || c.content == Content::deletedItem) {
            ItemPtr item = makeTextItem(QStringLiteral("mine"), testTime(1));
            if (c.content == Content::deletedItem)
                item->setDeletedAt(testTime(2));
            context.insert(item);
        } else if (c.content == Content::collection) {
            context.insert(
                CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#FF0000"), false));
        }
        ASSERT_FALSE(context.save());
        // Removed first so that the row without a state really starts with none; the value of the
        // row before would remain otherwise.
        defaults.remove(SettingsKeys::firstRunExampleCardsState);
        if (c.state)
            defaults.setValue(SettingsKeys::firstRunExampleCardsState, *c.state);
        setAutomaticCleanupEnabled(c.cleanupEnabled);

        QList<ItemPtr> previews;
        LaunchSequence::seedFirstRunExampleCards(&context, defaults, testTime(100),
                                                 [&](const ItemPtr &link) { previews << link; });
        // The expected number comes from the same factory and time as the cards, so changing the
        // set of examples does not break this test.
        const qint64 examples = makeFirstRunExampleItems(testTime(100)).size();
        // The plain count includes deleted items. For the row with only a deleted item the
        // expected total is therefore 1 + 0, and for the empty store it is 0 plus the number of
        // examples.
        const qint64 before = c.content == Content::item || c.content == Content::deletedItem ? 1 : 0;
        EXPECT_EQ(*context.fetchCount(FetchDescriptor<Item>()), before + (c.inserted ? examples : 0));
        EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), c.stateAfter);
        // The callback is meant for links alone, and the examples hold one of them, so a
        // successful insert calls it once.
        EXPECT_EQ(previews.size(), c.inserted ? 1 : 0);
        for (const ItemPtr &link : previews)
            EXPECT_EQ(link->contentType(), QStringLiteral("link"));
    }
}

TEST_F(LaunchSequenceTest, ExampleCardsThatCannotBeSavedLeaveNothingBehindAndAreTriedAgain) {
    ModelContext &context = store.context();
    defaults.setValue(SettingsKeys::firstRunExampleCardsState, FirstRunExampleCards::pendingState);
    // Fails saves only. Fetches still work, so seeding finds the store empty and gets as far as
    // inserting the cards.
    context.setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Injected, QStringLiteral("database or disk is full"));
        return std::nullopt;
    });
    LogCapture log;
    LaunchSequence::seedFirstRunExampleCards(&context, defaults, testTime(100), {});
    // Has to stop the test if it fails, because last() must not be called on an empty list.
    ASSERT_FALSE(log.messages().isEmpty());
    EXPECT_TRUE(
        log.messages().last().text.startsWith(QStringLiteral("Could not save first-use example cards: ")));
    // The unsaved cards must be withdrawn from the context, or the next save made for any other
    // reason would write them after all.
    EXPECT_FALSE(context.hasChanges());
    context.setFailureInjector({});
    EXPECT_EQ(*context.fetchCount(FetchDescriptor<Item>()), 0);
    // Still pending, which is what allows the second call below to try again. Marking it complete
    // before the save had succeeded would lose the cards for good.
    EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), FirstRunExampleCards::pendingState);

    LaunchSequence::seedFirstRunExampleCards(&context, defaults, testTime(100), {});
    EXPECT_GT(*context.fetchCount(FetchDescriptor<Item>()), 0);
    EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), FirstRunExampleCards::completeState);
}

} // namespace
