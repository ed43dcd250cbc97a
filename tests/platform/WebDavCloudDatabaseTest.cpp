#include "platform/cloud/WebDavCloudDatabase.h"
#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/SyncPassword.h"
#include "sync/CloudRecordTransport.h"
#include "sync/CloudSyncFailureMessage.h"

#include "support/ApacheDavServer.h"
#include "support/AwaitCallback.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <mutex>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

namespace {

const QString user = QStringLiteral("alice");
const QString password = QStringLiteral("app-password-7");
const QString recordType = QStringLiteral("KestrovaSyncRecord");

CloudRecord newRecord(const QString &name, const QByteArray &payload = "{}") {
    CloudRecord record;
    record.recordType = recordType;
    record.recordName = name;
    record.fields.insert(QStringLiteral("payload"), payload);
    return record;
}

CloudResult<CloudAccountStatus> statusOf(WebDavCloudDatabase &database) {
    auto result =
        awaitCallback<CloudResult<CloudAccountStatus>>([&](auto done) { database.accountStatus(done); });
    return result.value_or(CloudDatabaseError(-1, QStringLiteral("no answer")));
}

CloudResult<CloudRecord> save(WebDavCloudDatabase &database, const CloudRecord &record) {
    auto results = awaitCallback<CloudResult<CloudSaveResults>>(
        [&](auto done) { database.saveRecordsIfUnchanged({record}, done); });
    if (!results)
        return CloudDatabaseError(-1, QStringLiteral("no answer"));
    if (!results->ok())
        return results->error();
    return results->value().value(record.recordName, CloudDatabaseError(-1, QStringLiteral("no result")));
}

CloudResult<CloudQueryPage> page(WebDavCloudDatabase &database, std::optional<QString> cursor = {}) {
    CloudQuery query;
    query.recordType = recordType;
    query.cursor = std::move(cursor);
    auto result =
        awaitCallback<CloudResult<CloudQueryPage>>([&](auto done) { database.queryRecords(query, done); });
    return result.value_or(CloudDatabaseError(-1, QStringLiteral("no answer")));
}

bool writePasswordFile(const QString &text, mode_t mode) {
    const QString path = SyncPassword::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8() + '\n');
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

TEST(SyncPasswordTest, ThePasswordFileCountsOnlyWhenOnlyItsOwnerCanReadIt) {
    struct Case {
        mode_t mode;
        bool accepted;
    };
    const Case cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}};
    for (const Case &c : cases) {
        ASSERT_TRUE(writePasswordFile(password, c.mode));
        const std::optional<QString> read = SyncPassword::fromFile(SyncPassword::defaultFilePath()).password;
        EXPECT_EQ(read.has_value(), c.accepted) << std::oct << c.mode;
        if (read) {
            EXPECT_EQ(*read, password);
        }
    }
    QFile::remove(SyncPassword::defaultFilePath());
    EXPECT_FALSE(SyncPassword::lookup(QStringLiteral("https://dav.example/"), user).password.has_value())
        << "no keyring answers in the tests, and there is no file";
}

