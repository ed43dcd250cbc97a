/*
 * Runs the update service end to end against an HTTP server on this machine, with fakes in place
 * of the alerts and the file handoff. The fixture signs a package, publishes a feed that points to
 * it and builds services from an environment that each test can alter. A check then travels from
 * the feed through the offer alert, the download and the signature test to the handoff, or ends in
 * an error alert. Work proceeds on the event loop, so tests start a check, pump events until a
 * condition holds, and then read request counts, files, alerts and recovery state.
 */
#include "shell/UpdateService.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeUpdateAlertPresenter.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

const QString notConfiguredInformative =
    QStringLiteral("Kestrova Updater is installed, but release signing keys and the appcast feed need to be "
                   "finalized before update checks can run.");

// Pumps the event loop until the condition holds, since network replies and timers are not
// delivered while a test merely blocks. The condition is tested before the deadline, so one that
// is already true returns without handling an event, and one that became true in the last pass
// still counts.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A signing key made for the test run; the secret half never leaves memory.
struct SigningKey {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    SigningKey() {
        // A negative result is the failure case. Later calls return 1, so making a second key in
        // the same run is fine.
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(publicKey, secretKey);
    }
    // Uses the library's wipe because a plain memset on memory about to die may be optimised away.
    ~SigningKey() { sodium_memzero(secretKey, sizeof secretKey); }

    QString publicBase64() const {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64());
    }
    QByteArray sign(const QByteArray &bytes) const {
        // Sized up front because the library writes straight into this buffer. A detached
        // signature has a fixed length, which is why the length output is passed as nullptr.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(),
                             secretKey);
        return signature;
    }
};

