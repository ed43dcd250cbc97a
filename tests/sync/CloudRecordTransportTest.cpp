/*
 * Runs the record transport against a fake cloud database and checks both the answers it gives and
 * the requests the fake received. The tests seed the fake with records, wait for the transport's
 * callbacks and compare the outcome with entries rebuilt from small numbers. The state that ties
 * the calls together is the transport's set of known records: a fetch fills it, a successful save
 * updates it, and a later save takes its change tag from it. The order of fetch, outside change
 * and save therefore decides whether a save is accepted or refused as a conflict.
 */
#include "sync/CloudRecordTransport.h"
#include "sync/CloudSyncError.h"
#include "sync/CloudSyncRecordKey.h"

#include "support/AwaitCallback.h"
#include "support/FakeCloudDatabase.h"

#include <gtest/gtest.h>

using platform::CloudAccountStatus;
using platform::CloudDatabaseError;
using platform::CloudRecord;

namespace {

using FetchResult = CloudSyncTransport::Result<QList<CloudSyncEntry>>;
using AccountResult = CloudSyncTransport::Result<QString>;
using SaveResult = std::optional<CloudSyncFailure>;

// One fixed revision for the numbered entries, so that two calls of itemEntry with the same
// arguments compare equal. A random revision would break the expected lists below.
const QUuid transportRevisionId = QUuid::fromString(u"0e1d2c3b-4a59-4867-9564-738291a0b1c2");

// Puts n, padded with zeros to twelve decimal digits, into the last group of the UUID: 42 ends in
// 000000000042. The padding makes text order follow number order. A negative n would put a minus
// sign there, and the parse would give a null id.
QUuid numberedId(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

CloudSyncEntry itemEntry(int n, const QString &text = QStringLiteral("hello")) {
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::item;
    p.id = numberedId(n);
    p.contentType = QStringLiteral("text");
    p.textContent = text;
    // Both times move with n, the modification time 1.5 seconds after the payload's own: n = 2
    // gives 760000002 and 760000003.5.
    p.timestamp = CloudSyncDate(760000000.0 + n);
    p.isPinned = false;
    p.categoryIDs = QList<QUuid>{};
    // The key is derived from the payload, so key and id agree unless a test breaks that on
    // purpose.
    return CloudSyncEntry{p.recordKey(), p, CloudSyncDate(760000001.5 + n), transportRevisionId};
}

// Builds a record in the form the transport reads: named by the entry's key, with the entry's JSON
// bytes in the payload field. No change tag is set; tests that need one take it from what
// putRecord returns or from storedRecord.
CloudRecord recordOf(const CloudSyncEntry &entry) {
    CloudRecord record;
    record.recordType = CloudRecordTransport::recordType();
    record.recordName = entry.key;
    record.fields.insert(CloudRecordTransport::payloadField(), entry.toJson());
    return record;
}

// The database must be declared before the transport, because members are initialised in that
// order and the transport's initialiser copies the pointer.
struct Fixture {
    std::shared_ptr<FakeCloudDatabase> database = std::make_shared<FakeCloudDatabase>();
    // The lambda holds its own shared pointer, so the transport and the test look at the same fake
    // and nothing refers back to the fixture.
    CloudRecordTransport transport{[db = database] { return db; }};

    // An absent answer is recorded as a test failure and then replaced by a failed result, so the
    // caller can go on to its ok() check instead of reading an empty optional.
    FetchResult fetch() {
        auto result = awaitCallback<FetchResult>([&](auto done) { transport.fetchAll(done); });
        EXPECT_TRUE(result.has_value()) << "fetchAll never answered";
        return result.value_or(FetchResult(CloudSyncFailure()));
    }
    // Two optionals are nested here: the outer one says whether the callback came, the inner one
    // holds the failure and is empty on success. A missing callback is turned into a failure so
    // that it cannot pass for a successful save.
    SaveResult save(const CloudSyncEntry &entry) {
        auto result = awaitCallback<SaveResult>([&](auto done) { transport.save(entry, done); });
        EXPECT_TRUE(result.has_value()) << "save never answered";
        return result.value_or(CloudSyncFailure());
    }
    AccountResult account() {
        auto result = awaitCallback<AccountResult>([&](auto done) { transport.accountIdentifier(done); });
        EXPECT_TRUE(result.has_value()) << "accountIdentifier never answered";
        return result.value_or(AccountResult(CloudSyncFailure()));
    }
};

// Tests for a sync error before reading it, so a failure that carries none, such as a plain
// database error, gives false.
bool isSyncError(const CloudSyncFailure &failure, CloudSyncError error) {
    return failure.syncError() && *failure.syncError() == error;
}

TEST(CloudRecordTransportTest, AccountIdentifierIsTheUserRecordNameOnlyWhileTheAccountIsAvailable) {
    Fixture f;
    f.database->setUserRecordName(QStringLiteral("_user-1"));
    AccountResult available = f.account();
    ASSERT_TRUE(available.ok());
    EXPECT_EQ(*available, QStringLiteral("_user-1"));

    // A new fixture per status keeps the count of user record requests at zero before the call, so
    // the count checked below belongs to this status alone.
    for (CloudAccountStatus status :
         {CloudAccountStatus::noAccount, CloudAccountStatus::restricted,
          CloudAccountStatus::couldNotDetermine, CloudAccountStatus::temporarilyUnavailable}) {
        Fixture g;
        g.database->setAccountStatus(status);
        AccountResult result = g.account();
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(isSyncError(result.error(), CloudSyncError::accountUnavailable)) << int(status);
        EXPECT_EQ(g.database->userRecordNameCalls(), 0) << "the user record is not asked for";
    }
}

// The account lookup has two steps, status and then user record name, and each is made to fail in
// turn. The database error must come out with its own code and not be turned into
// accountUnavailable, which would hide a network fault behind an account message.
TEST(CloudRecordTransportTest, AccountRequestFailuresPassThroughUnchanged) {
    const CloudDatabaseError offline(CloudDatabaseError::networkUnavailable);
    Fixture statusFails;
    statusFails.database->failAccountStatus(offline);
    AccountResult a = statusFails.account();
    ASSERT_FALSE(a.ok());
    ASSERT_TRUE(a.error().databaseError());
    EXPECT_EQ(*a.error().databaseError(), offline);

    Fixture nameFails;
    nameFails.database->failUserRecordName(CloudDatabaseError(CloudDatabaseError::notAuthenticated));
    AccountResult b = nameFails.account();
    ASSERT_FALSE(b.ok());
    ASSERT_TRUE(b.error().databaseError());
    EXPECT_EQ(b.error().databaseError()->code, CloudDatabaseError::notAuthenticated);
}

// With pages of 200, the 450 records take three queries: 200, 200 and 50.
TEST(CloudRecordTransportTest, FetchReadsEveryPageOfTwoHundredInOrder) {
    Fixture empty;
    FetchResult none = empty.fetch();
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_TRUE(empty.transport.records().isEmpty());

    Fixture f;
    for (int n = 0; n < 450; ++n)
        f.database->putRecord(recordOf(itemEntry(n)));
    // A record of another type in the same zone is not the transport's.
    CloudRecord other = recordOf(itemEntry(999));
    // Number 999 lies outside 0 to 449, so if this record got through, the result would hold 451
    // entries.
    other.recordType = QStringLiteral("SomethingElse");
    f.database->putRecord(other);

    FetchResult result = f.fetch();
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    ASSERT_EQ(result->size(), 450);
    // Comparing by position also checks the joins between pages, for example entry 199 at the end
    // of the first and entry 200 at the start of the second.
    for (int n = 0; n < 450; ++n)
        EXPECT_EQ(result->at(n), itemEntry(n)) << n;
    EXPECT_EQ(f.transport.records().size(), 450);
    ASSERT_EQ(f.database->queries().size(), 3);
    // The first query starts without a cursor; the two after it must carry one, or they would
    // begin again at the first page.
    EXPECT_FALSE(f.database->queries().at(0).cursor.has_value());
    for (const platform::CloudQuery &query : f.database->queries()) {
        EXPECT_EQ(query.resultsLimit, 200);
        EXPECT_EQ(query.recordType, QStringLiteral("KestrovaSyncRecord"));
        EXPECT_EQ(query.zoneName, CloudRecord::defaultZoneName());
    }
    EXPECT_TRUE(f.database->queries().at(1).cursor.has_value());
    EXPECT_TRUE(f.database->queries().at(2).cursor.has_value());
}

// The spoilt record sits between two good ones, 1 and 4. The fetch has to succeed with both of
// them and report the key of the one between.
TEST(CloudRecordTransportTest, FetchLeavesOutRecordsThatAreNotValidEntriesAndNamesThem) {
    const CloudSyncEntry good = itemEntry(1);
    const CloudSyncEntry second = itemEntry(2);
    struct Case {
        const char *name;
        std::function<void(CloudRecord &)> spoil;
    };
    const Case cases[] = {
        {"payload missing", [](CloudRecord &r) { r.fields.clear(); }},
        {"payload is text",
         [](CloudRecord &r) {
             // The same JSON, but stored as a string instead of a byte array: the field's type is
             // enough to leave the record out.
             r.fields.insert(CloudRecordTransport::payloadField(), QString::fromUtf8(itemEntry(2).toJson()));
         }},
        {"entry of another key", [](CloudRecord &r) { r.fields = recordOf(itemEntry(3)).fields; }},
        {"entry fails the validity check",
         [](CloudRecord &r) {
             // The key and the JSON structure stay right and just the content type is unknown, so
             // parsing alone would not catch this one.
             CloudSyncEntry e = itemEntry(2);
             e.payload->contentType = QStringLiteral("no-such-type");
             r.fields.insert(CloudRecordTransport::payloadField(), e.toJson());
         }},
        {"entry holds a card number",
         [](CloudRecord &r) {
             // Well formed in every other respect, so it is the text itself that has to get the
             // entry left out.
             r.fields.insert(CloudRecordTransport::payloadField(),
                             itemEntry(2, QStringLiteral("4111 1111 1111 1111")).toJson());
         }},
        {"bytes are not JSON",
         [](CloudRecord &r) {
             r.fields.insert(CloudRecordTransport::payloadField(), QByteArray("{not json"));
         }},
        {"bytes longer than any entry",
         [](CloudRecord &r) {
             r.fields.insert(CloudRecordTransport::payloadField(),
                             QByteArray(CloudSyncEntry::maximumEncodedSize + 1, ' '));
         }},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.database->putRecord(recordOf(good));
        // The record keeps the name of the second entry, since the spoiling functions change just
        // its fields. That name is what skippedRecords must report, even when the payload belongs
        // to another key.
        CloudRecord spoilt = recordOf(second);
        c.spoil(spoilt);
        f.database->putRecord(spoilt);
        f.database->putRecord(recordOf(itemEntry(4)));
        FetchResult result = f.fetch();
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.value(), (QList<CloudSyncEntry>{good, itemEntry(4)})) << c.name;
        EXPECT_EQ(f.transport.skippedRecords(), QStringList{second.key}) << c.name;
        // A record left out is not known: a save of its key could not replace it unseen.
        EXPECT_TRUE(f.transport.records().contains(good.key)) << c.name;
        EXPECT_FALSE(f.transport.records().contains(second.key)) << c.name;
        EXPECT_TRUE(f.transport.records().contains(itemEntry(4).key)) << c.name;
    }
}

// Four fetches on one transport, with the fake changed between them. Each result must be the
// complete list in the same order, not just the changes, and the list of skipped records must
// describe the latest fetch.
TEST(CloudRecordTransportTest, ALaterFetchReadsWhatChangedSinceTheLastAndStillChecksIt) {
    Fixture f;
    for (int n = 0; n < 3; ++n)
        f.database->putRecord(recordOf(itemEntry(n)));
    ASSERT_TRUE(f.fetch().ok());
    const CloudSyncEntry edited = itemEntry(1, QStringLiteral("edited elsewhere"));
    // Written straight to the fake, as another computer would do it, so the transport can learn of
    // it just by fetching.
    f.database->putRecord(recordOf(edited));
    FetchResult second = f.fetch();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), (QList<CloudSyncEntry>{itemEntry(0), edited, itemEntry(2)}));
    // The known record must be the one now stored. If the old one were kept, the next save of this
    // key would send an outdated change tag and be refused.
    EXPECT_EQ(f.transport.records().value(edited.key), *f.database->storedRecord(edited.key));
    EXPECT_TRUE(f.transport.skippedRecords().isEmpty());

    // Entry 2 was valid in the earlier fetches. Once its stored version fails the check it must
    // drop out, not live on as the last good version.
    f.database->putRecord(recordOf(itemEntry(2, QStringLiteral("4111 1111 1111 1111"))));
    FetchResult third = f.fetch();
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third.value(), (QList<CloudSyncEntry>{itemEntry(0), edited}));
    EXPECT_EQ(f.transport.skippedRecords(), QStringList{itemEntry(2).key});

    // Mended, it is read again.
    f.database->putRecord(recordOf(itemEntry(2)));
    FetchResult fourth = f.fetch();
    ASSERT_TRUE(fourth.ok());
    EXPECT_EQ(fourth.value(), (QList<CloudSyncEntry>{itemEntry(0), edited, itemEntry(2)}));
    EXPECT_TRUE(f.transport.skippedRecords().isEmpty());
}