TEST(WebDavCloudDatabaseTest, OnlyHttpsOrPlainHttpToThisComputerIsSpoken) {
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://cloud.example/remote.php/dav/files/alice/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://[::1]/dav/", true},
        {"http://localhost/dav/", true},
        {"http://cloud.example/dav/", false},
        {"http://192.168.1.2/dav/", false},
        {"ftp://cloud.example/", false},
        {"https://alice:secret@cloud.example/", false},
        {"https:///nohost", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!WebDavCloudDatabase::refusalOf(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;

    // The status says why an address is refused, rather than asking to set up an account.
    struct Refusal {
        const char *url;
        QString status;
    };
    const Refusal refusals[] = {
        {"http://cloud.example/dav/",
         QStringLiteral("The sync server's address uses plain http, which is allowed only for a server on "
                        "this computer. Use its https address.")},
        {"https://alice:secret@cloud.example/",
         QStringLiteral("The sync server's address cannot be used. Give an https address, or an http "
                        "address of a server on this computer, without a user name, password, query or "
                        "fragment.")},
    };
    for (const Refusal &r : refusals) {
        auto refused = std::make_shared<WebDavCloudDatabase>(
            QUrl(QString::fromLatin1(r.url)), user,
            [](const QString &, const QString &) { return std::optional<QString>(password); });
        CloudRecordTransport transport([refused] { return refused; });
        auto account = awaitCallback<CloudSyncTransport::Result<QString>>(
            [&](auto done) { transport.accountIdentifier(done); });
        ASSERT_TRUE(account && !account->ok()) << r.url;
        EXPECT_EQ(syncFailureMessage(account->error()).toStdString(), r.status.toStdString()) << r.url;
    }
    WebDavCloudDatabase noPassword(QUrl(QStringLiteral("https://cloud.example/dav/")), user,
                                   [](const QString &, const QString &) { return std::optional<QString>(); });
    const CloudResult<CloudAccountStatus> none = statusOf(noPassword);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, CloudDatabaseError::notAuthenticated);
}

TEST(WebDavCloudDatabaseTest, TheUserRecordNameIsMadeFromServerAndUserAndIsSafeAsAPath) {
    const QUrl server(QStringLiteral("https://Cloud.Example/dav/"));
    const QString name = WebDavCloudDatabase::userRecordNameFor(server, user);
    EXPECT_EQ(name, WebDavCloudDatabase::userRecordNameFor(QUrl(QStringLiteral("https://cloud.example/dav")),
                                                           user));
    EXPECT_NE(name, WebDavCloudDatabase::userRecordNameFor(server, QStringLiteral("bob")));
    EXPECT_NE(name, WebDavCloudDatabase::userRecordNameFor(QUrl(QStringLiteral("https://other.example/dav/")),
                                                           user));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^_[0-9a-f]{32}$")).match(name).hasMatch())
        << name.toStdString();
}

// Answers that are not successes, each met where an account check meets it.
TEST(WebDavCloudDatabaseTest, HttpAndNetworkFailuresBecomeTheCodesTheStatusReads) {
    struct Case {
        const char *name;
        LocalHttpServer::Response response;
        int code;
    };
    const Case cases[] = {
        {"401", {401, "no"}, CloudDatabaseError::notAuthenticated},
        {"403", {403, "no"}, CloudDatabaseError::permissionFailure},
        {"423", {423, "locked"}, CloudDatabaseError::zoneBusy},
        {"429", {429, "slow down"}, CloudDatabaseError::requestRateLimited},
        {"500", {500, "oops"}, CloudDatabaseError::serviceUnavailable},
        {"503", {503, "later"}, CloudDatabaseError::serviceUnavailable},
        {"507", {507, "full"}, CloudDatabaseError::quotaExceeded},
        {"400", {400, "bad"}, CloudDatabaseError::serverRejectedRequest},
        {"a redirect elsewhere",
         {302, "", "text/plain", -1, false, {{"Location", "https://evil.example/"}}},
         CloudDatabaseError::serverRejectedRequest},
        {"connection lost",
         {201, QByteArray(1000, 'x'), "text/plain", 10},
         CloudDatabaseError::networkFailure},
        {"stalled answer",
         {201, QByteArray(1000, 'x'), "text/plain", 10, true},
         CloudDatabaseError::networkFailure},
    };
    for (const Case &c : cases) {
        LocalHttpServer server;
        ASSERT_TRUE(server.listen());
        server.setResponse(QStringLiteral("/dav/Kestrova/"), c.response);
        WebDavCloudDatabase database(
            server.url(QStringLiteral("/dav/")), user,
            [](const QString &, const QString &) { return std::optional<QString>(password); });
        database.setTimeout(1000);
        CloudResult<CloudAccountStatus> status = statusOf(database);
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().code, c.code) << c.name;
    }

    // Nothing listening: no route to the server.
    quint16 closedPort = 0;
    {
        LocalHttpServer server;
        ASSERT_TRUE(server.listen());
        closedPort = quint16(server.url(QString()).port());
    }
    WebDavCloudDatabase database(
        QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), user,
        [](const QString &, const QString &) { return std::optional<QString>(password); });
    CloudResult<CloudAccountStatus> status = statusOf(database);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, CloudDatabaseError::networkUnavailable);
}