class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listening comes first because the feed text published at the end contains the server's
        // own address. The package must also exist by then, as its size and signature go into the
        // feed.
        ASSERT_TRUE(server.listen());
        // The line is 30 bytes long, so the package is 30 * 4096 = 122880 bytes.
        artefact = QByteArray("a release package of Kestrova\n").repeated(4096);
        server.setResponse(artefactPath, {200, artefact});
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("settings.json")));
        // Keeps the launch check off, so that the request counts in most tests come from checks
        // they start themselves. A test of automatic checks has to switch it on.
        defaults->setValue(SettingsKeys::automaticallyChecksForUpdates, false);
        publishFeed(item(QStringLiteral("2.4"), QStringLiteral("310"), key.sign(artefact)));
    }

    // Builds one feed entry. The default length of -2 stands for the package's real size, and
    // another value is written as given, which lets a test announce a false size. An empty
    // signature leaves the attribute out altogether, so the entry counts as unsigned rather than
    // badly signed.
    QByteArray item(const QString &version, const QString &build, const QByteArray &signature,
                    qint64 length = -2) const {
        QByteArray enclosure = "<enclosure url=\"" + server.url(artefactPath).toEncoded() + "\" length=\"" +
                               QByteArray::number(length == -2 ? artefact.size() : length) + "\"";
        if (!signature.isEmpty())
            enclosure += " kestrova:edSignature=\"" + signature.toBase64() + "\"";
        return "<item><title>Kestrova " + version.toUtf8() + "</title><kestrova:version>" + version.toUtf8() +
               "</kestrova:version><kestrova:build>" + build.toUtf8() + "</kestrova:build>" + enclosure +
               "/></item>";
    }

    void publishFeed(const QByteArray &items) {
        server.setResponse(feedPath, {200,
                                      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                                      "xmlns:kestrova=\"https://kestrova.app/xmlns/update\"><channel>" +
                                          items + "</channel></rss>",
                                      "application/rss+xml"});
    }

    // Describes an installed build 300, so the published build 310 counts as newer. The settings
    // are passed as a plain pointer into the fixture, so a service made from this must be
    // destroyed before the fixture; the tests keep theirs as locals.
    UpdateService::Environment environment() {
        UpdateService::Environment env;
        env.buildInfo = {{UpdateService::feedUrlKey, server.url(feedPath).toString()},
                         {UpdateService::publicKeyKey, key.publicBase64()}};
        env.appName = QStringLiteral("Kestrova");
        env.runningVersion = QStringLiteral("2.3");
        env.runningBuild = QStringLiteral("300");
        env.downloadFolder = downloads();
        // Half of waitUntil's default 10 seconds, which leaves a stuck transfer time to fail on
        // its own before the test gives up.
        env.transferTimeout = std::chrono::milliseconds(5000);
        env.alerts = presenter;
        env.handoff = handoff;
        env.defaults = defaults.get();
        env.allowsLoopbackHttp = true; // the feed and downloads come from a local http server
        return env;
    }

    std::unique_ptr<UpdateService> makeService(bool start = true) {
        return std::make_unique<UpdateService>(environment(), start);
    }

    // Publishes the same release without a length and with a bare file name as its address.
    // Resolved against /appcast.xml, that name gives /Kestrova-2.4.deb, the path the package is
    // already served from.
    void publishRelativeFeed() {
        server.setResponse(feedPath,
                           {200,
                            "<rss version=\"2.0\" xmlns:kestrova=\"https://kestrova.app/xmlns/update\">"
                            "<channel><item><kestrova:version>2.4</kestrova:version>"
                            "<kestrova:build>310</kestrova:build><enclosure url=\"Kestrova-2.4.deb\" "
                            "kestrova:edSignature=\"" +
                                key.sign(artefact).toBase64() + "\"/></item></channel></rss>",
                            "application/rss+xml"});
    }

    QString downloads() const { return folder.filePath(QStringLiteral("Updates")); }
    // Also works before any download has been made: listing a folder that does not exist gives an
    // empty list.
    QStringList downloadedFiles() const { return QDir(downloads()).entryList(QDir::Files); }

    // Asks hasUpdater first because an unconfigured service has no updater to query. A service
    // that has not begun a check is idle as well, so waits usually pair this with a sign that the
    // check took place, such as a request count.
    static bool idle(UpdateService &service) {
        return service.hasUpdater() && !service.updater().sessionInProgress();
    }

    // Answers the updater's alerts: download what is found, then the given answer to recovery alerts.
    void answerRecoveryWith(const QString &title) {
        // Takes the title by value, since the function stays in the presenter after this call has
        // returned.
        presenter->answer = [title](const UpdateAlert &alert) {
            if (alert.messageText == QStringLiteral("The update download was interrupted."))
                return FakeUpdateAlertPresenter::responseFor(alert, title);
            return UpdateAlert::firstButtonReturn;
        };
    }

    const QString feedPath = QStringLiteral("/appcast.xml");
    const QString artefactPath = QStringLiteral("/Kestrova-2.4.deb");
    // Declared ahead of the settings so that it is destroyed after them, as their file lives
    // inside it.
    QTemporaryDir folder;
    LocalHttpServer server;
    SigningKey key;
    QByteArray artefact;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<FakeUpdateAlertPresenter> presenter = std::make_shared<FakeUpdateAlertPresenter>();
    std::shared_ptr<FakeUpdateFileHandoff> handoff = std::make_shared<FakeUpdateFileHandoff>();
};

