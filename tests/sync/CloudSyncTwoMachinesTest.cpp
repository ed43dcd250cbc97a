// Two computers, each with its own store, journal and service, syncing through one folder record
// store in a temporary folder, with real passes throughout.

#include "sync/CloudKitSyncPass.h"

#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/store/ModelContext.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"
#include "sync/CloudKitTransport.h"
#include "sync/CloudSyncRecordKey.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = CloudKitSyncService::SyncState::Kind;

// Passes its work to another database; runs a hook once before the next save goes through.
class InterceptingDatabase : public platform::CloudDatabase {
public:
    explicit InterceptingDatabase(std::shared_ptr<platform::CloudDatabase> inner)
        : m_inner(std::move(inner)) {}

    std::function<void()> beforeNextSave;
    // How many records the store refused because they changed since they were read.
    int refusedSaves = 0;

    void accountStatus(platform::CloudCallback<platform::CloudAccountStatus> done) override {
        m_inner->accountStatus(std::move(done));
    }
    void userRecordName(platform::CloudCallback<QString> done) override {
        m_inner->userRecordName(std::move(done));
    }
    void queryRecords(const platform::CloudQuery &query,
                      platform::CloudCallback<platform::CloudQueryPage> done) override {
        m_inner->queryRecords(query, std::move(done));
    }
    void saveRecordsIfUnchanged(const QList<platform::CloudRecord> &records,
                                platform::CloudCallback<platform::CloudSaveResults> done) override {
        if (auto hook = std::exchange(beforeNextSave, {}))
            hook();
        m_inner->saveRecordsIfUnchanged(
            records, [this, done](platform::CloudResult<platform::CloudSaveResults> results) {
                if (results) {
                    for (const auto &result : *results)
                        refusedSaves += !result && result.error().code ==
                                                       platform::CloudDatabaseError::serverRecordChanged;
                }
                done(std::move(results));
            });
    }

private:
    std::shared_ptr<platform::CloudDatabase> m_inner;
};

struct Computer {
    explicit Computer(const QString &root)
        : service([] { return true; }, [] { return true; }, &clock) {
        useRoot(root);
    }
    // Points this computer at a record store, as signing in to another account would.
    void useRoot(const QString &root) {
        database =
            std::make_shared<InterceptingDatabase>(std::make_shared<platform::FolderCloudDatabase>(root));
        auto transport = std::make_shared<CloudKitTransport>([db = database] { return db; });
        pass = std::make_shared<CloudKitSyncPass>(
            transport, folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json")),
            [this] { return now; });
        service.setPass(CloudKitSyncPass::asServicePass(pass));
    }
    ModelContext &context() { return store.context(); }
    QString sync() {
        service.syncNow(&context());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !service.isPassRunning(); }, 30000));
        return service.state().statusText();
    }
    void syncOk() {
        const QString status = sync();
        EXPECT_EQ(service.state().kind(), Kind::success) << status.toStdString();
    }
    ItemPtr add(const QString &text) {
        ItemPtr item =
            makeTextItem(text, testTime(store.context().fetchCount(FetchDescriptor<Item>()).value()));
        context().insert(item);
        save();
        return item;
    }
    ItemPtr find(const QUuid &id) {
        const auto items =
            context().fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, QVariant::fromValue(id))));
        return items && !items->isEmpty() ? items->first() : nullptr;
    }
    void edit(const QUuid &id, const QString &text) {
        ItemPtr item = find(id);
        ASSERT_TRUE(item);
        item->setTextContent(text);
        save();
    }
    void save() { ASSERT_FALSE(context().save().has_value()); }
    std::optional<QString> textOf(const QUuid &id) {
        ItemPtr item = find(id);
        return item ? item->textContent() : std::nullopt;
    }

    QTemporaryDir folder;
    TestStore store;
    FakeClock clock;
    QDateTime now = testTime(200000);
    std::shared_ptr<InterceptingDatabase> database;
    std::shared_ptr<CloudKitSyncPass> pass;
    CloudKitSyncService service;
};

class CloudSyncTwoMachinesTest : public ::testing::Test {
protected:
    QTemporaryDir shared;
    QString root = shared.filePath(QStringLiteral("Cloud"));
    Computer a{root};
    Computer b{root};
};

