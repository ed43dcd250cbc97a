/*
 * Runs cloud sync passes end to end against a fake database, and checks batching, merging and
 * failure texts on their own. A test edits a Machine's store and asks its service to sync; the
 * pass reads and writes the journal file, fetches and saves through the transport, and the test
 * then compares store, journal and database. Passes are asynchronous, so the event loop has to
 * turn until isPassRunning() is false before results are read. The timing tests hold a fetch or an
 * off-thread job, act at that moment, then let it go.
 */
#include "sync/CloudSyncPass.h"
#include "sync/CloudSyncPassMerge.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "support/FakeClock.h"
#include "support/FakeCloudDatabase.h"
#include "support/TestStore.h"
#include "sync/CloudRecordTransport.h"
#include "sync/CloudSyncFailureMessage.h"
#include "sync/CloudSyncRecordKey.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QTest>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Error = platform::CloudDatabaseError;
using Kind = CloudSyncService::SyncState::Kind;

// A transport over another that holds its next fetch when the test says: a pass waits there, as
// for a slow server, until the test lets the fetch go.
class HeldTransport : public CloudSyncTransport {
public:
    explicit HeldTransport(std::shared_ptr<CloudSyncTransport> inner)
        : m_inner(std::move(inner)) {}

    void accountIdentifier(AccountCallback done) override { m_inner->accountIdentifier(std::move(done)); }
    void fetchAll(FetchCallback done) override {
        // The flag is cleared as it is read, so one setting holds one fetch; a fetch that follows,
        // such as that of the next pass, goes straight through.
        if (!std::exchange(holding, false))
            return m_inner->fetchAll(std::move(done));
        // The closure owns the inner transport and the callback, so it can be run at any later
        // time. It passes a copy of done, because the captures of a lambda that is not mutable are
        // const.
        held = [inner = m_inner, done = std::move(done)] { inner->fetchAll(done); };
    }
    void save(const CloudSyncEntry &entry, SaveCallback done) override {
        m_inner->save(entry, std::move(done));
    }
    void saveAll(const QList<CloudSyncEntry> &entries, SaveAllCallback done) override {
        m_inner->saveAll(entries, std::move(done));
    }
    QStringList skippedRecords() const override { return m_inner->skippedRecords(); }

    // The next fetch waits in `held`, which sends it.
    bool holding = false;
    std::function<void()> held;

private:
    std::shared_ptr<CloudSyncTransport> m_inner;
};

// One computer: a store, a journal, a transport over the shared fake database and a service
// running real passes.
struct Machine {
    // The lambdas given to the pass and the service capture this, so a Machine has to stay at one
    // address for its whole life. Several machines can share a database: each transport's lambda
    // hands out the same pointer. An empty runner leaves the choice of how to run off-thread work
    // to the pass.
    explicit Machine(std::shared_ptr<FakeCloudDatabase> database, CloudSyncPass::OffThreadRunner runner = {},
                     TestStore::Kind kind = TestStore::Kind::Memory)
        : store(kind)
        , transport(std::make_shared<CloudRecordTransport>([database] { return database; }))
        , held(std::make_shared<HeldTransport>(transport))
        , pass(std::make_shared<CloudSyncPass>(
              held, folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json")), [this] { return now; },
              std::move(runner)))
        , service([this] { return allowed; }, [] { return true; }, &clock) {
        // Gives the service a reference to the pass besides the member's own. A test that wants
        // the pass destroyed has to replace this one as well as reset the member.
        service.setPass(CloudSyncPass::asServicePass(pass));
    }
    ModelContext &context() { return store.context(); }
    QString journalPath() const { return folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json")); }

    // Runs one pass to its end and answers the status line.
    QString sync() {
        // Starts the pass and then turns the event loop for up to 20 seconds until the service
        // reports it over. A timeout is recorded as a failure but does not end the test, so the
        // status returned may then be that of a pass still running.
        service.syncNow(&context());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !service.isPassRunning(); }, 20000));
        return service.state().statusText();
    }
    bool succeeded() const { return service.state().kind() == Kind::success; }

    ItemPtr addItem(const QString &text) {
        // The counter gives each item a time of its own: the first gets testTime(1), the second
        // testTime(2).
        ItemPtr item = makeTextItem(text, testTime(++items));
        context().insert(item);
        // save() answers an optional error, so an empty result is success. The item is therefore
        // in the saved store, not just pending in the context, when addItem returns.
        EXPECT_FALSE(context().save().has_value());
        return item;
    }
    QByteArray journalBytes() const {
        QFile file(journalPath());
        // A file that cannot be opened reads as empty bytes, which journal() turns into an empty
        // journal. That lets a test ask for the journal before a pass has written one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    CloudSyncJournal journal() const {
        const QByteArray bytes = journalBytes();
        return bytes.isEmpty() ? CloudSyncJournal() : CloudSyncJournal::fromJson(bytes).value();
    }

    // Declaration order matters from here down: members are built in this order, whatever the
    // constructor's list says. The pass needs folder and held, and the service needs clock, so
    // those come first. Destruction runs the other way, the service going first and the folder
    // with the journal last.
    QTemporaryDir folder;
    TestStore store;
    FakeClock clock;
    // The pass reads this through its clock lambda at each call, so a test moves time on by
    // assigning to it. It starts far beyond the items' own times, testTime(1) and up.
    QDateTime now = testTime(100000);
    // Read by the service through a lambda; setting it to false in the middle of a pass is how a
    // test switches sync off.
    bool allowed = true;
    int items = 0;
    std::shared_ptr<CloudRecordTransport> transport;
    std::shared_ptr<HeldTransport> held; // the passes' way to the transport
    std::shared_ptr<CloudSyncPass> pass;
    CloudSyncService service;
};

// Lists the record names of the save requests in the order they were made, so a record sent twice
// appears twice. Refused saves are requests too, as the conflict test relies on, so this tells
// what was sent rather than what is stored.
QStringList savedNames(const FakeCloudDatabase &database) {
    QStringList names;
    for (const QList<platform::CloudRecord> &request : database.saveRequests())
        for (const platform::CloudRecord &record : request)
            names.append(record.recordName);
    return names;
}

