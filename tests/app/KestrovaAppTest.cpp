/*
 * Starts the app in throwaway home folders and checks what the start leaves on disk and in the
 * settings. The fixture derives its paths from one temporary folder and hands them, with a
 * UserDefaults, to KestrovaApp::initialize. That call yields an app owning an open store, or
 * nothing plus a filled StoreError. The first-run card state ties the tests together: it is
 * decided from what exists before the start, so a test must put its files and settings in place
 * before it calls initialize.
 */
#include "app/KestrovaApp.h"
#include "model/Item.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class KestrovaAppTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and the three
    // paths below are built from it. Its destructor removes the whole tree.
    QTemporaryDir root;
    QString home = root.filePath(QStringLiteral("home"));
    QString support = root.filePath(QStringLiteral("home/.local/share"));
    // Only the path is prepared here. The file does not exist until something is stored, which
    // lets a test check that nothing was written.
    QString settingsPath = root.filePath(QStringLiteral("home/.config/Kestrova/settings.json"));

    // The settings go in by address, so the caller's object has to stay alive for as long as the
    // returned environment is in use.
    KestrovaApp::Environment environment(UserDefaults &defaults, bool storeInMemory = false) {
        return {support, home, QStringLiteral("app.kestrova.Kestrova"), storeInMemory, &defaults};
    }
    // Leaves an empty file at the path, making the parent folders first because QFile does not
    // create them. A failed assertion in here ends only this helper, not the calling test.
    void touch(const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Keeps only the permission bits: a regular file's raw mode of 0100600 comes back as 0600. The
    // struct starts zeroed, so a path that cannot be read gives 0 and fails a comparison with 0600
    // or 0700.
    static int mode(const QString &path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return int(info.st_mode & 0777);
    }
};

TEST_F(KestrovaAppTest, RegistersTheDefaultOfEveryKeyWithoutWritingThem) {
    UserDefaults defaults(settingsPath);
    KestrovaApp::registerDefaultSettings(defaults);
    for (const Setting *setting : SettingsKeys::all()) {
        // A key that starts unset (a decision not made yet, a one-shot request) stays unset.
        EXPECT_EQ(defaults.object(setting->name()), setting->defaultValue()) << setting->name().toStdString();
        // Compared apart from the value, since QVariant treats numbers of different types as
        // equal: an int 4 would pass for a double 4.0 in the check above.
        EXPECT_EQ(defaults.object(setting->name()).metaType(), setting->defaultValue().metaType())
            << setting->name().toStdString();
    }
    EXPECT_FALSE(defaults.object(SettingsKeys::permissionSetupStep).isValid());
    // Registered defaults answer reads but are not stored keys. If they counted as stored, a first
    // start would look like one with earlier settings.
    EXPECT_TRUE(defaults.persistentKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(settingsPath));

    // The stored 2.0 hides the registered default. Removing it must bring back 4.0, not an unset
    // value or zero.
    defaults.setValue(SettingsKeys::textRetentionValue, 2.0);
    defaults.remove(SettingsKeys::textRetentionValue);
    EXPECT_EQ(defaults.doubleValue(SettingsKeys::textRetentionValue), 4.0);
}

TEST_F(KestrovaAppTest, ExampleCardStateIsDecidedOnce) {
    const struct {
        bool existingData;
        bool hadDefaults;
        const char *state;
    } cases[] = {{false, false, "pending"},
                 {true, false, "complete"},
                 {false, true, "complete"},
                 {true, true, "complete"}};
    for (const auto &c : cases) {
        QTemporaryDir folder;
        // A new settings file for each row, because a state decided by one row would be kept by
        // the next.
        UserDefaults defaults(folder.filePath(QStringLiteral("s.json")));
        KestrovaApp::initializeFirstRunExampleCardsState(c.existingData, c.hadDefaults, defaults);
        EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), QString::fromLatin1(c.state));
    }

    // A decision already stored, of any type, stays.
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("s.json")));
    defaults.setValue(SettingsKeys::firstRunExampleCardsState, 7);
    // With both flags false an undecided key would become "pending", so finding the 7 again shows
    // that the stored value was left alone.
    KestrovaApp::initializeFirstRunExampleCardsState(false, false, defaults);
    EXPECT_EQ(defaults.object(SettingsKeys::firstRunExampleCardsState), QVariant::fromValue(qlonglong(7)));
}

TEST_F(KestrovaAppTest, FirstStartOnACleanAccountOpensAPrivateStoreAndMakesCardsPending) {
    UserDefaults defaults(settingsPath);
    StoreError error;
    auto app = KestrovaApp::initialize(environment(defaults), &error);
    ASSERT_TRUE(app) << error.description().toStdString();
    // Compared by address: the shared context has to be the very one the app's container owns, not
    // a second context on the same store.
    EXPECT_EQ(sharedModelContext(), &app->container().mainContext());
    EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), QStringLiteral("pending"));

    const QString store = support + QStringLiteral("/Kestrova/History/default.store");
    EXPECT_TRUE(QFile::exists(store));
    // Only the owner may read the history: 0600 on the store file, and 0700 on both folders above
    // it.
    EXPECT_EQ(mode(store), 0600);
    EXPECT_EQ(mode(support + QStringLiteral("/Kestrova/History")), 0700);
    EXPECT_EQ(mode(support + QStringLiteral("/Kestrova")), 0700);
    // Destroying the app must also withdraw the shared context, or later callers would reach into
    // a store that is gone.
    app.reset();
    EXPECT_EQ(sharedModelContext(), nullptr);
}