// The collections are made by the first account check; later checks take them as standing until an
// answer of the server says they may be gone or out of reach.
TEST(WebDavCloudDatabaseTest, AccountChecksMakeTheCollectionsAgainOnlyAfterAFailure) {
    LocalHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString top = QStringLiteral("/dav/Kestrova/");
    const QString recordPath = QStringLiteral("/dav/Kestrova/_defaultZone/item-a.json");
    server.setResponse(top, {201, ""});
    server.setResponse(QStringLiteral("/dav/Kestrova/_defaultZone/"), {405, "exists"});
    WebDavCloudDatabase database(
        server.url(QStringLiteral("/dav/")), user,
        [](const QString &, const QString &) { return std::optional<QString>(password); });
    database.setTimeout(2000);
    ASSERT_EQ(statusOf(database).value(), CloudAccountStatus::available);
    ASSERT_EQ(server.requestCount(top), 1);

    struct Step {
        const char *name;
        int saveStatus;
        int expectedCode;
        int collectionChecks; // MKCOLs of the top collection by the following account check
    };
    const Step steps[] = {
        {"a record changed elsewhere", 412, CloudDatabaseError::serverRecordChanged, 0},
        {"a collection gone", 409, CloudDatabaseError::zoneNotFound, 1},
        {"credentials refused", 401, CloudDatabaseError::notAuthenticated, 1},
        {"a server failure", 500, CloudDatabaseError::serviceUnavailable, 1},
    };
    for (const Step &step : steps) {
        server.setResponse(recordPath, {step.saveStatus, "no"});
        CloudResult<CloudRecord> saved = save(database, newRecord(QStringLiteral("item-a")));
        ASSERT_FALSE(saved.ok()) << step.name;
        EXPECT_EQ(saved.error().code, step.expectedCode) << step.name;
        const int before = server.requestCount(top);
        EXPECT_EQ(statusOf(database).value(), CloudAccountStatus::available) << step.name;
        EXPECT_EQ(server.requestCount(top) - before, step.collectionChecks) << step.name;
    }
}

// A PUT answer that carries a strong ETag names the saved version; with a weak one or none, the
// file is read back for it.
TEST(WebDavCloudDatabaseTest, ASaveTakesAStrongETagFromItsAnswerAndReadsBackOtherwise) {
    struct Case {
        const char *name;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString changeTag;
        int requests;
    };
    const Case cases[] = {
        {"a strong ETag", {{"ETag", "\"5-abc\""}}, QStringLiteral("\"5-abc\""), 1},
        // The read-back answer here does not hold the saved bytes: no tag is taken from it.
        {"a weak ETag", {{"ETag", "W/\"5-abc\""}}, QString(), 2},
        {"no ETag", {}, QString(), 2},
    };
    const QString recordPath = QStringLiteral("/dav/Kestrova/_defaultZone/item-a.json");
    for (const Case &c : cases) {
        LocalHttpServer server;
        ASSERT_TRUE(server.listen());
        server.setResponse(recordPath, {201, "", "text/plain", -1, false, c.headers});
        WebDavCloudDatabase database(
            server.url(QStringLiteral("/dav/")), user,
            [](const QString &, const QString &) { return std::optional<QString>(password); });
        CloudResult<CloudRecord> saved = save(database, newRecord(QStringLiteral("item-a")));
        ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error().description().toStdString();
        EXPECT_EQ(saved->changeTag, c.changeTag) << c.name;
        EXPECT_EQ(server.requestCount(recordPath), c.requests) << c.name;
    }
}

