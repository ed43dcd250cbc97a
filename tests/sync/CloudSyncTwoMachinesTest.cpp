// Two computers, each with its own store, journal and service, syncing through one record store
// with real passes throughout: a folder record store in a temporary folder, and a WebDAV server
// (Apache httpd with mod_dav, started by the test on 127.0.0.1).

#include "sync/CloudSyncPass.h"

#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/WebDavCloudDatabase.h"
#include "platform/store/ModelContext.h"
#include "support/ApacheDavServer.h"
#include "support/FakeClock.h"
#include "support/TestStore.h"
#include "sync/CloudRecordTransport.h"
#include "sync/CloudSyncRecordKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Kind = CloudSyncService::SyncState::Kind;

// Passes its work to another database; runs a hook once before the next save goes through.
class InterceptingDatabase : public platform::CloudDatabase {
public:
    explicit InterceptingDatabase(std::shared_ptr<platform::CloudDatabase> inner)
        : m_inner(std::move(inner)) {}

    // The hook is emptied before it is called, so it fires for one save request only. A save that
    // the hook itself brings about can't start it again.
    std::function<void()> beforeNextSave;
    // After this many more saved records, the connection drops for one save request.
    int dropConnectionAfter = -1;
    // How many records the store refused because they changed since they were read.
    int refusedSaves = 0;