TEST_F(KestrovaAppTest, ExistingDataOrSettingsMakeCardsComplete) {
    // Only an earlier installation's store exists, in one of the places the launch looks for it; a
    // store where no search looks (another system's folders) counts for nothing.
    const struct {
        const char *where;
        const char *state;
    } earlier[] = {
        {"/.local/share/default.store", "complete"},
        {"/.var/app/app.kestrova.Kestrova/data/default.store", "complete"},
        {"/Library/Containers/app.kestrova.Kestrova/Data/Library/Application Support/default.store",
         "pending"},
    };
    for (const auto &c : earlier) {
        SCOPED_TRACE(c.where);
        QTemporaryDir other;
        const QString otherHome = other.filePath(QStringLiteral("home"));
        // Each relative place starts with a slash, so it is appended to the home as it stands.
        touch(otherHome + QString::fromUtf8(c.where));
        UserDefaults defaults(other.filePath(QStringLiteral("s.json")));
        // The support folder is the home's .local/share, so the first row's file lies directly in
        // it and not in the Kestrova/History folder where this start creates its own store.
        KestrovaApp::Environment env{otherHome + QStringLiteral("/.local/share"), otherHome,
                                     QStringLiteral("app.kestrova.Kestrova"), false, &defaults};
        auto app = KestrovaApp::initialize(env, nullptr);
        ASSERT_TRUE(app);
        EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), QString::fromLatin1(c.state));
    }
    {
        // A settings file that exists but holds no key counts as no settings.
        QTemporaryDir other;
        touch(other.filePath(QStringLiteral("empty.json")));
        QFile file(other.filePath(QStringLiteral("empty.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"format\": 1, \"values\": {}}");
        // Closing flushes the buffered text, so the UserDefaults built next reads the complete
        // file.
        file.close();
        UserDefaults defaults(other.filePath(QStringLiteral("empty.json")));
        KestrovaApp::Environment env{other.filePath(QStringLiteral("support")),
                                     other.filePath(QStringLiteral("home")),
                                     QStringLiteral("app.kestrova.Kestrova"), false, &defaults};
        auto app = KestrovaApp::initialize(env, nullptr);
        ASSERT_TRUE(app);
        EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), QStringLiteral("pending"));
    }
    {
        QTemporaryDir other;
        UserDefaults defaults(other.filePath(QStringLiteral("s.json")));
        // Stored before the start, and with no earlier store around, so this one setting alone has
        // to turn "pending" into "complete".
        defaults.setValue(SettingsKeys::hudPosition, QStringLiteral("Mouse Pointer"));
        KestrovaApp::Environment env{other.filePath(QStringLiteral("support")),
                                     other.filePath(QStringLiteral("home")),
                                     QStringLiteral("app.kestrova.Kestrova"), false, &defaults};
        auto app = KestrovaApp::initialize(env, nullptr);
        ASSERT_TRUE(app);
        EXPECT_EQ(defaults.string(SettingsKeys::firstRunExampleCardsState), QStringLiteral("complete"));
    }
}

TEST_F(KestrovaAppTest, AStoreInMemoryLeavesNoFolderAndDecidesNothing) {
    UserDefaults defaults(settingsPath);
    auto app = KestrovaApp::initialize(environment(defaults, true), nullptr);
    ASSERT_TRUE(app);
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/Kestrova")));
    // Unset, not "pending": a start in memory leaves the decision to a later start with a store on
    // disk.
    EXPECT_FALSE(defaults.object(SettingsKeys::firstRunExampleCardsState).isValid());
    ModelContext &context = app->container().mainContext();
    context.insert(Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("text"),
                                 .textContent = QStringLiteral("in memory"),
                                 .timestamp = QDateTime::currentDateTimeUtc()}));
    // The result of save holds an error when it fails, so false means success.
    EXPECT_FALSE(context.save());
    EXPECT_EQ(*context.fetchCount(FetchDescriptor<Item>()), 1);
}

TEST_F(KestrovaAppTest, AnUnwritableStoreFolderIsReported) {
    touch(support + QStringLiteral("/Kestrova")); // a file where the folder should be
    UserDefaults defaults(settingsPath);
    StoreError error;
    EXPECT_FALSE(KestrovaApp::initialize(environment(defaults), &error));
    EXPECT_EQ(error.kind, StoreError::Kind::Io);
}

// A start refused once the lock is taken (a store that cannot be opened) removes its lock file:
// nothing of it is left behind, and the next start takes the lock as usual.
TEST_F(KestrovaAppTest, ARefusedStartLeavesNoLockFileBehind) {
    const QString store = KestrovaApp::storePath(support);
    // mkpath also creates the parents, so the lock file has a folder to go in and only the opening
    // of the store fails.
    ASSERT_TRUE(QDir().mkpath(store)); // a folder where the store should be
    UserDefaults defaults(settingsPath);
    StoreError error;
    EXPECT_FALSE(KestrovaApp::initialize(environment(defaults), &error));
    EXPECT_FALSE(QFileInfo::exists(KestrovaApp::lockPath(support)));

    // rmdir removes only an empty folder, so this also proves that the refused start put nothing
    // inside. The parents stay.
    ASSERT_TRUE(QDir().rmdir(store));
    auto app = KestrovaApp::initialize(environment(defaults), &error);
    ASSERT_TRUE(app) << error.description().toStdString();
    // While the app runs its lock file is there, which shows that the check after the refused
    // start looked at the right path.
    EXPECT_TRUE(QFileInfo::exists(KestrovaApp::lockPath(support)));
}

} // namespace