TEST(CloudRecordTransportTest, AFailedPageOrAnAccountOrNetworkFailureOfARecordEndsTheFetch) {
    Fixture pageFails;
    for (int n = 0; n < 250; ++n)
        pageFails.database->putRecord(recordOf(itemEntry(n)));
    // The first page delivers 200 good records before the second, with the remaining 50, fails.
    // The fetch must still fail as a whole and not pass off those 200 as the full list.
    pageFails.database->failQueryPage(2, CloudDatabaseError(CloudDatabaseError::networkFailure));
    FetchResult a = pageFails.fetch();
    ASSERT_FALSE(a.ok());
    ASSERT_TRUE(a.error().databaseError());
    EXPECT_EQ(a.error().databaseError()->code, CloudDatabaseError::networkFailure);

    // A failure of one record: the account, permissions, the network and the service end the
    // fetch; anything else is that record's alone.
    const struct {
        int code;
        bool endsFetch;
    } recordFailures[] = {
        {CloudDatabaseError::networkUnavailable, true}, {CloudDatabaseError::networkFailure, true},
        {CloudDatabaseError::serviceUnavailable, true}, {CloudDatabaseError::requestRateLimited, true},
        {CloudDatabaseError::zoneBusy, true},           {CloudDatabaseError::notAuthenticated, true},
        {CloudDatabaseError::permissionFailure, true},  {CloudDatabaseError::quotaExceeded, true},
        {CloudDatabaseError::limitExceeded, false},     {CloudDatabaseError::internalError, false},
        {CloudDatabaseError::unknownItem, false},       {CloudDatabaseError::serverRejectedRequest, false},
    };
    for (const auto &c : recordFailures) {
        Fixture f;
        for (int n = 1; n <= 3; ++n)
            f.database->putRecord(recordOf(itemEntry(n)));
        // Record 2 is the middle one of three, so in the cases that go on, both the entry before
        // it and the one after it must arrive.
        f.database->failRecordInQuery(itemEntry(2).key, CloudDatabaseError(c.code));
        FetchResult b = f.fetch();
        if (c.endsFetch) {
            ASSERT_FALSE(b.ok()) << c.code;
            ASSERT_TRUE(b.error().databaseError()) << c.code;
            EXPECT_EQ(b.error().databaseError()->code, c.code);
        } else {
            ASSERT_TRUE(b.ok()) << c.code;
            EXPECT_EQ(b.value(), (QList<CloudSyncEntry>{itemEntry(1), itemEntry(3)})) << c.code;
            EXPECT_EQ(f.transport.skippedRecords(), QStringList{itemEntry(2).key}) << c.code;
        }
    }
}