TEST_F(UpdateServiceTest, AnUnconfiguredBuildOnlySaysSoAndNeverMakesAnUpdater) {
    // An invalid feed value leaves the key out of the build info, which is a different case from
    // empty text. Blank text, a value that is not text and a placeholder in either entry must all
    // lead to the same notice.
    const struct {
        const char *name;
        QVariant feed;
        QVariant key;
    } cases[] = {
        {"both empty", QString(), QString()},
        {"feed missing", QVariant(), QStringLiteral("a2V5")},
        {"feed blank", QStringLiteral("  \n\t"), QStringLiteral("a2V5")},
        {"feed placeholder", QStringLiteral("https://REPLACE_WITH_FEED/appcast.xml"), QStringLiteral("a2V5")},
        {"key placeholder", QStringLiteral("https://example.org/appcast.xml"),
         QStringLiteral("xREPLACE_KEY")},
        {"feed not text", QVariant(42), QStringLiteral("a2V5")},
    };
    for (const auto &c : cases) {
        UpdateService::Environment env = environment();
        env.buildInfo.clear();
        if (c.feed.isValid())
            env.buildInfo.insert(UpdateService::feedUrlKey, c.feed);
        env.buildInfo.insert(UpdateService::publicKeyKey, c.key);
        // The presenter is shared by all rows, so without this the check for silence at launch
        // would see the previous row's alert.
        presenter->alerts.clear();
        UpdateService service(env, true);
        EXPECT_FALSE(service.updatesConfigured()) << c.name;
        EXPECT_TRUE(presenter->alerts.isEmpty()) << c.name; // nothing at launch
        service.checkForUpdates();
        ASSERT_EQ(presenter->alerts.size(), 1) << c.name;
        const UpdateAlert &alert = presenter->alerts[0];
        EXPECT_EQ(alert.style, UpdateAlert::Style::informational);
        EXPECT_EQ(alert.messageText, QStringLiteral("Updates are not configured yet."));
        EXPECT_EQ(alert.informativeText, notConfiguredInformative);
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_FALSE(service.hasUpdater()) << c.name;
    }
    // "REPLACE_" is looked for as written.
    UpdateService::Environment env = environment();
    env.buildInfo.insert(UpdateService::feedUrlKey,
                         QStringLiteral("https://example.org/replace_/appcast.xml"));
    EXPECT_TRUE(UpdateService(env, false).hasConfiguredInfoValue(UpdateService::feedUrlKey));
    // Covers every service built above, including the last one, which has an acceptable feed but
    // was constructed with its start argument false.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdateServiceTest, TheLaunchCheckPublishesTheUpdateFoundWithoutAsking) {
    defaults->setValue(SettingsKeys::automaticallyChecksForUpdates, true);
    auto service = makeService();
    QSignalSpy changed(service.get(), &UpdateService::availableUpdateChanged);
    // Both halves matter: the request count shows that the launch check reached the feed, and
    // being idle shows that its result has been processed.
    ASSERT_TRUE(waitUntil([&] { return idle(*service) && server.requestCount(feedPath) == 1; }));
    ASSERT_TRUE(service->availableUpdate());
    EXPECT_EQ(*service->availableUpdate(),
              (AvailableAppUpdate{QStringLiteral("2.4"), QStringLiteral("310")}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_EQ(server.requestCount(artefactPath), 0);
}

TEST_F(UpdateServiceTest, AutomaticChecksRepeatWhileOnAndStopWhenTurnedOff) {
    UpdateService::Environment env = environment();
    // Short enough that each 200 ms wait below has room for several checks, so an unchanged
    // request count means the timer is really off.
    env.automaticCheckInterval = std::chrono::milliseconds(50);
    UpdateService service(env, true);
    ASSERT_TRUE(service.hasUpdater());
    EXPECT_TRUE(service.updater().isStarted());
    QTest::qWait(200);
    EXPECT_TRUE(server.requests().isEmpty()); // off: neither at launch nor later
    EXPECT_FALSE(service.availableUpdate());

    // Set through the updater, not the settings, to show that the choice is also saved. The
    // repeated checks must start on the running service without a restart.
    service.updater().setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(defaults->boolValue(SettingsKeys::automaticallyChecksForUpdates));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(feedPath) >= 2; }));
    EXPECT_TRUE(presenter->alerts.isEmpty());
    service.updater().setAutomaticallyChecksForUpdates(false);
    // A check that was under way when the setting changed may still reach the feed. Counting after
    // it has ended keeps that request out of the comparison.
    ASSERT_TRUE(waitUntil([&] { return idle(service); }));
    const int requests = server.requestCount(feedPath);
    QTest::qWait(200);
    EXPECT_EQ(server.requestCount(feedPath), requests);
}