// Gives nothing when the record is absent, when its payload field does not hold bytes, or when the
// bytes do not decode. A deletion is different: it gives an entry whose own payload is empty.
// Callers that dereference the result at once count on an earlier pass having stored the record.
std::optional<CloudSyncEntry> storedEntry(const FakeCloudDatabase &database, const QString &key) {
    const auto record = database.storedRecord(key);
    if (!record)
        return std::nullopt;
    const platform::CloudRecordValue value = record->fields.value(CloudRecordTransport::payloadField());
    const auto *bytes = std::get_if<QByteArray>(&value);
    if (!bytes)
        return std::nullopt;
    auto entry = CloudSyncEntry::fromJson(*bytes);
    if (!entry)
        return std::nullopt;
    return std::move(entry).value();
}

// Another computer's version of a key, put straight into the database.
void putEntry(FakeCloudDatabase &database, const CloudSyncEntry &entry) {
    // Begins with the stored record, if there is one, so that whatever else it carries stays as it
    // was and just the type, name and payload are set.
    platform::CloudRecord record;
    if (auto stored = database.storedRecord(entry.key))
        record = *stored;
    record.recordType = CloudRecordTransport::recordType();
    record.recordName = entry.key;
    record.fields.insert(CloudRecordTransport::payloadField(), entry.toJson());
    database.putRecord(record);
}

// Each test gets a new database and machine. The database is declared first because the machine's
// initializer copies the pointer.
class CloudSyncPassTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeCloudDatabase> database = std::make_shared<FakeCloudDatabase>();
    Machine machine{database};
};

// Three records go up: one collection and two items. Keys begin with a prefix for their kind and
// the collections' prefix sorts first, so a sorted upload sends the collection ahead of the items
// although it was added last.
TEST_F(CloudSyncPassTest, FirstPassUploadsEverythingInKeyOrderAndASecondPassNothing) {
    machine.addItem(QStringLiteral("one"));
    machine.addItem(QStringLiteral("two"));
    CategoryDefinitionPtr collection =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    machine.context().insert(collection);
    ASSERT_FALSE(machine.context().save().has_value());

    EXPECT_TRUE(machine.sync().startsWith(QStringLiteral("Last synced ")));
    const QStringList names = savedNames(*database);
    ASSERT_EQ(names.size(), 3);
    EXPECT_TRUE(names[0].startsWith(CloudSyncRecordKey::collectionPrefix()));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const CloudSyncJournal journal = machine.journal();
    EXPECT_EQ(journal.version, 1);
    EXPECT_EQ(journal.accountID, QStringLiteral("_fake-user"));
    EXPECT_EQ(journal.entries.size(), 3);
    // Taken after the first pass, so that the comparison below counts just the second. Equal
    // journal contents alone would not show that the file was left unwritten.
    const int replacements = machine.pass->journalReplacementCount();

    machine.sync();
    EXPECT_TRUE(machine.succeeded());
    EXPECT_EQ(savedNames(*database).size(), 3);
    EXPECT_EQ(machine.journal(), journal);
    EXPECT_EQ(machine.pass->journalReplacementCount(), replacements); // same bytes: not rewritten
}

