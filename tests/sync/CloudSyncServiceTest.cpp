#include "sync/CloudSyncService.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Kind = CloudSyncService::SyncState::Kind;
using PassResult = CloudSyncService::PassResult;

// A service whose passes the test finishes by hand.
class CloudSyncServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<CloudSyncService>([this] { return allowed; }, [this] { return enabled; },
                                                     &clock);
        service->setPass([this](ModelContext *context, CloudSyncService::PassControl control,
                                std::function<void(PassResult)> done) {
            passContexts.append(context);
            controls.append(control);
            pending = std::move(done);
        });
    }
    // Runs queued main-thread tasks (the pass tasks).
    static void turn() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    void finishPass(PassResult result = {}) {
        ASSERT_TRUE(pending);
        auto done = std::exchange(pending, {});
        done(result);
    }

    bool allowed = true;
    bool enabled = true;
    FakeClock clock;
    TestStore store;
    TestStore otherStore;
    std::unique_ptr<CloudSyncService> service;
    QList<ModelContext *> passContexts;
    QList<CloudSyncService::PassControl> controls;
    std::function<void(PassResult)> pending;
};

TEST_F(CloudSyncServiceTest, StartCreatesTheTimerOnceAndSyncsWhenAllowed) {
    service->start(&store.context());
    EXPECT_TRUE(service->hasTimer());
    EXPECT_EQ(service->state().kind(), Kind::syncing);
    turn();
    ASSERT_EQ(passContexts.size(), 1);
    finishPass();
    EXPECT_EQ(service->state().kind(), Kind::success);
    EXPECT_TRUE(service->state().statusText().startsWith(QStringLiteral("Last synced ")));

    // A second start only replaces the context.
    service->start(&otherStore.context());
    turn();
    EXPECT_EQ(passContexts.size(), 1);
    EXPECT_EQ(service->attachedContext(), &otherStore.context());
}

TEST_F(CloudSyncServiceTest, NotAllowedShowsWhyAndStartsNothing) {
    allowed = false;
    service->start(&store.context());
    turn();
    EXPECT_TRUE(passContexts.isEmpty());
    EXPECT_EQ(service->state().statusText(), QStringLiteral("Off"));

    service->syncNow(&store.context());
    EXPECT_EQ(service->state().kind(), Kind::unavailable);
    EXPECT_EQ(service->state().statusText(), CloudSyncService::unavailableMessage());
    enabled = false;
    service->syncNow(&store.context());
    EXPECT_EQ(service->state().statusText(), QStringLiteral("Off"));

    service->scheduleDebouncedSync(&store.context());
    EXPECT_EQ(clock.pendingCount(), 0);
    service->timerFired();
    turn();
    EXPECT_TRUE(passContexts.isEmpty());
}

TEST_F(CloudSyncServiceTest, BurstOfChangeNoticesLeadsToOnePassTwoSecondsAfterTheLast) {
    allowed = false; // attach without an initial pass
    service->start(&store.context());
    allowed = true;
    for (int i = 0; i < 5; ++i) {
        service->scheduleDebouncedSync(&store.context());
        clock.advance(500ms);
    }
    clock.advance(1499ms);
    turn();
    EXPECT_TRUE(passContexts.isEmpty());
    clock.advance(1ms);
    turn();
    ASSERT_EQ(passContexts.size(), 1);
    EXPECT_EQ(passContexts[0], &store.context());
}

TEST_F(CloudSyncServiceTest, ChangeNoticesAreIgnoredUnlessFromTheAttachedContextAndNotApplyingRemote) {
    service->scheduleDebouncedSync(&store.context()); // nothing attached yet
    EXPECT_EQ(clock.pendingCount(), 0);
    allowed = false;
    service->start(&store.context());
    allowed = true;
    service->scheduleDebouncedSync(&otherStore.context());
    EXPECT_EQ(clock.pendingCount(), 0);
    service->setApplyingRemote(true);
    service->scheduleDebouncedSync(&store.context());
    EXPECT_EQ(clock.pendingCount(), 0);
    service->setApplyingRemote(false);
    service->scheduleDebouncedSync(&store.context());
    EXPECT_EQ(clock.pendingCount(), 1);
}