TEST_F(UpdateServiceTest, AFoundUpdateIsDownloadedVerifiedAndHandedToTheUser) {
    auto service = makeService();
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !handoff->opened.isEmpty() && idle(*service); }));
    EXPECT_EQ(presenter->messages(), (QStringList{QStringLiteral("A new version of Kestrova is available."),
                                                  QStringLiteral("Kestrova 2.4 is ready to install.")}));
    const QString path = QDir(downloads()).absoluteFilePath(QStringLiteral("Kestrova-2.4.deb"));
    EXPECT_EQ(handoff->opened, QStringList{path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), artefact);
    // The mask picks out the read bits for group and others, and both must be clear.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    EXPECT_EQ(downloadedFiles(), QStringList{QStringLiteral("Kestrova-2.4.deb")}); // no partial file left
    EXPECT_TRUE(service->availableUpdate());

    // A download address relative to the feed's, and a release without a length.
    publishRelativeFeed();
    // Emptied so that the next wait cannot be satisfied by the first download's entry. The first
    // package is still on disk, and the expected path shows that the second download ends up under
    // the same name.
    handoff->opened.clear();
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !handoff->opened.isEmpty() && idle(*service); }));
    EXPECT_EQ(handoff->opened, QStringList{path});

    // "Show in File Manager" hands over the same way.
    presenter->answer = [](const UpdateAlert &alert) {
        // The "Open" button identifies the alert shown once the package is ready. Other alerts,
        // such as the offer, get their first button so that the download goes ahead.
        return FakeUpdateAlertPresenter::responseFor(alert, alert.buttons.contains(QStringLiteral("Open"))
                                                                ? QStringLiteral("Show in File Manager")
                                                                : alert.buttons.first());
    };
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !handoff->revealed.isEmpty() && idle(*service); }));
    EXPECT_EQ(handoff->revealed, QStringList{path});
}

TEST_F(UpdateServiceTest, NoNewerReleaseClearsTheOfferAndAFailedCheckLeavesIt) {
    auto service = makeService();
    // Declining the offer keeps the found update published while no package is fetched, which the
    // final request count confirms.
    presenter->answer = [](const UpdateAlert &alert) {
        return FakeUpdateAlertPresenter::responseFor(alert, QStringLiteral("Later"));
    };
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return service->availableUpdate() && idle(*service); }));

    server.setResponse(feedPath, {500, "broken"});
    presenter->alerts.clear();
    service->checkForUpdates();
    // Counts run on through the whole test, so 2 here and 3 below tie each wait to its own check.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(feedPath) == 2 && idle(*service); }));
    EXPECT_EQ(presenter->messages(), QStringList{QStringLiteral("Update Error")});
    EXPECT_TRUE(service->availableUpdate());

    // Only the running build and older ones are on offer now.
    publishFeed(item(QStringLiteral("2.3"), QStringLiteral("300"), key.sign(artefact)) +
                item(QStringLiteral("2.2"), QStringLiteral("290"), key.sign(artefact)));
    presenter->alerts.clear();
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(feedPath) == 3 && idle(*service); }));
    EXPECT_FALSE(service->availableUpdate());
    EXPECT_EQ(presenter->messages(), QStringList{QStringLiteral("You\u2019re up to date.")});
    EXPECT_EQ(server.requestCount(artefactPath), 0);
}