    // Account questions and queries go through untouched, so a pass works with the real account
    // and the real records. Only saves are interfered with.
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
    // The order here matters: the hook runs before the records go on, so anything it puts in the
    // store is already there when this request is compared with it. Then the request is either cut
    // short or forwarded whole.
    void saveRecordsIfUnchanged(const QList<platform::CloudRecord> &records,
                                platform::CloudCallback<platform::CloudSaveResults> done) override {
        if (auto hook = std::exchange(beforeNextSave, {}))
            hook();
        // The counter says how many more records may pass. With 2 left and a request of 4, the
        // first two are forwarded and the request fails. A request of exactly 2 passes whole and
        // leaves 0, so the next request with any records fails at its start. The exchange below
        // sets -1 again, which limits the drop to one request.
        if (dropConnectionAfter >= 0 && dropConnectionAfter < records.size()) {
            // The records before the drop reach the store; the request fails as a whole.
            const QList<platform::CloudRecord> before =
                records.mid(0, std::exchange(dropConnectionAfter, -1));
            // The parameter is generic because this lambda serves both as the inner store's
            // callback, whose results it discards, and as a direct call with a dummy argument.
            const auto drop = [done](auto) {
                done(platform::CloudDatabaseError(platform::CloudDatabaseError::networkFailure));
            };
            // With nothing to forward, the failure is posted to the event loop, so the caller gets
            // its answer after this function has returned and not in the middle of its own call.
            if (before.isEmpty())
                QMetaObject::invokeMethod(
                    qApp, [drop] { drop(0); }, Qt::QueuedConnection);
            else
                m_inner->saveRecordsIfUnchanged(before, drop);
            return;
        }
        // This is reached only when the whole request fits, so the counter can fall to 0 but not
        // below, and -1 keeps its meaning of no planned drop.
        if (dropConnectionAfter >= 0)
            dropConnectionAfter -= int(records.size());
        // The callback captures this, so the wrapper must still exist when the answer comes.
        m_inner->saveRecordsIfUnchanged(
            records, [this, done](platform::CloudResult<platform::CloudSaveResults> results) {
                // Refusals are counted per record. A request that fails as a whole carries no
                // results for single records and leaves the count as it was.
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

using DatabaseFactory = std::function<std::shared_ptr<platform::CloudDatabase>()>;

// One simulated machine. Two of these share nothing but the records their factories lead to;
// items, journal and both notions of time belong to each alone. A test changes items through add,
// edit or the context, and nothing reaches the other machine until both have synced.
struct Computer {
    // The fake clock is declared before the service, so it exists when its address is handed over
    // and is destroyed after the service.
    explicit Computer(const DatabaseFactory &store)
        : service([] { return true; }, [] { return true; }, &clock) {
        useStore(store);
    }
    // Points this computer at a record store, as signing in to another account would.
    void useStore(const DatabaseFactory &store) {
        // Every call wraps a new database object, so a hook, a planned drop or a refusal count set
        // on the previous one does not carry over.
        database = std::make_shared<InterceptingDatabase>(store());
        // The pointer is captured by value, which ties this transport to this wrapper even if
        // useStore later replaces the member.
        auto transport = std::make_shared<CloudRecordTransport>([db = database] { return db; });
        // The journal path is the same for every store, so after a switch of account the new pass
        // meets the journal written under the former one.
        pass = std::make_shared<CloudSyncPass>(
            transport, folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json")),
            [this] { return now; });
        service.setPass(CloudSyncPass::asServicePass(pass));
    }
    ModelContext &context() { return store.context(); }
    // Runs the event loop until no pass is running, for at most 30 seconds, and hands back the
    // status text. It does not demand success, so tests that expect a pass to fail or pause call
    // it in place of syncOk.
    QString sync() {
        service.syncNow(&context());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !service.isPassRunning(); }, 30000));
        return service.state().statusText();
    }
    void syncOk() {
        const QString status = sync();
        EXPECT_EQ(service.state().kind(), Kind::success) << status.toStdString();
    }
    // The number of items already stored is the argument of testTime, so items added one after
    // another to an empty store get 0, 1, 2 and so on, and their times differ.
    ItemPtr add(const QString &text) {
        ItemPtr item =
            makeTextItem(text, testTime(store.context().fetchCount(FetchDescriptor<Item>()).value()));
        context().insert(item);
        save();
        return item;
    }
    // Gives null when there is no such item, and also when the fetch fails.
    ItemPtr find(const QUuid &id) {
        const auto items =
            context().fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, QVariant::fromValue(id))));
        return items && !items->isEmpty() ? items->first() : nullptr;
    }
    // The assertions in here and in save leave only the helper. The calling test is marked as
    // failed but runs on.
    void edit(const QUuid &id, const QString &text) {
        ItemPtr item = find(id);
        ASSERT_TRUE(item);
        item->setTextContent(text);
        save();
    }
    void save() { ASSERT_FALSE(context().save().has_value()); }
    // No value can mean a missing item or an item without text.
    std::optional<QString> textOf(const QUuid &id) {
        ItemPtr item = find(id);
        return item ? item->textContent() : std::nullopt;
    }

    // Members are destroyed in reverse order: the service goes first, then the pass and the
    // database, and only then the clock, the store and the folder they work with.
    QTemporaryDir folder;
    TestStore store;
    // This clock drives the service, including its debounce. The pass takes its time from the
    // separate member now, so advancing one does not move the other.
    FakeClock clock;
    // The pass reads this through a lambda, so assigning to it changes the time for later passes.
    // Both computers start at the same value, which makes their edits tie unless a test sets them
    // apart.
    QDateTime now = testTime(200000);
    std::shared_ptr<InterceptingDatabase> database;
    std::shared_ptr<CloudSyncPass> pass;
    CloudSyncService service;
};

enum class StoreKind { folder, webDav };

// The server is started with this pair and the WebDAV client signs in with it, so both sides must
// use the same constants.
const QString user = QStringLiteral("kestrova");
const QString password = QStringLiteral("app-password-1");

