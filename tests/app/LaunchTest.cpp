/*
 * Runs the built application as a child process and judges it from outside: by its exit code, its
 * stderr, the files it leaves and the socket in its runtime folder. The fixture owns a temporary
 * root, and start() points the child's XDG folders into it, so the paths a test computes are the
 * ones the child uses. A typical test seeds settings or a store, closes them, starts the child,
 * waits for a visible sign, ends it with SIGTERM and inspects what remains. The last test instead
 * initialises the application twice inside the test process.
 */
#include "app/KestrovaApp.h"
#include "app/LaunchRefusal.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/HistoryFixture.h"
#include "support/TestStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <sqlite3.h>

namespace {

// Starts of the real application on a private home: its own settings, store and runtime folders.
class LaunchTest : public ::testing::Test {
protected:
    // Declared first because the members below are built from its path, in declaration order. It
    // is also destroyed last, and the processes are locals of the test bodies, so they are gone
    // before the folder is removed.
    QTemporaryDir root;
    QString dataHome = root.filePath(QStringLiteral("data"));
    // Asked of the application's own path function rather than spelled out here, so the tests look
    // at the file the child opens when XDG_DATA_HOME is dataHome.
    QString storeFile = KestrovaApp::storePath(dataHome);

    // Returns once the process exists, not once it is ready: a caller that needs the socket, the
    // dashboard or a file change has to wait for it. The caller owns the process, and destroying a
    // QProcess that still runs kills it, so a failed assertion leaves no child behind.
    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With the offscreen platform the child needs no display, so these tests also run on a
        // machine without a screen.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        // Switches on the info messages of this logging category, so that tests can read the
        // launch's progress from stderr.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
        QDir().mkpath(root.filePath(QStringLiteral("runtime")));
        // A runtime folder is meant to be open to its owner alone, and Qt complains about one with
        // wider permissions. mkpath follows the umask, hence the explicit mode of 0700.
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(KESTROVA_BINARY), {});
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Gives the 32 byte SHA-256 of the content, or an empty array when the file cannot be opened.
    // An existing but empty file still gives a full hash, so the two cases stay apart.
    static QByteArray hashOf(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    }