TEST_F(UpdateServiceTest, UnsignedAndBadlySignedArtefactsAreRefusedAndNothingIsKept) {
    SigningKey stranger;
    QByteArray tampered = artefact;
    // Byte 100 falls in the fourth 30-byte line at offset 10, the "p" of "package". The size stays
    // the same, so the announced length still matches and the signature has to expose the change.
    tampered[100] = '!';
    const struct {
        const char *name;
        QByteArray signature;
        QByteArray served;
        int downloads; // an unsigned release is not even fetched
        QString informative;
    } cases[] = {
        {"unsigned", QByteArray(), artefact, 0,
         QStringLiteral("The update is not signed. An unsigned update cannot be verified, so it was not "
                        "downloaded.")},
        {"signed by another key", stranger.sign(artefact), artefact, 1,
         QStringLiteral("The update is improperly signed and could not be verified. The downloaded file was "
                        "deleted.")},
        {"altered after signing", key.sign(artefact), tampered, 1,
         QStringLiteral("The update is improperly signed and could not be verified. The downloaded file was "
                        "deleted.")},
    };
    for (const auto &c : cases) {
        publishFeed(item(QStringLiteral("2.4"), QStringLiteral("310"), c.signature));
        server.setResponse(artefactPath, {200, c.served});
        // The server's counts carry over from row to row, so each row compares against its own
        // starting point.
        const int before = server.requestCount(artefactPath);
        presenter->alerts.clear();
        auto service = makeService();
        service->checkForUpdates();
        // The first alert is the offer and the second is the refusal.
        ASSERT_TRUE(waitUntil([&] { return presenter->alerts.size() == 2 && idle(*service); })) << c.name;
        EXPECT_EQ(presenter->alerts[1].messageText, QStringLiteral("Update Error")) << c.name;
        EXPECT_EQ(presenter->alerts[1].informativeText, c.informative) << c.name;
        EXPECT_EQ(server.requestCount(artefactPath) - before, c.downloads) << c.name;
        EXPECT_TRUE(downloadedFiles().isEmpty()) << c.name;
        EXPECT_TRUE(handoff->opened.isEmpty()) << c.name;
        // A bad signature is not an interrupted download, so no retry may be counted or left
        // waiting.
        EXPECT_EQ(service->userDriver().recovery, UpdateDownloadRecovery()) << c.name;
    }
}

TEST_F(UpdateServiceTest, ADroppedDownloadIsRetriedTwiceThenOnlyReported) {
    // This response stays in place for the retries too, so each attempt breaks off in the same
    // way.
    server.setResponse(artefactPath, {200, artefact, "application/octet-stream", 1000});
    answerRecoveryWith(QStringLiteral("Retry"));
    auto service = makeService();
    service->checkForUpdates();
    const QString interrupted = QStringLiteral("The update download was interrupted.");
    auto recoveryAlerts = [&] { return int(presenter->messages().count(interrupted)); };
    // Three alerts come from the first attempt and two retries. The third has no "Retry" button,
    // so the sequence ends there.
    ASSERT_TRUE(waitUntil([&] { return recoveryAlerts() == 3 && idle(*service); }));
    QCoreApplication::processEvents(); // a stray retry would be queued by now

    QList<QStringList> buttons;
    for (const UpdateAlert &alert : presenter->alerts)
        if (alert.messageText == interrupted)
            buttons << alert.buttons;
    EXPECT_EQ(buttons, (QList<QStringList>{
                           {"Retry", "Cancel Update"}, {"Retry", "Cancel Update"}, {"Cancel Update"}}));
    EXPECT_EQ(presenter->alerts.last().informativeText,
              QStringLiteral("The download is still failing. Please try a different connection or check for "
                             "updates again later."));
    EXPECT_EQ(server.requestCount(artefactPath), 3);
    // A retry is a whole new check and not a resumed transfer, which is why the feed is fetched
    // three times along with the package.
    EXPECT_EQ(server.requestCount(feedPath), 3);
    // The state returns to its default once the last cycle ends without a retry; otherwise the
    // next check would begin with its retries already used up.
    EXPECT_EQ(service->userDriver().recovery, UpdateDownloadRecovery());
    EXPECT_TRUE(downloadedFiles().isEmpty());
    EXPECT_TRUE(handoff->opened.isEmpty());

    // A later check starts from zero retries, and a connection that holds again completes.
    server.setResponse(artefactPath, {200, artefact});
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return handoff->opened.size() == 1 && idle(*service); }));
    EXPECT_EQ(recoveryAlerts(), 3);
}