// Measures the entry's JSON with an empty text and fills the rest with the letter a, which takes
// one byte and needs no escaping. With a base of 400 bytes, a size of 1000 would add 600 letters.
// The size must not be below the base.
CloudSyncEntry entryOfEncodedSize(qsizetype size) {
    CloudSyncEntry entry = itemEntry(7, QString());
    const qsizetype base = entry.toJson().size();
    entry.payload->textContent = QString(size - base, QLatin1Char('a'));
    return entry;
}

TEST(CloudRecordTransportTest, EntriesUpTo899999BytesAreSentAndLongerOnesNever) {
    Fixture f;
    const CloudSyncEntry largest = entryOfEncodedSize(899'999);
    // Checks the helper first, so that a failure further down speaks of the transport's limit and
    // not of a wrongly sized entry.
    ASSERT_EQ(largest.toJson().size(), 899'999);
    EXPECT_FALSE(f.save(largest).has_value());
    ASSERT_EQ(f.database->saveRequests().size(), 1);

    const CloudSyncEntry tooLarge = entryOfEncodedSize(900'000);
    ASSERT_EQ(tooLarge.toJson().size(), 900'000);
    SaveResult refused = f.save(tooLarge);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(isSyncError(*refused, CloudSyncError::recordTooLarge));
    // The count still stands at the one request from the accepted entry: the refusal comes before
    // the database is asked.
    EXPECT_EQ(f.database->saveRequests().size(), 1) << "nothing is sent";
}

// Follows the change tag through a fetch and two saves of one key, then checks a key the transport
// has never seen.
TEST(CloudRecordTransportTest, SavesSendTheRecordLastReadOrSavedSoOnlyUnchangedRecordsAreReplaced) {
    Fixture f;
    const CloudSyncEntry fetched = itemEntry(1);
    // Keeps the record as stored, with the change tag the fake gave it; the one passed in had
    // none.
    const CloudRecord stored = f.database->putRecord(recordOf(fetched));
    ASSERT_TRUE(f.fetch().ok());

    CloudSyncEntry edited = fetched;
    edited.modifiedAt = CloudSyncDate(770000000.0);
    ASSERT_FALSE(f.save(edited).has_value());
    const CloudRecord firstSent = f.database->saveRequests().at(0).at(0);
    EXPECT_EQ(firstSent.changeTag, stored.changeTag) << "the fetched record carries its version";
    EXPECT_EQ(std::get<QByteArray>(firstSent.fields.value(CloudRecordTransport::payloadField())),
              edited.toJson());

    // The tag that came back from the first save must replace the fetched one. With the old tag,
    // the second save would look overtaken by the transport's own first save.
    const QString tagAfterFirst = f.transport.records().value(fetched.key).changeTag;
    EXPECT_EQ(tagAfterFirst, f.database->storedRecord(fetched.key)->changeTag);
    edited.modifiedAt = CloudSyncDate(770000001.0);
    ASSERT_FALSE(f.save(edited).has_value());
    const CloudRecord secondSent = f.database->saveRequests().at(1).at(0);
    EXPECT_EQ(secondSent.changeTag, tagAfterFirst);
    EXPECT_NE(secondSent.changeTag, stored.changeTag) << "the second save sends what the first got back";
    EXPECT_EQ(f.database->storedRecord(fetched.key)->fields, recordOf(edited).fields);

    const CloudSyncEntry fresh = itemEntry(2);
    ASSERT_FALSE(f.save(fresh).has_value());
    const CloudRecord newSent = f.database->saveRequests().at(2).at(0);
    // An empty tag marks the record as new, since neither a fetch nor a save has made this key
    // known.
    EXPECT_TRUE(newSent.changeTag.isEmpty());
    EXPECT_EQ(newSent.recordName, fresh.key);
    EXPECT_EQ(newSent.recordType, QStringLiteral("KestrovaSyncRecord"));
}

TEST(CloudRecordTransportTest, ASaveOvertakenByAnotherComputerFailsWithCode14) {
    Fixture f;
    const CloudSyncEntry entry = itemEntry(1);
    f.database->putRecord(recordOf(entry));
    ASSERT_TRUE(f.fetch().ok());
    // This moves the stored record on after the fetch, so the tag the transport holds is now out
    // of date and the save below must not overwrite the change.
    f.database->putRecord(recordOf(itemEntry(1, QStringLiteral("changed elsewhere"))));

    SaveResult overtaken = f.save(entry);
    ASSERT_TRUE(overtaken.has_value());
    EXPECT_TRUE(overtaken->isServerRecordChanged());
    EXPECT_EQ(overtaken->databaseError()->code, 14);

    // A record created elsewhere since the fetch: the new record is refused too.
    const CloudSyncEntry second = itemEntry(2);
    // No fetch follows, so the transport does not know this record and sends it without a tag. The
    // fake already holds one of that name and must refuse.
    f.database->putRecord(recordOf(second));
    SaveResult created = f.save(second);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->isServerRecordChanged());
}

TEST(CloudRecordTransportTest, SaveFailuresOfTheRequestOrTheRecordPassThroughAndAMissingResultIsInvalid) {
    const CloudSyncEntry entry = itemEntry(1);
    Fixture request;
    request.database->failSaveRequest(CloudDatabaseError(CloudDatabaseError::quotaExceeded));
    SaveResult a = request.save(entry);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->databaseError()->code, CloudDatabaseError::quotaExceeded);

    Fixture missing;
    // The request succeeds but says nothing about this record. That counts as a failure, because
    // there is no proof of the save and no new change tag, and the record must not become known.
    missing.database->omitSaveResultOf(entry.key);
    SaveResult b = missing.save(entry);
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(isSyncError(*b, CloudSyncError::invalidRecord));
    EXPECT_FALSE(missing.transport.records().contains(entry.key));
}

// The batch mixes a new entry, one too large, one overtaken and another new one. Outcomes are
// matched to the batch by position although the request holds just three records: the overtaken
// entry is second in the request but third in the outcomes.
TEST(CloudRecordTransportTest, ABatchSendsOneRequestAndAnswersEachEntryOnItsOwn) {
    Fixture f;
    const CloudSyncEntry overtaken = itemEntry(2);
    f.database->putRecord(recordOf(overtaken));
    ASSERT_TRUE(f.fetch().ok());
    // Changes the stored record after the fetch, which makes the transport's tag for entry 2 out
    // of date and leaves the other entries unaffected.
    f.database->putRecord(recordOf(itemEntry(2, QStringLiteral("changed elsewhere"))));
    const QList<CloudSyncEntry> batch{itemEntry(1), entryOfEncodedSize(900'000), overtaken, itemEntry(3)};

    using Outcomes = QList<std::optional<CloudSyncFailure>>;
    auto answered = awaitCallback<Outcomes>([&](auto done) { f.transport.saveAll(batch, done); });
    ASSERT_TRUE(answered.has_value());
    const Outcomes &outcomes = *answered;
    ASSERT_EQ(outcomes.size(), batch.size());
    EXPECT_FALSE(outcomes[0].has_value());
    ASSERT_TRUE(outcomes[1].has_value());
    EXPECT_TRUE(isSyncError(*outcomes[1], CloudSyncError::recordTooLarge));
    ASSERT_TRUE(outcomes[2].has_value());
    EXPECT_TRUE(outcomes[2]->isServerRecordChanged());
    EXPECT_FALSE(outcomes[3].has_value()) << "a refused entry does not hold back the ones after it";
    ASSERT_EQ(f.database->saveRequests().size(), 1) << "one request, without the entry too large";
    EXPECT_EQ(f.database->saveRequests().at(0).size(), 3);
    // A success inside a partly refused batch must still update the known record, or the next save
    // of this entry would be refused.
    EXPECT_EQ(f.transport.records().value(batch[3].key).changeTag,
              f.database->storedRecord(batch[3].key)->changeTag);

    // A failure of the request as a whole is every sent entry's outcome.
    Fixture failing;
    failing.database->failSaveRequest(CloudDatabaseError(CloudDatabaseError::quotaExceeded));
    auto failed = awaitCallback<Outcomes>([&](auto done) {
        failing.transport.saveAll({itemEntry(1), itemEntry(2)}, done);
    });
    ASSERT_TRUE(failed.has_value());
    ASSERT_EQ(failed->size(), 2);
    for (const std::optional<CloudSyncFailure> &outcome : *failed) {
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->databaseError()->code, CloudDatabaseError::quotaExceeded);
    }
}

// Callers may rely on their callback not running inside the call itself.
TEST(CloudRecordTransportTest, ResultsArriveAfterTheCallReturns) {
    Fixture f;
    bool answered = false;
    f.transport.fetchAll([&](FetchResult) { answered = true; });
    EXPECT_FALSE(answered);
    // This entry is refused for its size without any request, so the answer is known at once. It
    // must be put off all the same.
    f.transport.save(entryOfEncodedSize(900'000), [&](SaveResult) { answered = true; });
    EXPECT_FALSE(answered);
    // Waiting here runs the event loop, which gives the postponed answers their chance to arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }));
}

} // namespace