// A record store of the given kind, and others of the same kind for other accounts.
class SharedStore {
public:
    explicit SharedStore(StoreKind kind)
        : m_kind(kind) {}
    // Empty when the store could not be set up, else a factory of database objects.
    std::optional<DatabaseFactory> account(QString *failure) {
        // Each call makes a new folder or starts a new server, so a second call gives a second,
        // separate account. The factories hold only a path or a URL; the folder or server behind
        // it lives in the vectors below and lasts as long as this object.
        if (m_kind == StoreKind::folder) {
            m_folders.push_back(std::make_unique<QTemporaryDir>());
            // Only the temporary folder exists at this point. The subfolder is left for the
            // database to make.
            const QString root = m_folders.back()->filePath(QStringLiteral("Cloud"));
            return [root]() -> std::shared_ptr<platform::CloudDatabase> {
                return std::make_shared<platform::FolderCloudDatabase>(root);
            };
        }
        m_servers.push_back(std::make_unique<ApacheDavServer>(user, password));
        // The server is already in the vector when it is started, so its failure text can still be
        // read if the start fails.
        if (!m_servers.back()->start()) {
            *failure = m_servers.back()->failure();
            return std::nullopt;
        }
        const QUrl url = m_servers.back()->url();
        return [url]() -> std::shared_ptr<platform::CloudDatabase> {
            return std::make_shared<platform::WebDavCloudDatabase>(
                url, user, [](const QString &, const QString &) { return std::optional<QString>(password); });
        };
    }

private:
    StoreKind m_kind;
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    std::vector<std::unique_ptr<ApacheDavServer>> m_servers;
};

// Every test of this fixture runs once for each kind of store. Both computers get the same
// factory, so each has a database object of its own that leads to the same records.
class CloudSyncTwoMachinesTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        QString failure;
        const auto account = store.account(&failure);
        // A skip in SetUp keeps the test body from running, so the bodies may use both computers
        // without checking for null.
        if (!account)
            GTEST_SKIP() << "Apache httpd could not run here: " << failure.toStdString();
        shared = *account;
        a = std::make_unique<Computer>(shared);
        b = std::make_unique<Computer>(shared);
    }

    // Declared before the computers, so the folder or server outlives them.
    SharedStore store{GetParam()};
    DatabaseFactory shared;
    std::unique_ptr<Computer> a;
    std::unique_ptr<Computer> b;
};

TEST_P(CloudSyncTwoMachinesTest, EditsTravelBothWaysAndASecondPassChangesNothing) {
    const QUuid first = a->add(QStringLiteral("from a"))->id();
    a->syncOk();
    b->syncOk();
    EXPECT_EQ(b->textOf(first), QStringLiteral("from a"));
    const QUuid second = b->add(QStringLiteral("from b"))->id();
    b->syncOk();
    a->syncOk();
    EXPECT_EQ(a->textOf(second), QStringLiteral("from b"));

    // Nothing changed: the journals keep their bytes and nothing is saved.
    const int journalWrites = a->pass->journalReplacementCount();
    bool saved = false;
    // The hook acts as a detector: it would run on any save request, so a flag that is still false
    // shows that the pass sent none.
    a->database->beforeNextSave = [&saved] { saved = true; };
    a->syncOk();
    EXPECT_FALSE(saved);
    EXPECT_EQ(a->pass->journalReplacementCount(), journalWrites);
    // The hook has not run and is therefore still set. It refers to a local variable and is
    // cleared before that goes out of scope.
    a->database->beforeNextSave = {};
}