    // Counts the rows through SQLite directly, without going through the application's store code.
    // The result stays -1 when the store cannot be opened or the query fails, which no real count
    // can equal.
    int metadataRows() {
        sqlite3 *db = nullptr;
        int rows = -1;
        // Read-only without the create flag: a missing store makes the open fail instead of
        // leaving a new empty database behind.
        if (sqlite3_open_v2(QFile::encodeName(storeFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Z_METADATA", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                rows = sqlite3_column_int(statement, 0);
            // Finalizing a null statement does nothing, so this also serves the case where the
            // prepare failed.
            sqlite3_finalize(statement);
        }
        // Outside the condition on purpose: SQLite usually hands out a handle even when opening
        // fails, and that handle has to be closed too. Closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
};

// Runs twice on the same root: the first pass begins without a store, the second reuses the one
// the first pass left. Either process may win the race, so the test works out the roles afterwards
// instead of expecting the earlier start to stay.
TEST_F(LaunchTest, TwoStartsAtOnceLeaveExactlyOneRunning) {
    for (const bool existingStore : {false, true}) {
        SCOPED_TRACE(existingStore ? "existing store" : "fresh store");
        if (!existingStore)
            QFile::remove(storeFile);
        // Guards the carry-over between the passes: the file must be absent in the first and still
        // present in the second, or a pass would exercise the wrong case.
        ASSERT_EQ(QFileInfo::exists(storeFile), existingStore);

        auto first = start();
        auto second = start();
        // One of them hands over to the other and ends; the other runs until it is told to stop.
        QProcess *handedOver = nullptr;
        // Both processes are polled in turn for 50 ms each, so 300 rounds of two polls allow about
        // 30 seconds. The break leaves only the inner loop; the test of handedOver in the
        // condition ends the outer one.
        for (int waited = 0; !handedOver && waited < 300; ++waited) {
            for (QProcess *process : {first.get(), second.get()}) {
                if (process->waitForFinished(50)) {
                    handedOver = process;
                    break;
                }
            }
        }
        ASSERT_NE(handedOver, nullptr)
            << first->readAllStandardError().toStdString() << second->readAllStandardError().toStdString();
        QProcess *running = handedOver == first.get() ? second.get() : first.get();
        EXPECT_EQ(handedOver->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(handedOver->exitCode(), 0) << handedOver->readAllStandardError().toStdString();
        // A timeout is the wanted result here: the winner has to outlast another half second after
        // the handover.
        EXPECT_FALSE(running->waitForFinished(500))
            << running->exitCode() << ": " << running->readAllStandardError().toStdString();

        // A start while it runs hands over too.
        auto later = start();
        ASSERT_TRUE(later->waitForFinished(15000));
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
        EXPECT_EQ(running->state(), QProcess::Running);

        running->terminate(); // SIGTERM
        ASSERT_TRUE(running->waitForFinished(10000));
        // A process that SIGTERM kills by default is reported as CrashExit. NormalExit with code 0
        // therefore shows that the application handled the signal and left through its own
        // shutdown.
        EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running->exitCode(), 0) << running->readAllStandardError().toStdString();
        // Read after the process has ended. In the second pass the row dates from the first, so a
        // start that added its own would give 2, and an unreadable store would give -1.
        EXPECT_EQ(metadataRows(), 1); // the schema was made once
    }
}

// History an earlier installation left, crafted so that reading it would never end (its item table
// a view over an endless sequence): the start goes on as usual, answers a second start, and ends
// on SIGTERM; the file is left as it was.
TEST_F(LaunchTest, ALegacyFileThatNeverEndsHoldsUpNeitherTheStartNorItsEnd) {
    const QString legacy = dataHome + QStringLiteral("/default.store");
    // The legacy file has to be in place before the first start, so the test creates the data
    // folder itself.
    QDir().mkpath(dataHome);
    writeStoreWithEndlessItemView(legacy);
    const QByteArray before = hashOf(legacy);
    auto running = start();
    const QDir runtime(root.filePath(QStringLiteral("runtime")));
    // The socket in the runtime folder is the sign that this instance can be reached; starting the
    // second one earlier could race with the first one's setup. QDir::System is needed because
    // sockets are special files, which QDir::Files does not list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !runtime.entryList({QStringLiteral("kestrova-*.socket")}, QDir::System).isEmpty(); },
        30000));
    // Its event loop answers: a second start hands over to it.
    auto second = start();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(running->state(), QProcess::Running);
    running->terminate(); // SIGTERM
    // The result is kept instead of asserted at once, so that a child that ignores SIGTERM is
    // killed before the assertion leaves the test.
    const bool ended = running->waitForFinished(15000);
    if (!ended)
        running->kill();
    ASSERT_TRUE(ended) << "SIGTERM did not end it";
    // Read once, after the end, because reading empties the buffer: this way the log holds
    // everything from the start to the shutdown.
    const QString log = QString::fromLocal8Bit(running->readAllStandardError());
    EXPECT_EQ(running->exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Legacy history in ") + legacy + QStringLiteral(" left out")))
        << log.toStdString();
    // The same hash as before the start shows that neither the attempt to read the file nor the
    // shutdown changed a byte of it.
    EXPECT_EQ(hashOf(legacy), before);
}

TEST_F(LaunchTest, AStartThatCannotReachTheRunningOneSaysWhyAndLeavesTheStoreAlone) {
    // The running instance's socket is gone (its runtime folder was cleaned): the lock still tells.
    auto running = start();
    const QDir runtime(root.filePath(QStringLiteral("runtime")));
    const QStringList socketName{QStringLiteral("kestrova-*.socket")};
    // The socket must have appeared before it can be removed. Without this wait the loop below
    // could find nothing, and the socket would turn up afterwards and let the second start hand
    // over normally.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !runtime.entryList(socketName, QDir::System).isEmpty(); }, 15000));
    // Removing the path does not stop the listening process; it only takes away the name by which
    // a new process could connect.
    for (const QString &socket : runtime.entryList(socketName, QDir::System))
        ASSERT_TRUE(QFile::remove(runtime.filePath(socket)));
    auto refused = start();
    ASSERT_TRUE(refused->waitForFinished(20000));
    // A refusal has its own exit status, which sets it apart from a handover, where the other
    // tests expect 0.
    EXPECT_EQ(refused->exitCode(), LaunchRefusal::exitStatus);
    const QString message = QString::fromLocal8Bit(refused->readAllStandardError());
    EXPECT_TRUE(message.contains(
        QStringLiteral("Another Kestrova is already running with the history store at ") + storeFile))
        << message.toStdString();
    running->terminate();
    ASSERT_TRUE(running->waitForFinished(10000));
    EXPECT_EQ(running->exitCode(), 0);
}

// Builds its own environment instead of using start(), which would select the offscreen platform
// and so never need a display.
TEST_F(LaunchTest, WithoutAnX11DisplayTheStartEndsWithAMessage) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited value, such as the offscreen one of a test machine, would let the application
    // start without X11.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // Covers a display that is not named and one that is named but does not answer. The second
    // case needs display :97 to be unused on the host.
    for (const QString &display : {QString(), QStringLiteral(":97")}) {
        SCOPED_TRACE(display.toStdString());
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), LaunchRefusal::exitStatus);
        EXPECT_TRUE(process.readAllStandardError().contains("X11 display"));
        // The file check shows the order of the launch: the display is tested before the store is
        // created, in both rounds.
        EXPECT_FALSE(QFileInfo::exists(storeFile)) << "nothing is opened without a display";
    }
}