TEST_F(UpdateServiceTest, AStalledDownloadTimesOutAndIsOfferedARetry) {
    LocalHttpServer::Response stalled;
    stalled.body = artefact;
    stalled.stall = true;
    server.setResponse(artefactPath, stalled);
    answerRecoveryWith(QStringLiteral("Cancel Update"));
    UpdateService::Environment env = environment();
    // Replaces the fixture's 5 seconds, so the stall turns into a failure well within the wait
    // below.
    env.transferTimeout = std::chrono::milliseconds(300);
    UpdateService service(env, true);
    service.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return presenter->alerts.size() == 2 && idle(service); }));
    EXPECT_EQ(presenter->alerts[1].messageText, QStringLiteral("The update download was interrupted."));
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

TEST_F(UpdateServiceTest, ADownloadLargerThanAnnouncedIsStoppedAndDeleted) {
    // Announces 122879 bytes for a package of 122880. The signature is valid, so the one extra
    // byte is what gets the download refused.
    publishFeed(item(QStringLiteral("2.4"), QStringLiteral("310"), key.sign(artefact), artefact.size() - 1));
    auto service = makeService();
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return presenter->alerts.size() == 2 && idle(*service); }));
    EXPECT_EQ(presenter->alerts[1].messageText, QStringLiteral("Update Error"));
    EXPECT_EQ(presenter->alerts[1].informativeText,
              QStringLiteral("The update could not be verified. The download is larger than the release "
                             "announced, so it was deleted."));
    EXPECT_TRUE(downloadedFiles().isEmpty());
    EXPECT_TRUE(handoff->opened.isEmpty());
}

TEST_F(UpdateServiceTest, CancellingTheRecoveryAlertSchedulesNoRetry) {
    server.setResponse(artefactPath, {200, artefact, "application/octet-stream", 10});
    answerRecoveryWith(QStringLiteral("Cancel Update"));
    auto service = makeService();
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return presenter->alerts.size() == 2 && idle(*service); }));
    // A retry is queued on the event loop, so a few passes give an unwanted one the chance to
    // appear before the requests are counted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(artefactPath), 1);
    EXPECT_EQ(service->userDriver().recovery, UpdateDownloadRecovery());
}

TEST_F(UpdateServiceTest, TheEndOfACycleQueuesARetryOnlyWhenOneWasAskedForAndCanHelp) {
    const UpdateError lost =
        UpdateError(UpdateError::updaterDomain, UpdateError::downloadFailed, {})
            .causedBy(UpdateError(UpdateError::networkDomain, UpdateError::networkConnectionLost, {}));
    const UpdateError refused =
        UpdateError(UpdateError::updaterDomain, UpdateError::downloadFailed, {})
            .causedBy(UpdateError(UpdateError::networkDomain, UpdateError::badServerResponse, {}));
    // A retry needs both the flag and a recoverable error. It clears the flag but keeps the count,
    // {1, true} becoming {1, false}, so that the limit holds across cycles. The other rows end the
    // attempt and go back to {0, false}.
    const struct {
        const char *name;
        UpdateDownloadRecovery before;
        const UpdateError *error;
        UpdateDownloadRecovery after;
        bool retries;
    } cases[] = {
        {"asked, recoverable", {1, true}, &lost, {1, false}, true},
        {"asked, no error", {1, true}, nullptr, {0, false}, false},
        {"asked, another error", {2, true}, &refused, {0, false}, false},
        {"not asked, recoverable", {1, false}, &lost, {0, false}, false},
        {"not asked, no error", {2, false}, nullptr, {0, false}, false},
    };
    // The queued retry finds the update, and this answer turns the offer down so that the cycle
    // ends without a download.
    presenter->answer = [](const UpdateAlert &alert) {
        return FakeUpdateAlertPresenter::responseFor(alert, QStringLiteral("Later"));
    };
    for (const auto &c : cases) {
        auto service = makeService();
        const int feedsBefore = server.requestCount(feedPath);
        service->userDriver().recovery = c.before;
        // Reports the end of a cycle directly, with no check running, so that each pairing of
        // state and error can be tested without staging a real failure.
        service->updaterDidFinishUpdateCycle(service->updater(), UpdateCheck::userInitiated, c.error);
        EXPECT_EQ(service->userDriver().recovery, c.after) << c.name;
        // Starting the new check inside the report would begin a session before the old one has
        // been wound up, so the feed must be untouched until events are processed.
        EXPECT_EQ(server.requestCount(feedPath), feedsBefore) << c.name; // queued, not run inside the report
        if (c.retries) {
            ASSERT_TRUE(waitUntil([&] {
                return server.requestCount(feedPath) == feedsBefore + 1 && idle(*service);
            })) << c.name;
        }
        // In rows without a retry this lets a wrongly queued check run, and in the retry row it
        // would expose a second one.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(server.requestCount(feedPath), feedsBefore + (c.retries ? 1 : 0)) << c.name;
    }
}