TEST(CloudSyncPassBatchTest, BatchesHoldCollectionsOrItemsAndStopAtTheirCountOrText) {
    // Builds an entry whose batch weight is set by textSize alone. The date and the null revision
    // are the same for all entries, as batching is tested here by kind, count and text.
    const auto entryOf = [](const QString &prefix, int n, qsizetype textSize) {
        CloudSyncPayload p;
        p.kind = prefix == CloudSyncRecordKey::collectionPrefix() ? CloudSyncPayload::Kind::collection
                                                                  : CloudSyncPayload::Kind::item;
        p.textContent = QString(textSize, QLatin1Char('a'));
        // Six digits with leading zeros make the order of the keys the order of the numbers: 2
        // becomes 000002 and sorts before 000010, whereas a bare "10" would sort before "2".
        const QString key = prefix + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
        return CloudSyncEntry{key, p, CloudSyncDate(760000000.0), QUuid()};
    };
    constexpr qsizetype most = CloudSyncPass::uploadBatchEntries;
    constexpr qsizetype text = CloudSyncPass::uploadBatchText;
    struct Case {
        const char *name;
        int collections;
        int items;
        qsizetype itemText;
        QList<qsizetype> batches;
    };
    // A batch closes once its text has reached the size, not before the entry that takes it past.
    // With entries of 0.6 of the size, one gives 0.6 and two give 1.2, so five entries split as 2,
    // 2, 1. Entries of twice the size each fill a batch alone, and are still sent. In the first
    // case five small entries would fit one batch, but the change from collections to items ends
    // it after two.
    const Case cases[] = {
        {"collections apart from items", 2, 3, 10, {2, 3}},
        {"at most the entry count", 0, int(most) * 2 + 1, 10, {most, most, 1}},
        {"until the texts reach their size", 0, 5, text * 6 / 10, {2, 2, 1}},
        {"one entry larger than a batch's text goes alone", 1, 2, text * 2, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        CloudSyncJournal journal;
        for (int n = 0; n < c.collections; ++n) {
            const CloudSyncEntry entry = entryOf(CloudSyncRecordKey::collectionPrefix(), n, 10);
            journal.entries.insert(entry.key, entry);
        }
        for (int n = 0; n < c.items; ++n) {
            const CloudSyncEntry entry = entryOf(CloudSyncRecordKey::itemPrefix(), n, c.itemText);
            journal.entries.insert(entry.key, entry);
        }
        const QStringList keys = journal.sortedKeys();
        QList<qsizetype> batches;
        QStringList sent;
        // The loop has no step of its own: nextUploadBatch moves position past the entries it
        // took.
        for (qsizetype position = 0; position < keys.size();) {
            const QList<CloudSyncEntry> batch = CloudSyncPass::nextUploadBatch(keys, position, journal);
            // An empty batch would leave position where it was and the loop would never end, so
            // this has to stop the test rather than just note a failure.
            ASSERT_FALSE(batch.isEmpty()) << c.name;
            batches.append(batch.size());
            for (const CloudSyncEntry &entry : batch)
                sent.append(entry.key);
        }
        EXPECT_EQ(batches, c.batches) << c.name;
        EXPECT_EQ(sent, keys) << c.name << ": every key once, in order";
    }
}

// The modification time is compared first and the revision breaks a tie, so two computers that see
// the same pair of versions settle on the same one without asking each other.
TEST(CloudSyncPassMergeTest, TheLaterVersionWinsAndEqualTimesFallToTheGreaterRevision) {
    const QString key = CloudSyncRecordKey::itemKey(QUuid::createUuid());
    const QUuid e1(QStringLiteral("{E1000000-0000-4000-8000-000000000000}"));
    // Begins with 3F, which is less than E1, so between these two e1 is the greater revision.
    const QUuid f3(QStringLiteral("{3F000000-0000-4000-8000-000000000000}"));
    const CloudSyncDate t(800000000.0);
    const CloudSyncEntry local{key, std::nullopt, t, f3};
    struct Case {
        const char *name;
        std::optional<CloudSyncEntry> journalEntry;
        CloudSyncEntry remote;
        bool wins;
    };
    // The last two rows set time against revision: 0.001 s later wins with the smaller revision
    // 3F, and 0.001 s earlier loses with the greater E1. An identical version does not win either,
    // so it is not applied to the store again.
    const Case cases[] = {
        {"key unknown here", std::nullopt, {key, std::nullopt, t, e1}, true},
        {"same time and revision", local, local, false},
        {"same time, greater remote revision", local, {key, std::nullopt, t, e1}, true},
        {"same time, smaller remote revision",
         CloudSyncEntry{key, std::nullopt, t, e1},
         {key, std::nullopt, t, f3},
         false},
        {"later remote", local, {key, std::nullopt, t.addingSeconds(0.001), f3}, true},
        {"earlier remote", local, {key, std::nullopt, t.addingSeconds(-0.001), e1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudSyncJournal journal;
        if (c.journalEntry)
            journal.entries.insert(key, *c.journalEntry);
        // merge changes the journal it is given, putting the winning remote entries in it, and
        // returns those winners. A result without a value means the input was rejected.
        const auto winners = CloudSyncPassMerge::merge({c.remote}, journal);
        ASSERT_TRUE(winners.has_value());
        EXPECT_EQ(winners->size(), c.wins ? 1 : 0);
        // The journal entry is dereferenced just where the remote loses. The one row without a
        // journal entry is a win, so the empty optional is never read.
        EXPECT_EQ(journal.entries.value(key), c.wins ? c.remote : *c.journalEntry);
    }

    // One invalid entry among valid ones: nothing of the merge is taken.
    CloudSyncJournal journal;
    // The invalid entry comes after a valid one that would win, so the empty journal shows that
    // the whole list is checked before anything is written.
    const CloudSyncEntry bad{QStringLiteral("item-not-a-uuid"), std::nullopt, t, e1};
    EXPECT_FALSE(CloudSyncPassMerge::merge({CloudSyncEntry{key, std::nullopt, t, e1}, bad}, journal));
    EXPECT_TRUE(journal.entries.isEmpty());
}

// A fetch brings a second copy of texts the journal already has. When the versions are equal, the
// journal takes over the fetched entry's strings, so both refer to one buffer and the older copy
// can be freed.
TEST(CloudSyncPassMergeTest, AnEqualRemoteEntryLendsItsTextsToTheJournalAndAnUnequalOneDoesNot) {
    const QUuid id = QUuid::createUuid();
    const QString key = CloudSyncRecordKey::itemKey(id);
    CloudSyncPayload payload;
    payload.id = id;
    payload.contentType = QStringLiteral("text");
    payload.textContent = QStringLiteral("the same text");
    payload.timestamp = CloudSyncDate(700000000.0);
    payload.isPinned = false;
    payload.categoryIDs = QList<QUuid>();
    const CloudSyncDate t(800000000.0);
    const QUuid revision = QUuid::createUuid();
    CloudSyncJournal journal;
    journal.entries.insert(key, CloudSyncEntry{key, payload, t, revision});

    // Equal but made apart, as a fetch decodes it.
    CloudSyncPayload fetched = payload;
    // Copying a QString shares its buffer, so the plain copy of payload above would already share
    // its text. Building the string from characters and length allocates a new buffer with equal
    // contents.
    fetched.textContent = QString(payload.textContent->constData(), payload.textContent->size());
    ASSERT_FALSE(fetched.sharesTextsWith(payload));
    const CloudSyncEntry remote{key, fetched, t, revision};
    // Filled with one flag for each remote entry, true where it equals the journal's. One entry
    // went in, so {true} comes out, while the list of winners stays empty.
    std::vector<bool> equal;
    const auto winners = CloudSyncPassMerge::merge({remote}, journal, &equal);
    ASSERT_TRUE(winners.has_value());
    EXPECT_TRUE(winners->isEmpty());
    EXPECT_EQ(equal, std::vector<bool>{true});
    EXPECT_EQ(journal.entries.value(key), remote);
    EXPECT_TRUE(journal.entries.value(key).payload->sharesTextsWith(fetched));

    // An older remote version with other text: the journal keeps its own entry and texts.
    CloudSyncPayload other = payload;
    other.textContent = QStringLiteral("other text");
    const auto older =
        CloudSyncPassMerge::merge({CloudSyncEntry{key, other, t.addingSeconds(-1), revision}}, journal);
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->isEmpty());
    EXPECT_EQ(journal.entries.value(key).payload->textContent, payload.textContent);
}

// Covers both outcomes in one pass. The version 60 s later has to reach the store and the journal
// unchanged; the one 60 s earlier has to be overwritten in the database by what this computer has.
TEST_F(CloudSyncPassTest, ALaterRemoteEditIsAppliedAndAnEarlierOneReplaced) {
    ItemPtr later = machine.addItem(QStringLiteral("later here"));
    ItemPtr earlier = machine.addItem(QStringLiteral("earlier here"));
    ASSERT_TRUE(machine.sync().startsWith(QStringLiteral("Last synced ")));
    const QString laterKey = CloudSyncRecordKey::itemKey(later->id());
    const QString earlierKey = CloudSyncRecordKey::itemKey(earlier->id());

    CloudSyncEntry remoteLater = *storedEntry(*database, laterKey);
    remoteLater.payload->textContent = QStringLiteral("edited elsewhere");
    remoteLater.modifiedAt = remoteLater.modifiedAt.addingSeconds(60);
    remoteLater.revision = QUuid::createUuid();
    putEntry(*database, remoteLater);
    CloudSyncEntry remoteEarlier = *storedEntry(*database, earlierKey);
    remoteEarlier.payload->textContent = QStringLiteral("stale edit");
    // Only the time and the text change here; the revision stays that of the local version, so the
    // time alone decides.
    remoteEarlier.modifiedAt = remoteEarlier.modifiedAt.addingSeconds(-60);
    putEntry(*database, remoteEarlier);
    // Requests add up over the life of the database, so mid(savesBefore) below leaves just the
    // names sent by the second pass.
    const int savesBefore = int(savedNames(*database).size());

    machine.sync();
    ASSERT_TRUE(machine.succeeded());
    const QStringList texts = savedTexts(machine.context());
    EXPECT_TRUE(texts.contains(QStringLiteral("edited elsewhere")));
    EXPECT_TRUE(texts.contains(QStringLiteral("earlier here")));
    // Only the earlier remote version was replaced; the applied one is not sent back.
    EXPECT_EQ(savedNames(*database).mid(savesBefore), QStringList{earlierKey});
    EXPECT_EQ(storedEntry(*database, earlierKey)->payload->textContent, QStringLiteral("earlier here"));
    // The journal takes the remote entry whole, with its time and revision. A new stamp here would
    // make the applied edit look like a local one and send it back at the next pass.
    EXPECT_EQ(machine.journal().entries.value(laterKey), remoteLater);
}

TEST_F(CloudSyncPassTest, ALocalDeletionIsUploadedAsARecordWithoutPayload) {
    ItemPtr item = machine.addItem(QStringLiteral("short-lived"));
    machine.sync();
    machine.context().remove(item);
    ASSERT_FALSE(machine.context().save().has_value());
    machine.sync();
    ASSERT_TRUE(machine.succeeded());
    // The record stays under its key after the deletion. A missing record would be taken for an
    // item not yet uploaded, so the deletion has to be an entry of its own that other computers
    // can fetch and compare by time.
    const auto marker = storedEntry(*database, CloudSyncRecordKey::itemKey(item->id()));
    ASSERT_TRUE(marker.has_value());
    EXPECT_FALSE(marker->payload.has_value());
}

// Both journals are refused before anything is uploaded, which is why the item added here never
// reaches the database. The file is compared byte for byte, since a rewrite with default values
// would lose what the other version or account had recorded.
TEST_F(CloudSyncPassTest, AJournalOfAnotherVersionOrAccountStopsThePassAndStaysAsItWas) {
    machine.addItem(QStringLiteral("kept"));
    struct Case {
        const char *name;
        QByteArray journal;
        QString status;
    };
    const Case cases[] = {
        {"version 2", R"({"version":2,"entries":{}})",
         QStringLiteral("The local sync journal uses an unsupported version.")},
        {"another account", R"({"version":1,"accountID":"someone-else","entries":{}})",
         QStringLiteral("The sync account has changed. Sync is paused to keep accounts separate.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No pass has written a journal in this folder yet, so the directory has to be made first;
        // opening a file for writing does not create it.
        QDir().mkpath(QFileInfo(machine.journalPath()).absolutePath());
        QFile file(machine.journalPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.journal);
        // Closing flushes the bytes to disk before the pass opens the file itself.
        file.close();
        EXPECT_EQ(machine.sync(), c.status);
        QFile after(machine.journalPath());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), c.journal);
        EXPECT_EQ(database->storedRecordCount(), 0);
    }
}

// A refused save makes the pass fetch, merge and save again, up to two times. With 2 conflicts,
// saves one and two are refused and the third succeeds. With 3, the third is refused as well, no
// retry is left, and the pass ends with the conflict's own description.
TEST_F(CloudSyncPassTest, ConflictsAreResolvedByFetchingAgainTwiceAtMost) {
    ItemPtr item = machine.addItem(QStringLiteral("contested"));
    const QString key = CloudSyncRecordKey::itemKey(item->id());
    for (const int conflicts : {2, 3}) {
        SCOPED_TRACE(conflicts);
        // A new text in each round gives the pass something to upload; without a change it would
        // make no save request to refuse.
        item->setTextContent(QStringLiteral("contested %1").arg(conflicts));
        ASSERT_FALSE(machine.context().save().has_value());
        database->failSaveOf(key, Error(Error::serverRecordChanged));
        // The second round starts with the requests of the first already counted, so conflicts are
        // measured from here.
        const qsizetype before = database->saveRequests().size();
        // Calls the service directly instead of sync(), because the wait below has to act on the
        // database while the pass runs.
        machine.service.syncNow(&machine.context());
        // Each conflict is lifted once the pass has met it the given number of times.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The wait calls this function over and over between turns of the event loop. The
                // refusal stays in force until it is set to nothing here, so it lasts for as many
                // saves as the round asks and does not carry over.
                if (database->saveRequests().size() - before >= conflicts)
                    database->failSaveOf(key, std::nullopt);
                return !machine.service.isPassRunning();
            },
            20000));
        if (conflicts == 2) {
            EXPECT_TRUE(machine.succeeded());
            EXPECT_EQ(storedEntry(*database, key)->payload->textContent, QStringLiteral("contested 2"));
        } else {
            EXPECT_EQ(machine.service.state().statusText(), Error(Error::serverRecordChanged).description());
        }
    }
}