TEST_F(LaunchTest, AStoreThatCannotOpenStopsTheStartWithAMessageAndKeepsItsBytes) {
    // No start has run yet, so the store's folder does not exist and the file could not be created
    // without this.
    QDir().mkpath(QFileInfo(storeFile).absolutePath());
    {
        QFile file(storeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' lack the header every SQLite database begins with, so the file has a
        // plausible size but cannot be opened as one. The enclosing block closes the file, which
        // writes the bytes out before they are hashed.
        file.write(QByteArray(4096, 'x'));
    }
    // Mode 0644, readable by group and others, so that a start which narrowed the permissions
    // before giving up would show in the last check.
    QFile::setPermissions(storeFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QByteArray before = hashOf(storeFile);

    auto process = start();
    ASSERT_TRUE(process->waitForFinished(20000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit); // no abort, no core dump
    EXPECT_EQ(process->exitCode(), LaunchRefusal::exitStatus);
    const QString message = QString::fromLocal8Bit(process->readAllStandardError());
    EXPECT_TRUE(message.contains(QStringLiteral("Kestrova couldn't open its history store at ") + storeFile))
        << message.toStdString();
    EXPECT_EQ(hashOf(storeFile), before);
    // The User flags stand for the user running the test, who owns the file here. Qt reports them
    // on top of the Owner flags, which is why this set is longer than the one given to
    // setPermissions.
    EXPECT_EQ(QFileInfo(storeFile).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// A run killed while a large copy was on its way to the store leaves that copy's private file
// beside the store; the next start removes it (and a waiting copy's file an older version left),
// and nothing else of the folder.
TEST_F(LaunchTest, FilesACopyLeftBehindAreRemovedAtTheNextStart) {
    const QDir folder(QFileInfo(storeFile).absolutePath());
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QStringList leftovers{QStringLiteral("spooled-value-Ab12Cd"),
                                QStringLiteral("pending-copy-Xy34Zw.tiff")};
    // The second name shares its prefix with a leftover and differs only in what follows, so a
    // cleanup that matched on the prefix alone would delete it and fail the test.
    const QStringList kept{QStringLiteral("notes.txt"), QStringLiteral("pending-copy-notes.txt")};
    for (const QString &name : leftovers + kept) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
    }

    auto process = start();
    // Ends when both leftovers are gone or when the process has exited, so a failed start does not
    // use up the 30 seconds. The check of the state below tells the two outcomes apart.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::none_of(leftovers.begin(), leftovers.end(),
                                [&](const QString &name) { return folder.exists(name); }) ||
                   process->state() == QProcess::NotRunning;
        },
        30000));
    EXPECT_EQ(process->state(), QProcess::Running) << process->readAllStandardError().toStdString();
    for (const QString &name : leftovers)
        EXPECT_FALSE(folder.exists(name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(folder.exists(name)) << name.toStdString();
    process->terminate();
    EXPECT_TRUE(process->waitForFinished(20000));
}

// The settings of a user: the documented file, or only what a faulty version left beside it.
class LaunchSettingsTest : public LaunchTest {
protected:
    // The base class is constructed first, so root is ready here. The folder lies under the
    // XDG_CONFIG_HOME that start() sets, where the child looks for its settings.
    QString configFolder = root.filePath(QStringLiteral("config/Kestrova"));
    QString documented = configFolder + QStringLiteral("/app.kestrova.Kestrova.json");
    QString stray = configFolder + QStringLiteral("/settings.json");

    // Writes the settings of a user who is past the first run: setup completed, example cards
    // complete. The ignored application is a recognisable value that the tests look for again
    // after the run.
    void seed(const QString &path) {
        UserDefaults settings(path);
        settings.set(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
        settings.set(SettingsKeys::ignoredApps, QStringList{QStringLiteral("KeePassXC")});
        settings.set(SettingsKeys::firstRunExampleCardsState, QStringLiteral("complete"));
    }
    // Starts the application, waits for its dashboard (it opens at every start where there is no
    // tray) and ends it; answers what it logged.
    QString runUntilTheDashboardShows() {
        auto process = start();
        QByteArray output;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Each read takes what has arrived and empties the buffer, so the pieces are
                // joined before searching; the awaited words may come split over two reads.
                output += process->readAllStandardError();
                // Only the common beginning of the message is awaited. Whether the setup screen
                // came with it is for the callers to judge from the returned log.
                return output.contains("Dashboard shown") || process->state() == QProcess::NotRunning;
            },
            60000));
        process->terminate();
        EXPECT_TRUE(process->waitForFinished(20000));
        // Picks up what was written between the last poll and the exit, including the rest of a
        // line that the wait saw only in part.
        output += process->readAllStandardError();
        return QString::fromLocal8Bit(output);
    }
    QStringList settingsFiles() const { return QDir(configFolder).entryList(QDir::Files); }
};