TEST_F(UpdateServiceTest, ACheckWhileBusyKeepsTheRecoveryAndTheRunningCycle) {
    auto service = makeService();
    presenter->answer = [](const UpdateAlert &alert) {
        return FakeUpdateAlertPresenter::responseFor(alert, QStringLiteral("Later"));
    };
    service->checkForUpdates();
    // The session is open as soon as the call returns, before any event is handled, so the second
    // call below is certain to meet a busy updater.
    ASSERT_TRUE(service->updater().sessionInProgress());
    // Planted by hand in mid-session. The second call must leave it alone, because the running
    // cycle may still need its retry count.
    service->userDriver().recovery = {1, false};
    service->checkForUpdates();
    EXPECT_EQ(service->userDriver().recovery, (UpdateDownloadRecovery{1, false}));
    ASSERT_TRUE(waitUntil([&] { return idle(*service); }));
    EXPECT_EQ(server.requestCount(feedPath), 1);
    // Idle again: a check resets it.
    service->checkForUpdates();
    // Read before events are pumped, so the reset has to happen inside the call and not when the
    // check finishes.
    EXPECT_EQ(service->userDriver().recovery, UpdateDownloadRecovery());
    ASSERT_TRUE(waitUntil([&] { return idle(*service); }));
}

TEST_F(UpdateServiceTest, AnUpdaterThatCannotStartIsReportedOnceAndChecksNothing) {
    // An empty feed or key keeps the fixture's working value, so each row breaks a single thing.
    // The second row uses the local server's own address and fails solely because loopback HTTP is
    // not allowed.
    const struct {
        const char *name;
        QString feed;
        QString key;
        bool loopbackAllowed;
    } cases[] = {
        {"plain http to another host", QStringLiteral("http://updates.example.org/appcast.xml"), {}, true},
        {"plain http to this computer, as the application is configured", {}, {}, false},
        {"not a key", {}, QStringLiteral("bm90IGEga2V5"), true},
    };
    for (const auto &c : cases) {
        UpdateService::Environment env = environment();
        env.allowsLoopbackHttp = c.loopbackAllowed;
        if (!c.feed.isEmpty())
            env.buildInfo.insert(UpdateService::feedUrlKey, c.feed);
        if (!c.key.isEmpty())
            env.buildInfo.insert(UpdateService::publicKeyKey, c.key);
        presenter->alerts.clear();
        UpdateService service(env, true);
        // Raised during construction, before a check is asked for. The updater does exist in this
        // case, unlike in an unconfigured build, but it reports that it has not started.
        ASSERT_EQ(presenter->alerts.size(), 1) << c.name;
        EXPECT_EQ(presenter->alerts[0].style, UpdateAlert::Style::warning);
        EXPECT_FALSE(service.updater().isStarted());
        service.checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return idle(service); }));
        EXPECT_EQ(presenter->messages().last(), QStringLiteral("Update Error")) << c.name;
    }
    // This matters most for the rows whose feed is the local server, where a check that slipped
    // through would have been recorded.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