TEST_P(CloudSyncTwoMachinesTest, TheLaterEditWinsWhicheverComputerSyncsFirst) {
    const QUuid id = a->add(QStringLiteral("original"))->id();
    a->syncOk();
    b->syncOk();
    struct Case {
        const char *name;
        int aSeconds; // when each computer folds its edit
        int bSeconds;
    };
    // In the first case a's 100 beats b's 50, in the second b's 400 beats a's 300. Remote is meant
    // as seen from b, which syncs second. The second pair lies after the first, so its edits are
    // also later than the text the first case left behind.
    const Case cases[] = {{"the remote edit is later", 100, 50}, {"the remote edit is earlier", 300, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        a->now = testTime(200000 + c.aSeconds);
        b->now = testTime(200000 + c.bSeconds);
        a->edit(id, QStringLiteral("a %1").arg(c.aSeconds));
        b->edit(id, QStringLiteral("b %1").arg(c.bSeconds));
        // a uploads its edit, b meets it and settles the conflict, and a's second pass fetches the
        // outcome. Where b wins, a learns of it only in that last pass.
        a->syncOk();
        b->syncOk();
        a->syncOk();
        const QString winner = c.aSeconds > c.bSeconds ? QStringLiteral("a %1").arg(c.aSeconds)
                                                       : QStringLiteral("b %1").arg(c.bSeconds);
        EXPECT_EQ(a->textOf(id), winner);
        EXPECT_EQ(b->textOf(id), winner);
    }
}

TEST_P(CloudSyncTwoMachinesTest, EditsAtTheSameTimeFallToTheGreaterRevisionOnBothComputers) {
    const QUuid id = a->add(QStringLiteral("original"))->id();
    a->syncOk();
    b->syncOk();
    // Neither computer's time is changed, so both edits carry the same one and it can't decide.
    // The test asks only that both computers settle on the same text, not which.
    a->edit(id, QStringLiteral("a's edit"));
    b->edit(id, QStringLiteral("b's edit"));
    a->syncOk();
    b->syncOk();
    a->syncOk();
    // Two missing texts would also compare equal, so one has to be present first.
    ASSERT_TRUE(a->textOf(id).has_value());
    EXPECT_EQ(a->textOf(id), b->textOf(id));
}

TEST_P(CloudSyncTwoMachinesTest, ADeletionReachesTheOtherComputerAsAMarker) {
    ItemPtr item = a->add(QStringLiteral("to delete"));
    const QUuid id = item->id();
    a->syncOk();
    b->syncOk();
    // Without this, the absence checked at the end could mean that the item never arrived.
    ASSERT_TRUE(b->find(id));
    a->context().remove(item);
    a->save();
    a->syncOk();
    b->syncOk();
    EXPECT_FALSE(b->find(id));
}

TEST_P(CloudSyncTwoMachinesTest, AnotherAccountPausesSyncAndChangesNothing) {
    const QUuid id = a->add(QStringLiteral("mine"))->id();
    a->syncOk();
    QString failure;
    // A second call gives a store of its own, which stands for the other account.
    const auto other = store.account(&failure);
    ASSERT_TRUE(other) << failure.toStdString();
    a->useStore(*other);
    a->edit(id, QStringLiteral("after the switch"));
    EXPECT_EQ(a->sync(),
              QStringLiteral("The sync account has changed. Sync is paused to keep accounts separate."));
    a->useStore(shared);
    // a makes no pass after going back, so b must find the text from before the switch. The later
    // edit is still only on a.
    b->syncOk();
    EXPECT_EQ(b->textOf(id), QStringLiteral("mine"));
}

TEST_P(CloudSyncTwoMachinesTest, ASaveOvertakenByTheOtherComputerIsMergedByFetchingAgain) {
    const QUuid id = a->add(QStringLiteral("original"))->id();
    a->syncOk();
    b->syncOk();
    a->now = testTime(200100);
    b->now = testTime(200200);
    a->edit(id, QStringLiteral("a, earlier"));
    b->edit(id, QStringLiteral("b, later"));
    // b has fetched; just before its upload a saves its own version, so b's save is refused.
    b->database->beforeNextSave = [&] { a->syncOk(); };
    // The hook runs a's complete pass inside b's save call, in a nested event loop. Though a's
    // version reaches the store first, b's time of 200200 against 200100 must make b's text win.
    b->syncOk();
    // Exactly one refusal: b's save meets the version a has just stored, and after fetching again
    // b saves without another conflict.
    EXPECT_EQ(b->database->refusedSaves, 1);
    a->syncOk();
    EXPECT_EQ(a->textOf(id), QStringLiteral("b, later"));
    EXPECT_EQ(b->textOf(id), QStringLiteral("b, later"));
}

TEST_P(CloudSyncTwoMachinesTest, AConnectionDroppedMidUploadIsMadeGoodByTheNextPass) {
    for (int i = 0; i < 4; ++i)
        a->add(QStringLiteral("item %1").arg(i));
    // However the upload is split into requests, two records go on to the store before the failure
    // is reported.
    a->database->dropConnectionAfter = 2;
    EXPECT_EQ(a->sync(), QStringLiteral("No internet connection. Your changes are kept on this computer. "
                                        "Reconnect and try Sync Now."));
    // The drop is used up, so this pass has a working connection. It starts with part of its
    // records already stored and must end with four items on b, none missing and none doubled.
    a->syncOk();
    b->syncOk();
    EXPECT_EQ(savedTexts(b->context()).size(), 4);
}

TEST_P(CloudSyncTwoMachinesTest, AnEditMadeDuringTheUploadIsSentByAFollowingPass) {
    // With true the edit is saved to the store during the upload; with false it remains an unsaved
    // change in the context. Both must reach the other computer.
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved);
        const QUuid id = a->add(QStringLiteral("before %1").arg(saved))->id();
        const QString edited = QStringLiteral("edited during the upload %1").arg(saved);
        // The hook refers to variables of this round of the loop, which is sound because it runs
        // during the sync below.
        a->database->beforeNextSave = [&] {
            ItemPtr item = a->find(id);
            item->setTextContent(edited);
            if (saved)
                a->save();
        };
        a->syncOk(); // waits for the pass that follows too
        b->syncOk();
        EXPECT_EQ(b->textOf(id), edited);
    }
}