TEST_F(LaunchSettingsTest, TheDocumentedFileIsTheOneReadAndWritten) {
    seed(documented);
    const QString log = runUntilTheDashboardShows();
    // The finished setup was read: the dashboard opens without the setup screen.
    EXPECT_TRUE(log.contains(QStringLiteral("Dashboard shown\n"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("with the permission setup"))) << log.toStdString();
    // Comparing the whole list also rules out a second settings file appearing beside the
    // documented one.
    EXPECT_EQ(settingsFiles(), QStringList{QStringLiteral("app.kestrova.Kestrova.json")});
    // A new object reads the file after the application has ended, so this shows what is on disk
    // and not what the child held in memory.
    EXPECT_EQ(UserDefaults(documented).value(SettingsKeys::ignoredApps),
              QStringList{QStringLiteral("KeePassXC")});
}

// Only the stray file exists at the start. Afterwards its values must be found in the documented
// file, and the stray itself must survive under a new name with unchanged bytes.
TEST_F(LaunchSettingsTest, WhatAFaultyVersionLeftInSettingsJsonIsKeptAndMovedAside) {
    seed(stray);
    const QByteArray strayBytes = [&] {
        QFile file(stray);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString log = runUntilTheDashboardShows();
    EXPECT_FALSE(log.contains(QStringLiteral("with the permission setup"))) << log.toStdString();
    UserDefaults settings(documented);
    EXPECT_EQ(settings.value(SettingsKeys::permissionSetupStep), QStringLiteral("completed"));
    EXPECT_EQ(settings.value(SettingsKeys::ignoredApps), QStringList{QStringLiteral("KeePassXC")});
    const QStringList files = settingsFiles();
    // Exactly the documented file and the renamed stray: a stray that was copied but left in place
    // would make three.
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("app.kestrova.Kestrova.json")));
    // The suffix after "merged-" is not fixed, so the name is found by its beginning. value(0)
    // gives an empty string when nothing matches, which the next check reports, where indexing an
    // empty list would be invalid.
    const QString movedTo = files.filter(QStringLiteral("settings.json.merged-")).value(0);
    ASSERT_FALSE(movedTo.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
    QFile moved(configFolder + QLatin1Char('/') + movedTo);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), strayBytes);
}