// Nothing calls the service by hand: every save of the attached context is a change notice.
TEST_F(CloudSyncServiceTest, SavesOfTheAttachedContextStartTheDebounceButNotThoseOfARemoteApply) {
    ModelContext &context = store.context();
    const auto saveText = [](ModelContext &target, const QString &text) {
        target.insert(makeTextItem(text, QDateTime::currentDateTimeUtc()));
        ASSERT_FALSE(target.save());
    };
    allowed = false; // attach without an initial pass
    service->start(&context);
    allowed = true;

    ASSERT_FALSE(context.save()); // nothing to save, nothing announced
    EXPECT_FALSE(service->isDebouncePending());
    saveText(otherStore.context(), QStringLiteral("elsewhere"));
    EXPECT_FALSE(service->isDebouncePending());

    saveText(context, QStringLiteral("ordinary"));
    EXPECT_TRUE(service->isDebouncePending());
    clock.advance(2s);
    turn();
    ASSERT_EQ(passContexts.size(), 1);
    EXPECT_EQ(passContexts[0], &context);

    // The pass's own apply of remote changes saves without a notice; a save after it is one again.
    controls[0].setApplyingRemote(true);
    saveText(context, QStringLiteral("from another computer"));
    EXPECT_FALSE(service->isDebouncePending());
    controls[0].setApplyingRemote(false);
    finishPass();
    EXPECT_FALSE(service->isDebouncePending());
    saveText(context, QStringLiteral("edited afterwards"));
    EXPECT_TRUE(service->isDebouncePending());

    // Attached elsewhere, the first context's saves are not heard any more.
    service->stop();
    service->start(&otherStore.context());
    saveText(context, QStringLiteral("no longer followed"));
    EXPECT_FALSE(service->isDebouncePending());
    saveText(otherStore.context(), QStringLiteral("followed now"));
    EXPECT_TRUE(service->isDebouncePending());
}

TEST_F(CloudSyncServiceTest, RequestsDuringAPassQueueExactlyOneMore) {
    service->start(&store.context());
    turn();
    ASSERT_EQ(passContexts.size(), 1);
    for (int i = 0; i < 3; ++i)
        service->syncNow(&store.context());
    EXPECT_EQ(service->state().kind(), Kind::syncing);
    finishPass();
    EXPECT_EQ(service->state().kind(), Kind::syncing); // the queued pass started at once
    turn();
    ASSERT_EQ(passContexts.size(), 2);
    finishPass();
    turn();
    EXPECT_EQ(passContexts.size(), 2);
    EXPECT_EQ(service->state().kind(), Kind::success);
}

TEST_F(CloudSyncServiceTest, StopDuringAPassShowsOffAndIgnoresItsResult) {
    service->start(&store.context());
    turn();
    service->syncNow(&store.context()); // queue one more
    service->stop();
    EXPECT_EQ(service->state().statusText(), QStringLiteral("Off"));
    EXPECT_TRUE(service->isPassRunning()); // until the stopped pass has ended
    finishPass({PassResult::Outcome::failed, QStringLiteral("late failure")});
    turn();
    EXPECT_FALSE(service->isPassRunning());
    EXPECT_EQ(service->state().statusText(), QStringLiteral("Off"));
    EXPECT_EQ(passContexts.size(), 1);
}

TEST_F(CloudSyncServiceTest, PassOutcomesSetTheState) {
    service->start(&store.context());
    turn();
    finishPass({PassResult::Outcome::failed,
                QStringLiteral("Set up a sync account and check your connection to use sync.")});
    EXPECT_EQ(service->state().statusText(),
              QStringLiteral("Set up a sync account and check your connection to use sync."));
    service->syncNow(&store.context());
    turn();
    finishPass({PassResult::Outcome::cancelled, {}});
    EXPECT_EQ(service->state().kind(), Kind::idle);
}

// The minute's timer wakes the process only while sync is on: it rests once it fires with sync
// off or sync is switched off, and runs again from the next pass asked for.
TEST_F(CloudSyncServiceTest, TheTimerRunsOnlyWhileSyncIsOn) {
    allowed = false;
    service->start(&store.context());
    EXPECT_TRUE(service->hasTimer());
    EXPECT_FALSE(service->isTimerRunning());

    allowed = true;
    service->syncNow(&store.context());
    EXPECT_TRUE(service->isTimerRunning());
    turn();
    finishPass();
    EXPECT_TRUE(service->isTimerRunning());

    allowed = false;
    service->timerFired();
    EXPECT_FALSE(service->isTimerRunning());
    allowed = true;
    service->syncNow(&store.context());
    EXPECT_TRUE(service->isTimerRunning());
    turn();
    finishPass();
    service->stop();
    EXPECT_FALSE(service->isTimerRunning());
}