TEST(WebDavCloudDatabaseTest, ARequestsSavesOverlapAndEachIsAnsweredOnItsOwn) {
    // More records than are sent at a time, so that answers arrive while others are still sent.
    constexpr int count = WebDavCloudDatabase::maximumParallelSaves * 2 + 3;
    const auto nameOf = [](int n) { return QStringLiteral("item-%1").arg(n, 2, 10, QLatin1Char('0')); };
    const auto pathOf = [](const QString &name) {
        return QStringLiteral("/dav/Kestrova/_defaultZone/") + name + QStringLiteral(".json");
    };
    const int stale = 5;
    struct Case {
        const char *name;
        std::optional<int> failing; // a record whose answer ends the request
    };
    for (const Case &c : {Case{"every record answered", std::nullopt}, Case{"a failed request", 9}}) {
        LocalHttpServer server;
        ASSERT_TRUE(server.listen());
        QList<CloudRecord> request;
        for (int n = 0; n < count; ++n) {
            const int status = n == stale ? 412 : c.failing == n ? 507 : 201;
            server.setResponse(
                pathOf(nameOf(n)),
                {status, "", "text/plain", -1, false, {{"ETag", "\"tag-" + QByteArray::number(n) + '"'}}});
            request.append(newRecord(nameOf(n)));
        }
        request.insert(3, newRecord(QStringLiteral("../item-x")));
        WebDavCloudDatabase database(
            server.url(QStringLiteral("/dav/")), user,
            [](const QString &, const QString &) { return std::optional<QString>(password); });
        auto answer = awaitCallback<CloudResult<CloudSaveResults>>(
            [&](auto done) { database.saveRecordsIfUnchanged(request, done); });
        ASSERT_TRUE(answer.has_value()) << c.name;
        if (c.failing) {
            ASSERT_FALSE(answer->ok()) << c.name;
            EXPECT_EQ(answer->error().code, CloudDatabaseError::quotaExceeded) << c.name;
            continue;
        }
        ASSERT_TRUE(answer->ok()) << c.name << ": " << answer->error().description().toStdString();
        const CloudSaveResults &results = answer->value();
        EXPECT_EQ(results.size(), count + 1) << c.name;
        const CloudResult<CloudRecord> refused =
            results.value(QStringLiteral("../item-x"), CloudDatabaseError(-1, QStringLiteral("no result")));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, CloudDatabaseError::invalidArguments);
        for (int n = 0; n < count; ++n) {
            const CloudResult<CloudRecord> result =
                results.value(nameOf(n), CloudDatabaseError(-1, QStringLiteral("no result")));
            if (n == stale) {
                ASSERT_FALSE(result.ok()) << c.name << " " << n;
                EXPECT_EQ(result.error().code, CloudDatabaseError::serverRecordChanged);
                continue;
            }
            ASSERT_TRUE(result.ok()) << c.name << " " << n << ": "
                                     << result.error().description().toStdString();
            EXPECT_EQ(result->changeTag, QStringLiteral("\"tag-%1\"").arg(n)) << c.name;
            EXPECT_EQ(server.requestCount(pathOf(nameOf(n))), 1) << c.name;
        }
    }
}