// Old items of every kind, counted large, in the store a start opens.
void fillWithOldLargeItems(const QString &storeFile) {
    QDir().mkpath(QFileInfo(storeFile).absolutePath());
    auto history = TestStore::openAt(storeFile);
    ASSERT_TRUE(history);
    for (const char *type : {"text", "link", "code", "image", "file", "color"}) {
        ItemPtr item = makeTextItem(QLatin1String(type), testTime(1), QLatin1String(type)); // years old
        // Only the recorded size is large, the content stays a short word. Six items of 300 MiB
        // count as 1800 MiB, far above the 5 MB budget of the settings, so applying that budget
        // would have to delete something.
        item->setStoredDataByteCount(300 * 1024 * 1024);
        history->mainContext().insert(item);
    }
    // save() gives something that tests true on failure, hence the negated check. The store is
    // closed when the function returns, before the application opens it.
    ASSERT_FALSE(history->mainContext().save());
}

// Retention periods and a budget written into the settings file by hand, none of them one the
// Storage page offers, are refused at start with a line each: the launch's cleanup deletes nothing.
TEST_F(LaunchSettingsTest, HandWrittenPeriodsAndABudgetThePageDoesNotOfferDeleteNothingAtStart) {
    QDir().mkpath(configFolder);
    // Written as raw text because the point is content a user typed. The values cover a negative
    // fraction, a string under a number type, a negative integer, a huge but finite double, a
    // number beyond 64 bits, a bool, and a budget that is a proper number but not one on offer.
    HistoryFixture::writeFile(documented, R"({"format": 1, "values": {
        "permissionSetupStep": {"type": "string", "value": "completed"},
        "firstRunExampleCardsState": {"type": "string", "value": "complete"},
        "textRetentionValue": {"type": "double", "value": -0.4},
        "linkRetentionValue": {"type": "double", "value": "5"},
        "codeRetentionValue": {"type": "integer", "value": -1},
        "imageRetentionValue": {"type": "double", "value": 1e308},
        "fileRetentionValue": {"type": "double", "value": 99999999999999999999},
        "colorRetentionValue": {"type": "bool", "value": false},
        "storageBudgetMB": {"type": "double", "value": 5}}})");
    fillWithOldLargeItems(storeFile);

    auto process = start();
    const QStringList keys{"textRetentionValue",  "linkRetentionValue", "codeRetentionValue",
                           "imageRetentionValue", "fileRetentionValue", "colorRetentionValue",
                           "storageBudgetMB"};
    QString log;
    // Retention reads the six periods, then the budget runs: once every refusal is told, the
    // launch's cleanup is over.
    const bool told = QTest::qWaitFor(
        [&] {
            log += QString::fromLocal8Bit(process->readAllStandardError());
            return std::all_of(keys.begin(), keys.end(),
                               [&](const QString &key) {
                                   // Looks for the quoted key followed by the words of the
                                   // refusal, so a key mentioned in another message does not count
                                   // as refused.
                                   return log.contains(QLatin1Char('"') + key + QStringLiteral("\", which"));
                               }) ||
                   process->state() == QProcess::NotRunning;
        },
        60000);
    process->terminate();
    EXPECT_TRUE(process->waitForFinished(20000));
    log += QString::fromLocal8Bit(process->readAllStandardError());
    EXPECT_TRUE(told) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("refused -0.4 for \"textRetentionValue\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("refused 5 for \"storageBudgetMB\""))) << log.toStdString();

    auto history = TestStore::openAt(storeFile, true);
    ASSERT_TRUE(history);
    // All six items are still live: neither their age nor their recorded size led to a deletion.
    EXPECT_EQ(liveTexts(history->mainContext()).size(), 6);
}