TEST_F(CloudSyncPassTest, ADroppedConnectionFailsThePassAndTheNextPassCatchesUp) {
    machine.addItem(QStringLiteral("waiting"));
    // Fails the request as a whole, unlike failSaveOf, which refuses one key. The failure stays
    // until it is cleared below.
    database->failSaveRequest(Error(Error::networkFailure));
    EXPECT_EQ(machine.sync(),
              QStringLiteral("No internet connection. Your changes are kept on this computer. "
                             "Reconnect and try Sync Now."));
    database->failSaveRequest(std::nullopt);
    machine.sync();
    EXPECT_TRUE(machine.succeeded());
    EXPECT_EQ(database->storedRecordCount(), 1);
}

TEST_F(CloudSyncPassTest, SwitchingSyncOffDuringTheUploadEndsThePassAtTheNextCheck) {
    // Enough items for several upload requests.
    constexpr int requests = 4;
    // Three full batches and one entry more: with n entries to a batch, 3n + 1 items need four
    // requests. Their texts are short, so the entry count is what closes a batch.
    for (int i = 0; i < CloudSyncPass::uploadBatchEntries * (requests - 1) + 1; ++i)
        machine.addItem(QStringLiteral("item %1").arg(i));
    machine.service.syncNow(&machine.context());
    // Waits for the first request so that sync is switched off with the upload under way and more
    // batches still to go. Fewer than four requests at the end then shows that the rest were not
    // sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !database->saveRequests().isEmpty(); }, 20000));
    machine.allowed = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !machine.service.isPassRunning(); }, 20000));
    EXPECT_EQ(machine.service.state().statusText(), QStringLiteral("Off"));
    EXPECT_LT(database->saveRequests().size(), requests);
}