TEST(WebDavCloudDatabaseTest, ListingsAreParsedStrictlyAndRecordsOverTheLimitRefusedUnread) {
    const QByteArray good =
        R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)"
        R"(<D:response><D:href>/dav/Kestrova/_defaultZone/</D:href><D:propstat><D:prop>)"
        R"(<D:resourcetype><D:collection/></D:resourcetype></D:prop>)"
        R"(<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)"
        R"(<D:response><D:href>/dav/Kestrova/_defaultZone/item-a.json</D:href><D:propstat>)"
        R"(<D:prop><D:getetag>"1"</D:getetag><D:resourcetype/></D:prop>)"
        R"(<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)"
        R"(<D:response><D:href>/dav/Kestrova/_defaultZone/..%2Fescape.json</D:href><D:propstat>)"
        R"(<D:prop><D:getetag>"2"</D:getetag></D:prop>)"
        R"(<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)"
        R"(<D:response><D:href>/elsewhere/item-b.json</D:href><D:propstat>)"
        R"(<D:prop><D:getetag>"3"</D:getetag></D:prop>)"
        R"(<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)"
        R"(</D:multistatus>)";
    struct Case {
        const char *name;
        QByteArray listing;
        int listingStatus;
        LocalHttpServer::Response record;
        std::optional<int> code;       // the query's error
        std::optional<int> recordCode; // the record's error
    };
    CloudRecord a = newRecord(QStringLiteral("item-a"));
    a.modificationDate = QDateTime::currentDateTimeUtc();
    const QByteArray aBytes = CloudRecordFile::encode(a, false);
    const Case cases[] = {
        {"a well-formed listing", good, 207, {200, aBytes, "application/json"}, std::nullopt, std::nullopt},
        {"a record over the limit",
         good,
         207,
         {200, QByteArray(CloudRecordFile::maximumSize + 1, '{'), "application/json"},
         std::nullopt,
         CloudDatabaseError::limitExceeded},
        {"not XML", "<D:multistatus", 207, {}, CloudDatabaseError::serverRejectedRequest, std::nullopt},
        {"another root",
         R"(<?xml version="1.0"?><html xmlns="DAV:"/>)",
         207,
         {},
         CloudDatabaseError::serverRejectedRequest,
         std::nullopt},
        {"an entity",
         R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e "x">]><D:multistatus xmlns:D="DAV:">&e;</D:multistatus>)",
         207,
         {},
         CloudDatabaseError::serverRejectedRequest,
         std::nullopt},
        {"not a multistatus answer", good, 200, {}, CloudDatabaseError::serverRejectedRequest, std::nullopt},
        {"the collection gone", "", 404, {}, CloudDatabaseError::zoneNotFound, std::nullopt},
    };
    for (const Case &c : cases) {
        LocalHttpServer server;
        ASSERT_TRUE(server.listen());
        server.setResponse(QStringLiteral("/dav/Kestrova/_defaultZone/"),
                           {c.listingStatus, c.listing, "application/xml"});
        server.setResponse(QStringLiteral("/dav/Kestrova/_defaultZone/item-a.json"), c.record);
        WebDavCloudDatabase database(
            server.url(QStringLiteral("/dav/")), user,
            [](const QString &, const QString &) { return std::optional<QString>(password); });
        CloudResult<CloudQueryPage> result = page(database);
        if (c.code) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().code, *c.code) << c.name;
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().description().toStdString();
        ASSERT_EQ(result->results.size(), 1) << c.name << ": only the record in the collection";
        if (c.recordCode) {
            ASSERT_FALSE(result->results[0].ok()) << c.name;
            EXPECT_EQ(result->results[0].error().code, *c.recordCode) << c.name;
        } else {
            ASSERT_TRUE(result->results[0].ok()) << c.name;
            EXPECT_EQ(result->results[0]->recordName, QStringLiteral("item-a"));
        }
        EXPECT_EQ(server.requestCount(QStringLiteral("/elsewhere/item-b.json")), 0) << c.name;
    }
}

// Against a real WebDAV server: Apache httpd with mod_dav and mod_dav_fs, started by the test.
class WebDavApacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.start())
            GTEST_SKIP() << "Apache httpd could not run here, so the WebDAV server tests did not run: "
                         << m_server.failure().toStdString();
        ASSERT_TRUE(writePasswordFile(password, 0600));
    }
    void TearDown() override { QFile::remove(SyncPassword::defaultFilePath()); }

    std::unique_ptr<WebDavCloudDatabase> database() {
        // The password comes the way the application's does: no keyring answers here, so the file.
        return std::make_unique<WebDavCloudDatabase>(m_server.url(), user);
    }

    ApacheDavServer m_server{user, password};
};