TEST_F(CloudSyncServiceTest, TimerTickSyncsTheAttachedContextWhenAllowed) {
    service->start(&store.context());
    turn();
    finishPass();
    service->timerFired();
    turn();
    EXPECT_EQ(passContexts.size(), 2);
    finishPass();
    allowed = false;
    service->timerFired();
    turn();
    EXPECT_EQ(passContexts.size(), 2);
}

TEST_F(CloudSyncServiceTest, APassSeesStopAndSwitchOffAndAsksForOneMorePass) {
    service->start(&store.context());
    turn();
    ASSERT_EQ(controls.size(), 1);
    const CloudSyncService::PassControl control = controls[0];
    EXPECT_FALSE(control.shouldEnd());

    // Applying remote changes silences change notices; asking for a resync queues one pass.
    control.setApplyingRemote(true);
    service->scheduleDebouncedSync(&store.context());
    EXPECT_EQ(clock.pendingCount(), 0);
    control.setApplyingRemote(false);
    control.requestResync();
    finishPass();
    turn();
    ASSERT_EQ(controls.size(), 2);

    allowed = false; // switched off mid-pass: the pass's next check ends it
    EXPECT_TRUE(controls[1].shouldEnd());
    allowed = true;
    service->stop();
    EXPECT_TRUE(controls[1].shouldEnd());
    controls[1].requestResync(); // a stopped pass queues nothing
    finishPass({PassResult::Outcome::cancelled, {}});
    turn();
    EXPECT_EQ(controls.size(), 2);
    EXPECT_EQ(service->state().statusText(), QStringLiteral("Off"));
}

TEST_F(CloudSyncServiceTest, FollowsTheSwitchAndTheRecordStoreLocationAtOnce) {
    QTemporaryDir folder;
    UserDefaults settings(folder.filePath(QStringLiteral("settings.json")));
    enabled = allowed = false;
    int passesMade = 0;
    auto countingPass = [this, &passesMade] {
        ++passesMade;
        return [this](ModelContext *context, CloudSyncService::PassControl control,
                      std::function<void(PassResult)> done) {
            passContexts.append(context);
            controls.append(control);
            pending = std::move(done);
        };
    };
    service->followSettings(settings, countingPass);
    EXPECT_EQ(passesMade, 1);
    service->start(&store.context());
    turn();
    EXPECT_TRUE(passContexts.isEmpty());

    // On: a pass runs now, not at the next tick of the 60 s timer (the fake clock never moves).
    enabled = allowed = true;
    settings.set(SettingsKeys::syncEnabled, true);
    turn();
    ASSERT_EQ(passContexts.size(), 1);
    // The same value again asks for nothing more.
    settings.set(SettingsKeys::syncEnabled, true);
    turn();
    EXPECT_EQ(passContexts.size(), 1);

    // Off: the running pass is told to end and the state says so.
    enabled = allowed = false;
    settings.set(SettingsKeys::syncEnabled, false);
    EXPECT_TRUE(controls[0].shouldEnd());
    EXPECT_EQ(service->state().kind(), Kind::idle);
    finishPass({PassResult::Outcome::cancelled, {}});

    // A new place for the records: a fresh pass through it, at once while sync is on.
    settings.set(SettingsKeys::syncFolder, folder.filePath(QStringLiteral("elsewhere")));
    EXPECT_EQ(passesMade, 2);
    turn();
    EXPECT_EQ(passContexts.size(), 1);
    enabled = allowed = true;
    settings.set(SettingsKeys::syncServerURL, QStringLiteral("https://dav.example.org/"));
    EXPECT_EQ(passesMade, 3);
    turn();
    EXPECT_EQ(passContexts.size(), 2);
}

TEST(CloudSyncServiceDefaultsTest, SyncIsAllowedExactlyWhenTheSettingIsOn) {
    QTemporaryDir folder;
    UserDefaults settings(folder.filePath(QStringLiteral("settings.json")));
    // The default sync folder is always a configured record store.
    EXPECT_TRUE(CloudSyncService::hasRecordStore());
    settings.remove(SettingsKeys::syncEnabled);
    EXPECT_FALSE(CloudSyncService::defaultEnabled(settings));
    EXPECT_FALSE(CloudSyncService::defaultAllowed(settings));
    settings.setValue(SettingsKeys::syncEnabled, true);
    EXPECT_TRUE(CloudSyncService::defaultAllowed(settings));
    settings.setValue(SettingsKeys::syncEnabled, false);
    EXPECT_FALSE(CloudSyncService::defaultAllowed(settings));
}

} // namespace