// The text is the one that a notAuthenticated error gives in the failure message test, so a
// missing account reads the same whether it is found from the account status or from a refused
// request.
TEST_F(CloudSyncPassTest, NoAccountShowsTheSetUpAdvice) {
    database->setAccountStatus(platform::CloudAccountStatus::noAccount);
    EXPECT_EQ(machine.sync(), QStringLiteral("Set up a sync account and check your connection to use sync."));
}

// Runs the pass's off-thread jobs on the thread pool, but lets the store be edited first, on the
// main thread, when the first job of one kind comes: the edit lands while that work is away.
struct EditWhileAway {
    using Work = CloudSyncPass::OffThreadWork;
    // The kind of job whose first arrival triggers the edit. Like edit, it has to be set before
    // the pass gets to that work.
    Work during = Work::merge;
    std::function<void()> edit;
    // Counts the jobs of each kind, including those that pass straight through. Since an extra job
    // of a kind means the work was done again, tests read from this whether a result was dropped.
    std::map<Work, int> jobs;

    // The returned function keeps a pointer to this object, so the object has to outlive the
    // Machine that uses it. The tests declare it before the machine for that reason.
    CloudSyncPass::OffThreadRunner runner() {
        return [this](Work kind, std::function<void()> job) {
            ++jobs[kind];
            if (kind != during || !edit)
                return QThreadPool::globalInstance()->start(std::move(job));
            // The queued call waits for the main thread's event loop, so the edit is made after
            // the pass has handed over the job and given up the thread. The job starts after the
            // edit, which puts its result surely later than the change.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [edit = std::exchange(edit, {}), job = std::move(job)] {
                    edit();
                    QThreadPool::globalInstance()->start(job);
                },
                Qt::QueuedConnection);
        };
    }
};