TEST_F(WebDavApacheTest, SavesAreConditionalOnTheServersETagWeakOrStrong) {
    auto db = database();
    CloudResult<CloudAccountStatus> status = statusOf(*db);
    ASSERT_TRUE(status.ok()) << status.error().description().toStdString();
    ASSERT_EQ(*status, CloudAccountStatus::available);

    CloudResult<CloudRecord> created = save(*db, newRecord(QStringLiteral("item-a"), "one"));
    ASSERT_TRUE(created.ok()) << created.error().description().toStdString();
    // mod_dav_fs marks an ETag weak during the second after a change.
    ASSERT_TRUE(created->changeTag.startsWith(QLatin1String("W/"))) << created->changeTag.toStdString();

    CloudResult<CloudRecord> again = save(*db, newRecord(QStringLiteral("item-a"), "two"));
    ASSERT_FALSE(again.ok()) << "a new record where one exists";
    EXPECT_EQ(again.error().code, CloudDatabaseError::serverRecordChanged);

    CloudRecord edit = newRecord(QStringLiteral("item-a"), "three");
    edit.changeTag = created->changeTag;
    CloudResult<CloudRecord> weakEdit = save(*db, edit);
    ASSERT_TRUE(weakEdit.ok()) << "the If header matches a weak ETag: "
                               << weakEdit.error().description().toStdString();
    CloudResult<CloudRecord> staleWeak = save(*db, edit);
    ASSERT_FALSE(staleWeak.ok()) << "the tag that save replaced";
    EXPECT_EQ(staleWeak.error().code, CloudDatabaseError::serverRecordChanged);

    // A second later the server's ETag is strong: If-Match carries it.
    QThread::msleep(1100);
    CloudResult<CloudQueryPage> listed = page(*db);
    ASSERT_TRUE(listed.ok()) << listed.error().description().toStdString();
    ASSERT_EQ(listed->results.size(), 1);
    const CloudRecord current = listed->results[0].value();
    ASSERT_FALSE(current.changeTag.startsWith(QLatin1String("W/"))) << current.changeTag.toStdString();
    EXPECT_EQ(std::get<QByteArray>(current.fields.value(QStringLiteral("payload"))), QByteArray("three"));
    CloudRecord strongEdit = current;
    strongEdit.fields.insert(QStringLiteral("payload"), QByteArray("four"));
    CloudResult<CloudRecord> strongSaved = save(*db, strongEdit);
    ASSERT_TRUE(strongSaved.ok()) << strongSaved.error().description().toStdString();
    CloudResult<CloudRecord> staleStrong = save(*db, strongEdit);
    ASSERT_FALSE(staleStrong.ok());
    EXPECT_EQ(staleStrong.error().code, CloudDatabaseError::serverRecordChanged);
}

TEST_F(WebDavApacheTest, QueriesPageTheListingTwoHundredAtATime) {
    auto db = database();
    ASSERT_EQ(statusOf(*db).value(), CloudAccountStatus::available);
    // Other computers' records, put straight into the server's folder.
    const QString zone = m_server.documentRoot() + QStringLiteral("/Kestrova/_defaultZone/");
    for (int n = 0; n < 450; ++n) {
        CloudRecord record = newRecord(QStringLiteral("item-%1").arg(n, 3, 10, QLatin1Char('0')));
        record.modificationDate = QDateTime::currentDateTimeUtc();
        QFile file(zone + record.recordName + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(CloudRecordFile::encode(record, false));
    }
    QList<qsizetype> sizes;
    QStringList names;
    std::optional<QString> cursor;
    do {
        CloudResult<CloudQueryPage> result = page(*db, cursor);
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        sizes.append(result->results.size());
        for (const auto &record : result->results) {
            ASSERT_TRUE(record.ok()) << record.error().description().toStdString();
            EXPECT_FALSE(record->changeTag.isEmpty());
            names.append(record->recordName);
        }
        cursor = result->cursor;
    } while (cursor);
    EXPECT_EQ(sizes, (QList<qsizetype>{200, 200, 50}));
    ASSERT_EQ(names.size(), 450);
    EXPECT_EQ(names.first(), QStringLiteral("item-000"));
    EXPECT_EQ(names.last(), QStringLiteral("item-449"));
    EXPECT_TRUE(std::is_sorted(names.cbegin(), names.cend()));
}

// The user adds the password to the keyring, then mends a wrong one, while Kestrova runs: each
// counts from the next pass on. A password the server accepts is not looked up again.
TEST_F(WebDavApacheTest, AMissingOrRefusedPasswordIsLookedUpAgainAtTheNextRequest) {
    struct Keyring {
        std::mutex lock;
        std::optional<QString> password;
        int lookups = 0;
    };
    auto keyring = std::make_shared<Keyring>();
    WebDavCloudDatabase db(m_server.url(), user, [keyring](const QString &, const QString &) {
        const std::lock_guard<std::mutex> held(keyring->lock);
        ++keyring->lookups;
        return keyring->password;
    });
    struct Step {
        const char *name;
        std::optional<QString> inKeyring;
        std::optional<CloudAccountStatus> status; // absent: refused as not authenticated
        int lookups;                              // so far
    };
    const Step steps[] = {
        {"none yet", std::nullopt, std::nullopt, 1},
        {"a wrong one added", QStringLiteral("nope"), std::nullopt, 2},
        {"mended", password, CloudAccountStatus::available, 3},
        {"accepted, kept", password, CloudAccountStatus::available, 3},
    };
    for (const Step &step : steps) {
        {
            const std::lock_guard<std::mutex> held(keyring->lock);
            keyring->password = step.inKeyring;
        }
        const CloudResult<CloudAccountStatus> status = statusOf(db);
        if (step.status) {
            ASSERT_TRUE(status.ok()) << step.name << ": " << status.error().description().toStdString();
            EXPECT_EQ(*status, *step.status) << step.name;
        } else {
            ASSERT_FALSE(status.ok()) << step.name;
            EXPECT_EQ(status.error().code, CloudDatabaseError::notAuthenticated) << step.name;
        }
        const std::lock_guard<std::mutex> held(keyring->lock);
        EXPECT_EQ(keyring->lookups, step.lookups) << step.name;
    }
    CloudResult<CloudRecord> saved = save(db, newRecord(QStringLiteral("item-a")));
    EXPECT_TRUE(saved.ok()) << saved.error().description().toStdString();
}

TEST_F(WebDavApacheTest, AWrongPasswordIsReportedAsNotAuthenticated) {
    WebDavCloudDatabase wrong(m_server.url(), user, [](const QString &, const QString &) {
        return std::optional<QString>(QStringLiteral("nope"));
    });
    CloudResult<CloudAccountStatus> status = statusOf(wrong);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, CloudDatabaseError::notAuthenticated);
    CloudResult<CloudRecord> saved = save(wrong, newRecord(QStringLiteral("item-a")));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, CloudDatabaseError::notAuthenticated);
}