TEST_P(CloudSyncTwoMachinesTest, AnEditReachesTheOtherComputerAfterOneDebounceAndOnePassEach) {
    const QUuid id = a->add(QStringLiteral("before"))->id();
    a->syncOk();
    b->syncOk();
    a->service.start(&a->context()); // attached: saves now announce themselves
    // Lets a pass set off by start finish first, so that the one awaited below comes from the
    // debounce.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->service.isPassRunning(); }, 30000));

    a->edit(id, QStringLiteral("after"));
    a->service.scheduleDebouncedSync(&a->context());
    // The debounce is 2000 ms: at 1999 nothing may run even after events are processed, and one
    // more millisecond lets the pass begin.
    a->clock.advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(a->service.isPassRunning()) << "no pass before the debounce has passed";
    a->clock.advance(std::chrono::milliseconds(1));
    // The beginning is awaited before the end. Waiting only for the end would succeed at once,
    // before the pass had started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->service.isPassRunning(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->service.isPassRunning(); }, 30000));
    EXPECT_EQ(a->service.state().kind(), Kind::success);

    b->syncOk(); // one pass of the other computer
    EXPECT_EQ(b->textOf(id), QStringLiteral("after"));
}

INSTANTIATE_TEST_SUITE_P(Stores, CloudSyncTwoMachinesTest,
                         ::testing::Values(StoreKind::folder, StoreKind::webDav),
                         [](const ::testing::TestParamInfo<StoreKind> &info) {
                             return info.param == StoreKind::folder ? "Folder" : "WebDav";
                         });