// A merge is computed from the journal as it was when the job left. An edit made meanwhile makes
// that result out of date, so it has to be dropped and computed again from the edited store.
TEST(CloudSyncPassAwayTest, AnEditMadeWhileTheMergeRunsElsewhereIsNeitherLostNorOverwritten) {
    struct Case {
        const char *name;
        // The edit, made after the fetch while the merge is computed elsewhere.
        std::function<void(Machine &, Item &contested, Item &other)> edit;
        // Whether the edit touches the item another computer changed too (it is the later version),
        // and the note and pin that item then has.
        bool contestedLocally;
        // Compared on the contested item in both the store and the database when contestedLocally
        // is set; the third row leaves note and pin unused.
        std::optional<QString> note;
        bool pinned;
    };
    const Case cases[] = {
        {"a saved note on the item changed elsewhere",
         [](Machine &m, Item &contested, Item &) {
             contested.setNote(QStringLiteral("mine"));
             ASSERT_FALSE(m.context().save().has_value());
         },
         true, QStringLiteral("mine"), false},
        {"an unsaved pin on the item changed elsewhere",
         [](Machine &, Item &contested, Item &) { contested.setPinned(true); }, true, std::nullopt, true},
        {"a saved text on another item",
         [](Machine &m, Item &, Item &other) {
             other.setTextContent(QStringLiteral("other, edited"));
             ASSERT_FALSE(m.context().save().has_value());
         },
         false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto database = std::make_shared<FakeCloudDatabase>();
        // No edit is set yet, so the first sync below runs its jobs without interruption and just
        // sets up a common state.
        EditWhileAway away;
        Machine machine(database, away.runner());
        const ItemPtr contested = machine.addItem(QStringLiteral("contested"));
        const ItemPtr other = machine.addItem(QStringLiteral("other"));
        ASSERT_TRUE(machine.sync().startsWith(QStringLiteral("Last synced ")));
        const QString contestedKey = CloudSyncRecordKey::itemKey(contested->id());
        const QString otherKey = CloudSyncRecordKey::itemKey(other->id());

        // Another computer's version of one item, a minute later than this one's.
        CloudSyncEntry elsewhere = *storedEntry(*database, contestedKey);
        elsewhere.payload->textContent = QStringLiteral("edited elsewhere");
        elsewhere.modifiedAt = elsewhere.modifiedAt.addingSeconds(60);
        elsewhere.revision = QUuid::createUuid();
        putEntry(*database, elsewhere);

        // The local edit comes an hour later.
        away.jobs.clear();
        away.edit = [&] {
            // The clock moves on by 3600 s while the other computer's version is 60 s ahead, so a
            // local edit of the contested item is the later version. In the third row that item is
            // not edited, and the remote version, 60 s ahead, wins.
            machine.now = machine.now.addSecs(3600);
            c.edit(machine, *contested, *other);
        };
        machine.sync();
        ASSERT_TRUE(machine.succeeded());
        // The runner empties edit as it queues it, so an empty function shows that the edit was
        // used. Without this check the test could pass with no edit made at all.
        EXPECT_FALSE(away.edit);
        EXPECT_EQ(away.jobs[EditWhileAway::Work::merge], 2); // the first merge was dropped

        const std::optional<CloudSyncEntry> contestedRemote = storedEntry(*database, contestedKey);
        ASSERT_TRUE(contestedRemote.has_value());
        // Versions win whole, not field by field. The other computer changed just the text and
        // this one just the note or the pin, yet the text goes back to "contested", since the
        // later version brings all its fields.
        if (c.contestedLocally) {
            // The local version is the later one: kept here and sent, the other computer's replaced.
            EXPECT_EQ(contested->textContent(), QStringLiteral("contested"));
            EXPECT_EQ(contestedRemote->payload->textContent, QStringLiteral("contested"));
            EXPECT_EQ(contested->note(), c.note);
            EXPECT_EQ(contested->isPinned(), c.pinned);
            EXPECT_EQ(contestedRemote->payload->note, c.note);
            EXPECT_EQ(contestedRemote->payload->isPinned, c.pinned);
        } else {
            EXPECT_EQ(contested->textContent(), QStringLiteral("edited elsewhere"));
            EXPECT_EQ(*contestedRemote, elsewhere);
            EXPECT_EQ(storedEntry(*database, otherKey)->payload->textContent,
                      QStringLiteral("other, edited"));
        }
        // Holds for the row with the unsaved pin too: the pass itself saved that edit.
        EXPECT_FALSE(machine.context().hasChanges());
        const CloudSyncJournal journal = machine.journal();
        // Journal and database agree on both keys after the pass, whichever side won, so a
        // following pass would find nothing to send.
        EXPECT_EQ(journal.entries.value(contestedKey), *contestedRemote);
        EXPECT_EQ(journal.entries.value(otherKey), *storedEntry(*database, otherKey));
    }
}

TEST(CloudSyncPassAwayTest, AnEditMadeWhileTheFinalComparisonRunsElsewhereAsksForAnotherPass) {
    auto database = std::make_shared<FakeCloudDatabase>();
    EditWhileAway away;
    away.during = EditWhileAway::Work::finalComparison;
    Machine machine(database, away.runner());
    const ItemPtr item = machine.addItem(QStringLiteral("before"));
    away.edit = [&] {
        item->setTextContent(QStringLiteral("after"));
        ASSERT_FALSE(machine.context().save().has_value());
    };
    machine.sync();
    ASSERT_TRUE(machine.succeeded());
    // The first comparison meets the edit, so a further pass follows and compares again, this time
    // without a difference. The single sync() above waits for both, as the service does not report
    // itself idle in between.
    EXPECT_EQ(away.jobs[EditWhileAway::Work::finalComparison], 2);
    EXPECT_EQ(storedEntry(*database, CloudSyncRecordKey::itemKey(item->id()))->payload->textContent,
              QStringLiteral("after"));
}

TEST(CloudSyncPassAwayTest, AnEditMadeWhileTheFirstSnapshotsTextsAreJudgedElsewhereIsUploaded) {
    auto database = std::make_shared<FakeCloudDatabase>();
    EditWhileAway away;
    away.during = EditWhileAway::Work::judgeTexts;
    Machine machine(database, away.runner());
    const ItemPtr item = machine.addItem(QStringLiteral("before"));
    away.edit = [&] {
        item->setTextContent(QStringLiteral("after"));
        ASSERT_FALSE(machine.context().save().has_value());
    };
    machine.sync();
    ASSERT_TRUE(machine.succeeded());
    // At least one job shows that this kind of work was reached and so the edit was made. The
    // number beyond that depends on how the texts are divided, which is not what is tested.
    EXPECT_GE(away.jobs[EditWhileAway::Work::judgeTexts], 1);
    EXPECT_EQ(storedEntry(*database, CloudSyncRecordKey::itemKey(item->id()))->payload->textContent,
              QStringLiteral("after"));
}

TEST(CloudSyncPassAwayTest, AnEditMadeWhileTheFirstSnapshotIsReadElsewhereIsUploaded) {
    auto database = std::make_shared<FakeCloudDatabase>();
    EditWhileAway away;
    away.during = EditWhileAway::Work::readSnapshot;
    // A store in a file is what lets the snapshot be read in a job of its own. With the default
    // memory store the edit would wait for a readSnapshot job that does not come.
    Machine machine(database, away.runner(), TestStore::Kind::File);
    const ItemPtr item = machine.addItem(QStringLiteral("before"));
    const ItemPtr other = machine.addItem(QStringLiteral("other"));
    away.edit = [&] {
        item->setTextContent(QStringLiteral("after"));
        ASSERT_FALSE(machine.context().save().has_value());
    };
    machine.sync();
    ASSERT_TRUE(machine.succeeded());
    EXPECT_EQ(away.jobs[EditWhileAway::Work::readSnapshot], 1);
    EXPECT_EQ(away.jobs[EditWhileAway::Work::judgeTexts], 0); // read elsewhere, not in slices here
    EXPECT_EQ(storedEntry(*database, CloudSyncRecordKey::itemKey(item->id()))->payload->textContent,
              QStringLiteral("after"));
    EXPECT_EQ(storedEntry(*database, CloudSyncRecordKey::itemKey(other->id()))->payload->textContent,
              QStringLiteral("other"));
}

// The coroutine of a pass belongs to the pass object. When the object is destroyed while a job is
// still out, the job has to finish without touching it, and the service is not told of an end.
TEST(CloudSyncPassGoneTest, APassWhoseObjectGoesWhileWorkIsAwayEndsWithoutReporting) {
    using Work = CloudSyncPass::OffThreadWork;
    for (const Work during : {Work::journalRead, Work::judgeTexts, Work::fold, Work::journalWrite,
                              Work::merge, Work::finalComparison}) {
        // The enumeration has no printed form, so a failure names the kind of work by its number.
        SCOPED_TRACE(int(during));
        auto database = std::make_shared<FakeCloudDatabase>();
        std::function<void()> held;
        // Keeps the first job of the chosen kind and lets the others run, so the pass is stopped
        // at exactly that step. The runner refers to held, which is therefore declared before the
        // machine.
        Machine machine(database, [&held, during](Work kind, std::function<void()> job) {
            if (kind == during && !held)
                held = std::move(job);
            else
                QThreadPool::globalInstance()->start(std::move(job));
        });
        machine.addItem(QStringLiteral("one"));
        // The service reaches the pass without keeping it, so that the test can let it go.
        const std::weak_ptr<CloudSyncPass> weak = machine.pass;
        machine.service.setPass([weak](ModelContext *context, CloudSyncService::PassControl control,
                                       std::function<void(CloudSyncService::PassResult)> done) {
            // The locked pointer lasts just for this call. Once run() has returned at its first
            // wait, the machine's member is the remaining owner.
            if (const auto pass = weak.lock())
                pass->run(context, std::move(control), std::move(done));
        });
        machine.service.syncNow(&machine.context());
        ASSERT_TRUE(QTest::qWaitFor([&held] { return bool(held); }, 20000));

        machine.pass.reset();
        // Runs the job on this thread, after its pass was destroyed by the reset above.
        held();
        // The work's report resumes nothing: the pass is gone, and so is its coroutine.
        bool delivered = false;
        // Queued behind whatever the job posted to this thread. Once this has been delivered, a
        // report from the job has had its turn as well, so no fixed delay is needed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&delivered] { return delivered; }));
        // The service learns of an end through the done callback alone. As the pass never called
        // it, the service still counts a pass as running.
        EXPECT_TRUE(machine.service.isPassRunning());
    }
}

// Sync switched off and on again while a pass waits: the stopped pass ends before another starts,
// and writes nothing after the stop (a late journal write would put back entries the next pass
// has replaced since, and the next fold would stamp them as newer edits).
TEST(CloudSyncPassStopTest, AStoppedPassEndsBeforeTheNextStartsAndWritesNothingMore) {
    using Work = CloudSyncPass::OffThreadWork;
    struct Case {
        const char *name;
        std::optional<Work> heldWork; // absent: the transport's fetch is held
    };
    const Case cases[] = {{"waiting for the fetch", std::nullopt},
                          {"reading the journal", Work::journalRead},
                          {"folding the store into the journal", Work::fold}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto database = std::make_shared<FakeCloudDatabase>();
        std::optional<Work> holdWork;
        std::function<void()> heldWork;
        Machine machine(database, [&holdWork, &heldWork](Work kind, std::function<void()> job) {
            // An empty optional equals no kind, so jobs run freely until a test sets holdWork. It
            // is cleared on the first match, which lets the next pass do the same work without
            // being held.
            if (holdWork == kind) {
                holdWork.reset();
                heldWork = std::move(job);
                return;
            }
            QThreadPool::globalInstance()->start(std::move(job));
        });
        const ItemPtr edited = machine.addItem(QStringLiteral("before"));
        const ItemPtr pinned = machine.addItem(QStringLiteral("to pin"));
        ASSERT_TRUE(machine.sync().startsWith(QStringLiteral("Last synced ")));

        // What the journal, the records and the store hold: when the stop comes, and as the stopped
        // pass ends.
        struct Written {
            QByteArray journal;
            // Compared besides the bytes, because rewriting the file with equal contents would
            // leave the bytes the same.
            int journalWrites;
            qsizetype saveRequests;
            bool unsavedEdits;
        };
        const auto written = [&] {
            return Written{machine.journalBytes(), machine.pass->journalReplacementCount(),
                           database->saveRequests().size(), machine.context().hasChanges()};
        };
        QStringList passes;
        std::optional<Written> atFirstEnd;
        // Wraps the real pass to note when each one starts and ends. The name run holds the
        // original function, since setPass replaces the one the Machine set.
        machine.service.setPass([&, run = CloudSyncPass::asServicePass(machine.pass)](
                                    ModelContext *context, CloudSyncService::PassControl control,
                                    std::function<void(CloudSyncService::PassResult)> done) {
            passes.append(QStringLiteral("start"));
            run(context, control, [&, done](CloudSyncService::PassResult result) {
                passes.append(QStringLiteral("end"));
                // Taken at the first end alone, and before done(result): that call lets the
                // service start the waiting pass, whose own writes would otherwise be counted
                // against the stopped one.
                if (!atFirstEnd)
                    atFirstEnd = written();
                done(result);
            });
        });

        // One edit is saved and the other is left pending, so the test covers both what the
        // stopped pass could upload and what it could save in the store.
        edited->setTextContent(QStringLiteral("after"));
        ASSERT_FALSE(machine.context().save().has_value());
        pinned->setPinned(true); // unsaved: a pass saves it before its snapshot
        // Set after the first sync, so that the hold catches the second pass and not the one that
        // set up the common state.
        if (c.heldWork)
            holdWork = c.heldWork;
        else
            machine.held->holding = true;
        machine.service.syncNow(&machine.context());
        ASSERT_TRUE(QTest::qWaitFor([&] { return heldWork || machine.held->held; }, 20000));
        const Written atStop = written();

        machine.service.stop();
        machine.service.syncNow(&machine.context());
        // Gives a second pass ten turns of the event loop in which to appear. The first is still
        // held, so the list has to remain at a single "start".
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(passes.join(u' ').toStdString(), "start") << "a second pass beside the stopped one";
        // The service shows syncing while the stopped pass is still ending, since a new sync has
        // already been asked for.
        EXPECT_EQ(machine.service.state().kind(), Kind::syncing);

        // Takes the held function out of whichever place has it and calls it, leaving that place
        // empty.
        std::exchange(heldWork ? heldWork : machine.held->held, {})();
        // Four entries are start and end of two passes. Waiting for isPassRunning() alone could
        // end too soon, between the end of the first pass and the start of the second.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return passes.size() >= 4 && !machine.service.isPassRunning(); }, 20000));
        EXPECT_EQ(passes.join(u' ').toStdString(), "start end start end");
        ASSERT_TRUE(atFirstEnd.has_value());
        // Compared with the state at the stop, not with fixed values, because the three rows stop
        // the pass at different points and it may already have saved or written something by then.
        EXPECT_TRUE(atFirstEnd->journal == atStop.journal) << "the journal written after the stop";
        EXPECT_EQ(atFirstEnd->journalWrites, atStop.journalWrites);
        EXPECT_EQ(atFirstEnd->saveRequests, atStop.saveRequests);
        EXPECT_EQ(atFirstEnd->unsavedEdits, atStop.unsavedEdits);

        // The pass that followed took every edit.
        EXPECT_TRUE(machine.succeeded());
        // The stopped pass left both edits unsent, so finding them in the database shows that the
        // next pass took them up, including the pin that had not been saved.
        const auto editedEntry = storedEntry(*database, CloudSyncRecordKey::itemKey(edited->id()));
        const auto pinnedEntry = storedEntry(*database, CloudSyncRecordKey::itemKey(pinned->id()));
        ASSERT_TRUE(editedEntry && pinnedEntry);
        EXPECT_EQ(editedEntry->payload->textContent, QStringLiteral("after"));
        EXPECT_EQ(pinnedEntry->payload->isPinned, std::optional<bool>(true));
    }
}

// A new place for the records while a pass waits: that pass ends against the place it started with,
// and the next, which follows it, goes to the new place.
TEST(CloudSyncPassPlaceTest, ThePassUnderWayEndsAndTheNextGoesToTheNewPlace) {
    auto first = std::make_shared<FakeCloudDatabase>();
    auto second = std::make_shared<FakeCloudDatabase>();
    Machine machine(first);
    UserDefaults settings(machine.folder.filePath(QStringLiteral("settings.json")));
    bool made = false;
    // The service alone keeps the passes it is given, as the application's does.
    machine.service.followSettings(settings, [&]() -> CloudSyncService::Pass {
        // The first call moves the machine's own reference into the service, so afterwards nothing
        // in the test keeps this pass alive. It can finish after the change of settings only if
        // the service holds on to it until then.
        if (!std::exchange(made, true))
            return CloudSyncPass::asServicePass(std::exchange(machine.pass, {}));
        // The new pass uses the same journal file and clock but another database. It has no
        // HeldTransport, so its fetch is not held.
        return CloudSyncPass::asServicePass(std::make_shared<CloudSyncPass>(
            std::make_shared<CloudRecordTransport>([second] { return second; }), machine.journalPath(),
            [&machine] { return machine.now; }));
    });
    machine.addItem(QStringLiteral("one"));
    machine.held->holding = true;
    machine.service.start(&machine.context());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(machine.held->held); }, 20000));

    // The function above ignores the value itself; the change of the setting is what makes the
    // service ask for a new pass. The first pass is still waiting for its fetch at this moment.
    settings.set(SettingsKeys::syncFolder, machine.folder.filePath(QStringLiteral("elsewhere")));
    std::exchange(machine.held->held, {})();
    // A record in the second database shows that the next pass ran there. The first database has
    // to hold one too, which shows that the pass under way was carried through and not sent to the
    // new place.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second->storedRecordCount() == 1 && !machine.service.isPassRunning(); }, 20000));
    EXPECT_EQ(first->storedRecordCount(), 1);
    EXPECT_TRUE(machine.succeeded());
}