// What the user deleted in a run that ended within the undo window goes at the next start, also
// while history an earlier installation left holds automatic cleanup off (which keeps an item
// carrying a deletion date, a cleanup's business).
TEST_F(LaunchSettingsTest, AnEarlierRunsDeletionsGoAtStartWhileLegacyHistoryHoldsCleanupOff) {
    seed(documented);
    QDir().mkpath(dataHome);
    {
        // An ordinary, readable store with one item at the legacy path; its presence is what holds
        // cleanup off during the start. The block closes it before the application runs.
        auto legacy = TestStore::openAt(dataHome + QStringLiteral("/default.store"));
        ASSERT_TRUE(legacy);
        legacy->mainContext().insert(
            makeTextItem(QStringLiteral("from the earlier installation"), testTime(1)));
        ASSERT_FALSE(legacy->mainContext().save());
    }
    QDir().mkpath(QFileInfo(storeFile).absolutePath());
    {
        auto history = TestStore::openAt(storeFile);
        ASSERT_TRUE(history);
        ModelContext &context = history->mainContext();
        ItemPtr deleted = makeTextItem(QStringLiteral("deleted by the user"), testTime(2));
        ItemPtr marked = makeTextItem(QStringLiteral("marked"), testTime(3));
        // The contrast to the item set aside below: this one only carries a deletion date, and
        // must still be there at the end.
        marked->setDeletedAt(testTime(4));
        for (const ItemPtr &item : {makeTextItem(QStringLiteral("kept"), testTime(1)), deleted, marked})
            context.insert(item);
        ASSERT_FALSE(context.save());
        // Done after the save, when the rows are in the store. Setting a row aside is how the
        // earlier run's deletion is recorded, and the start is expected to finish it.
        ASSERT_FALSE(context.setAsideRows(Item::entityIndex(), {deleted->persistentKey()}));
    }

    auto process = start();
    const bool purged = QTest::qWaitFor(
        [&] {
            // The store is opened afresh at each poll to see what the other process has written by
            // then. An open that fails just counts as not yet, so the null check must come before
            // the context is used.
            auto history = TestStore::openAt(storeFile, true);
            return (history && history->mainContext().setAsideKeys(Item::entityIndex())->isEmpty()) ||
                   process->state() == QProcess::NotRunning;
        },
        60000);
    process->terminate();
    EXPECT_TRUE(process->waitForFinished(20000));
    const QString log = QString::fromLocal8Bit(process->readAllStandardError());
    EXPECT_TRUE(purged) << log.toStdString();
    auto history = TestStore::openAt(storeFile, true);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->mainContext().setAsideKeys(Item::entityIndex())->isEmpty());
    // Only the item that was set aside is gone. Had cleanup run as well, "marked" would be missing
    // too.
    EXPECT_EQ(savedTexts(history->mainContext()), (QStringList{"kept", "marked"})) << log.toStdString();
}

TEST_F(LaunchTest, ASecondInitialiserInOneProcessIsRefusedUntilTheFirstEnds) {
    UserDefaults defaults(root.filePath(QStringLiteral("config/Kestrova/settings.json")));
    // The environment holds a pointer to defaults, so that object is declared first and outlives
    // each instance made from it.
    const KestrovaApp::Environment environment{dataHome, root.filePath(QStringLiteral("home")),
                                               QStringLiteral("app.kestrova.Kestrova"), false, &defaults};
    StoreError error;
    auto first = KestrovaApp::initialize(environment, &error);
    ASSERT_TRUE(first);
    EXPECT_FALSE(KestrovaApp::initialize(environment, &error));
    EXPECT_EQ(error.kind, StoreError::Kind::InUse);
    // Destroying the first instance is what frees the store. The same call with the same
    // environment, refused as InUse a moment ago, must now succeed, so the refusal depends on a
    // living instance and not on a mark left for the whole process.
    first.reset();
    EXPECT_TRUE(KestrovaApp::initialize(environment, &error));
}

} // namespace