TEST_F(WebDavApacheTest, TwoComputersThroughTheTransportNeverOverwriteEachOtherUnseen) {
    auto first = std::shared_ptr<WebDavCloudDatabase>(database());
    auto second = std::shared_ptr<WebDavCloudDatabase>(database());
    CloudRecordTransport a([first] { return first; });
    CloudRecordTransport b([second] { return second; });
    using AccountResult = CloudSyncTransport::Result<QString>;
    using FetchResult = CloudSyncTransport::Result<QList<CloudSyncEntry>>;
    using SaveResult = std::optional<CloudSyncFailure>;
    auto account = awaitCallback<AccountResult>([&](auto done) { a.accountIdentifier(done); });
    ASSERT_TRUE(account && account->ok())
        << (account ? account->error().description().toStdString() : "no answer");
    EXPECT_EQ(account->value(), WebDavCloudDatabase::userRecordNameFor(m_server.url(), user));

    CloudSyncPayload payload;
    payload.kind = CloudSyncPayload::Kind::collection;
    payload.id = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    payload.name = QStringLiteral("Work");
    payload.colorHex = QStringLiteral("#FF0000");
    payload.isDefault = false;
    CloudSyncEntry entry{payload.recordKey(), payload, CloudSyncDate(760000000.5),
                         QUuid::fromString(u"0e1d2c3b-4a59-4867-9564-738291a0b1c2")};
    auto fetchedByB = awaitCallback<FetchResult>([&](auto done) { b.fetchAll(done); });
    ASSERT_TRUE(fetchedByB && fetchedByB->ok());
    EXPECT_TRUE(fetchedByB->value().isEmpty());

    auto savedByA = awaitCallback<SaveResult>([&](auto done) { a.save(entry, done); });
    ASSERT_TRUE(savedByA);
    EXPECT_FALSE(savedByA->has_value()) << (*savedByA)->description().toStdString();

    // B read before A saved: its save of the same key is refused with code 14.
    CloudSyncEntry fromB = entry;
    fromB.payload->name = QStringLiteral("Home");
    auto savedByB = awaitCallback<SaveResult>([&](auto done) { b.save(fromB, done); });
    ASSERT_TRUE(savedByB && savedByB->has_value());
    EXPECT_TRUE((*savedByB)->isServerRecordChanged());

    auto refetched = awaitCallback<FetchResult>([&](auto done) { b.fetchAll(done); });
    ASSERT_TRUE(refetched && refetched->ok());
    ASSERT_EQ(refetched->value().size(), 1);
    EXPECT_EQ(refetched->value().first(), entry);
    auto retried = awaitCallback<SaveResult>([&](auto done) { b.save(fromB, done); });
    ASSERT_TRUE(retried);
    EXPECT_FALSE(retried->has_value()) << "after the refetch it carries the current version";
}

} // namespace