TEST(CloudSyncFailureMessageTest, DatabaseErrorsReadAsAdviceElseTheirOwnDescription) {
    const QString offline = QStringLiteral(
        "No internet connection. Your changes are kept on this computer. Reconnect and try Sync Now.");
    const QString busy = QStringLiteral("The sync server is temporarily unavailable. Your changes are kept "
                                        "on this computer. Try again later.");
    struct Case {
        CloudSyncFailure failure;
        QString text;
    };
    // Several error codes share one advice text: two mean no connection and three a busy server.
    // Errors without advice of their own fall back to their description, so a message given with
    // permissionFailure is shown as it stands. The last two rows are sync and decoding errors,
    // which the same failure type can hold.
    const Case cases[] = {
        {Error(Error::networkUnavailable), offline},
        {Error(Error::networkFailure), offline},
        {Error(Error::serviceUnavailable), busy},
        {Error(Error::requestRateLimited), busy},
        {Error(Error::zoneBusy), busy},
        {Error(Error::notAuthenticated),
         QStringLiteral("Set up a sync account and check your connection to use sync.")},
        {Error(Error::quotaExceeded),
         QStringLiteral("Your sync storage is full. Free up space and try Sync Now.")},
        {Error(Error::serverRecordChanged), Error(Error::serverRecordChanged).description()},
        {Error(Error::permissionFailure, QStringLiteral("The sync folder is not yours.")),
         QStringLiteral("The sync folder is not yours.")},
        {CloudSyncError::recordTooLarge, cloudSyncErrorDescription(CloudSyncError::recordTooLarge)},
        {CloudSyncDecodingError(QStringLiteral("x")),
         CloudSyncDecodingError(QStringLiteral("x")).description()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(syncFailureMessage(c.failure), c.text);
}

} // namespace