TEST_F(CloudSyncTwoMachinesTest, EditsTravelBothWaysAndASecondPassChangesNothing) {
    const QUuid first = a.add(QStringLiteral("from a"))->id();
    a.syncOk();
    b.syncOk();
    EXPECT_EQ(b.textOf(first), QStringLiteral("from a"));
    const QUuid second = b.add(QStringLiteral("from b"))->id();
    b.syncOk();
    a.syncOk();
    EXPECT_EQ(a.textOf(second), QStringLiteral("from b"));

    // Nothing changed: the journals keep their bytes and nothing is saved.
    const int journalWrites = a.pass->journalReplacementCount();
    bool saved = false;
    a.database->beforeNextSave = [&saved] { saved = true; };
    a.syncOk();
    EXPECT_FALSE(saved);
    EXPECT_EQ(a.pass->journalReplacementCount(), journalWrites);
    a.database->beforeNextSave = {};
}

TEST_F(CloudSyncTwoMachinesTest, TheLaterEditWinsWhicheverComputerSyncsFirst) {
    const QUuid id = a.add(QStringLiteral("original"))->id();
    a.syncOk();
    b.syncOk();
    struct Case {
        const char *name;
        int aSeconds; // when each computer folds its edit
        int bSeconds;
    };
    const Case cases[] = {{"the remote edit is later", 100, 50}, {"the remote edit is earlier", 300, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        a.now = testTime(200000 + c.aSeconds);
        b.now = testTime(200000 + c.bSeconds);
        a.edit(id, QStringLiteral("a %1").arg(c.aSeconds));
        b.edit(id, QStringLiteral("b %1").arg(c.bSeconds));
        a.syncOk();
        b.syncOk();
        a.syncOk();
        const QString winner = c.aSeconds > c.bSeconds ? QStringLiteral("a %1").arg(c.aSeconds)
                                                       : QStringLiteral("b %1").arg(c.bSeconds);
        EXPECT_EQ(a.textOf(id), winner);
        EXPECT_EQ(b.textOf(id), winner);
    }
}

TEST_F(CloudSyncTwoMachinesTest, EditsAtTheSameTimeFallToTheGreaterRevisionOnBothComputers) {
    const QUuid id = a.add(QStringLiteral("original"))->id();
    a.syncOk();
    b.syncOk();
    a.edit(id, QStringLiteral("a's edit"));
    b.edit(id, QStringLiteral("b's edit"));
    a.syncOk();
    b.syncOk();
    a.syncOk();
    ASSERT_TRUE(a.textOf(id).has_value());
    EXPECT_EQ(a.textOf(id), b.textOf(id));
}

TEST_F(CloudSyncTwoMachinesTest, ADeletionReachesTheOtherComputerAsAMarker) {
    ItemPtr item = a.add(QStringLiteral("to delete"));
    const QUuid id = item->id();
    a.syncOk();
    b.syncOk();
    ASSERT_TRUE(b.find(id));
    a.context().remove(item);
    a.save();
    a.syncOk();
    b.syncOk();
    EXPECT_FALSE(b.find(id));
}

TEST_F(CloudSyncTwoMachinesTest, AnotherAccountPausesSyncAndChangesNothing) {
    const QUuid id = a.add(QStringLiteral("mine"))->id();
    a.syncOk();
    QTemporaryDir other;
    a.useRoot(other.filePath(QStringLiteral("Cloud")));
    a.edit(id, QStringLiteral("after the switch"));
    EXPECT_EQ(a.sync(),
              QStringLiteral("The sync account has changed. Sync is paused to keep accounts separate."));
    a.useRoot(root);
    b.syncOk();
    EXPECT_EQ(b.textOf(id), QStringLiteral("mine"));
}

TEST_F(CloudSyncTwoMachinesTest, ASaveOvertakenByTheOtherComputerIsMergedByFetchingAgain) {
    const QUuid id = a.add(QStringLiteral("original"))->id();
    a.syncOk();
    b.syncOk();
    a.now = testTime(200100);
    b.now = testTime(200200);
    a.edit(id, QStringLiteral("a, earlier"));
    b.edit(id, QStringLiteral("b, later"));
    // b has fetched; just before its upload a saves its own version, so b's save is refused.
    b.database->beforeNextSave = [&] { a.syncOk(); };
    b.syncOk();
    EXPECT_EQ(b.database->refusedSaves, 1);
    a.syncOk();
    EXPECT_EQ(a.textOf(id), QStringLiteral("b, later"));
    EXPECT_EQ(b.textOf(id), QStringLiteral("b, later"));
}

} // namespace