// One unreadable record in the sync folder (of any of the kinds a damaged or crafted folder holds)
// is left out; every other record still syncs both ways, and the status says how many were left
// out.
TEST(CloudSyncUnreadableRecordsTest, TheOtherRecordsSyncAndTheStatusCountsTheOnesLeftOut) {
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Cloud"));
    const DatabaseFactory shared = [root]() -> std::shared_ptr<platform::CloudDatabase> {
        return std::make_shared<platform::FolderCloudDatabase>(root);
    };
    // This computer writes a genuine record, whose bytes then serve as raw material for the
    // damaged ones.
    Computer a(shared);
    const QUuid kept = a.add(QStringLiteral("synced before the damage"))->id();
    a.syncOk();

    const QString zone = root + QStringLiteral("/_defaultZone/");
    const QString keptName = CloudSyncRecordKey::itemKey(kept);
    QByteArray keptRecord;
    {
        QFile file(zone + keptName + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        keptRecord = file.readAll();
    }
    // The number is padded to twelve digits, so name(3) ends in 000000000003 and is a well-formed
    // key.
    auto name = [](int n) {
        return QStringLiteral("item-00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    };
    // The mode is set explicitly, so it does not depend on the umask.
    auto write = [&](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0600);
    };
    // Broken JSON, a file larger than any record, a record whose name is another's, an entry whose
    // key is in braces, a link to a record elsewhere and a FIFO.
    write(zone + name(1) + QStringLiteral(".json"), "{\"recordType\":");
    write(zone + name(2) + QStringLiteral(".json"),
          QByteArray(platform::CloudRecordFile::maximumSize + 1, ' '));
    write(zone + name(3) + QStringLiteral(".json"), keptRecord);
    QByteArray braced = keptRecord;
    braced.replace(keptName.toUtf8(), name(4).toUtf8());
    {
        platform::CloudRecord record =
            platform::CloudRecordFile::decode(braced, name(4), platform::CloudRecord::defaultZoneName())
                .value();
        QByteArray payload = std::get<QByteArray>(record.fields.value(CloudRecordTransport::payloadField()));
        // The payload holds the key a second time and needs its own replacement. mid(5) cuts off
        // "item-", so the braces enclose just the UUID.
        payload.replace(keptName.toUtf8(), QStringLiteral("item-{%1}").arg(name(4).mid(5)).toUtf8());
        record.fields.insert(CloudRecordTransport::payloadField(), payload);
        write(zone + name(4) + QStringLiteral(".json"), platform::CloudRecordFile::encode(record, true));
    }
    QTemporaryDir elsewhere;
    write(elsewhere.filePath(QStringLiteral("record.json")), keptRecord);
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("record.json")), zone + name(5) + ".json"));
    // Opening a FIFO for reading normally blocks until there is a writer, so a reader that simply
    // opened every entry would hang the pass.
    ASSERT_EQ(::mkfifo(QFile::encodeName(zone + name(6) + QStringLiteral(".json")).constData(), 0600), 0);

    Computer b(shared);
    const QUuid added = b.add(QStringLiteral("copied on the other computer"))->id();
    const QString status = b.sync();
    EXPECT_EQ(b.service.state().kind(), Kind::success) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(". 6 sync records could not be read and were left out.")))
        << status.toStdString();
    EXPECT_EQ(b.textOf(kept), QStringLiteral("synced before the damage"));
    EXPECT_TRUE(QFile::exists(zone + CloudSyncRecordKey::itemKey(added) + QStringLiteral(".json")));

    a.syncOk();
    EXPECT_EQ(a.textOf(added), QStringLiteral("copied on the other computer"));
    // The records left out were neither read into the history nor written over.
    EXPECT_EQ(savedTexts(a.context()).size(), 2);
    // The third file holds a copy of the kept record under another name. Its bytes must be exactly
    // those written above.
    QFile link(zone + name(3) + QStringLiteral(".json"));
    ASSERT_TRUE(link.open(QIODevice::ReadOnly));
    EXPECT_EQ(link.readAll(), keptRecord);
}

// A sync folder the user made with an ordinary mode (others may read it): the status names the
// folder and says it must be private, and the folder keeps the mode the user gave it.
TEST(CloudSyncFolderModeTest, AFolderOthersCanReadIsNamedInTheStatusAndLeftAsItIs) {
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Cloud"));
    ASSERT_EQ(::mkdir(QFile::encodeName(root).constData(), 0700), 0);
    // The umask can take bits away from the mode given to mkdir but not from chmod, so the folder
    // ends up at 0755 everywhere.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    Computer a([root]() -> std::shared_ptr<platform::CloudDatabase> {
        return std::make_shared<platform::FolderCloudDatabase>(root);
    });
    a.add(QStringLiteral("kept on this computer"));
    const QString status = a.sync();
    EXPECT_NE(a.service.state().kind(), Kind::success);
    // The space after the path makes sure that the folder itself is named and not something inside
    // it.
    EXPECT_TRUE(status.contains(root + QLatin1Char(' '))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("private to you (mode 0700)"))) << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("Set up a sync account"))) << status.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
    // file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0755));
    EXPECT_TRUE(QDir(root).isEmpty());
}

} // namespace
