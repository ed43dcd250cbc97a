/*
 * Exercises the JSON-backed settings store against real files in temporary folders: typed values,
 * registered fallbacks, change signals, delayed writes, merging with edits by others, and files
 * that cannot be used. Most tests change one object, let it write through synchronize() or its
 * destructor, and then judge the result with a second object or by parsing the file. The
 * outside-edit tests add a file watch and wait in the event loop for it. The special-file tests
 * run the store on a worker thread, since opening a FIFO could otherwise block the whole test.
 * Those objects must also be destroyed on that thread.
 */
#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test its own settings path. The folder must be declared before the path, whose
// initialiser uses it, and the Kestrova subfolder does not exist yet, so the store has to create
// it.
class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("Kestrova/settings.json"));
};

// A type must survive the trip through JSON, which has a single number type and no NaN or
// infinity.
TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossAReload) {
    {
        // The object ends with this scope and writes what is pending, so the reload below reads
        // from disk.
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("bool"), true);
        defaults.setValue(QStringLiteral("integer"), 9);
        // This is 2 to the power of 53, plus 1. Stored as a JSON double it would come back as
        // 9007199254740992.
        defaults.setValue(QStringLiteral("big"),
                          qint64(9'007'199'254'740'993)); // beyond a double's precision
        defaults.setValue(QStringLiteral("double"), 4.0);
        defaults.setValue(QStringLiteral("nan"), std::nan(""));
        defaults.setValue(QStringLiteral("infinity"), -INFINITY);
        defaults.setValue(QStringLiteral("string"), QStringLiteral("2"));
        defaults.setValue(QStringLiteral("list"), QStringList{"Terminal", "1Password"});
    }
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.object(QStringLiteral("bool")).metaType().id(), QMetaType::Bool);
    // Set as an int, read back as a 64-bit integer: the file has one integer type.
    EXPECT_EQ(reloaded.object(QStringLiteral("integer")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("big")), 9'007'199'254'740'993);
    // 4.0 has no fraction, yet it must not turn into an integer.
    EXPECT_EQ(reloaded.object(QStringLiteral("double")).metaType().id(), QMetaType::Double);
    // NaN is unequal to itself, so it cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(reloaded.doubleValue(QStringLiteral("nan"))));
    EXPECT_EQ(reloaded.doubleValue(QStringLiteral("infinity")), -INFINITY);
    EXPECT_EQ(reloaded.object(QStringLiteral("string")).metaType().id(), QMetaType::QString);
    EXPECT_EQ(reloaded.stringList(QStringLiteral("list")), (QStringList{"Terminal", "1Password"}));
    EXPECT_EQ(reloaded.persistentKeys().size(), 8);
}

// Reads look at the stored value first and fall back to the registered one. Removing the stored
// 1.0 uncovers the registered 4.0 again; a key with neither gives an invalid QVariant.
TEST_F(UserDefaultsTest, StoredValueWinsOverRegisteredUntilRemoved) {
    UserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("textRetentionValue"), 4.0}});
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("textRetentionValue")), 4.0);
    // A registered default answers reads but does not count as stored.
    EXPECT_FALSE(defaults.hasPersistentValue(QStringLiteral("textRetentionValue")));
    EXPECT_FALSE(QFile::exists(path)); // registering writes nothing

    defaults.setValue(QStringLiteral("textRetentionValue"), 1.0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("textRetentionValue")), 1.0);
    defaults.remove(QStringLiteral("textRetentionValue"));
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("textRetentionValue")), 4.0);
    EXPECT_FALSE(defaults.object(QStringLiteral("unknown")).isValid());
}

// The typed reads differ in how far they convert. number() is strict and gives nullopt for text,
// while integerValue() and doubleValue() parse it: the text "2" is no number for the first and 2
// for the others.
TEST_F(UserDefaultsTest, TypedReadsFollowThePlatformConversions) {
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("text2"), QStringLiteral("2"));
    defaults.setValue(QStringLiteral("textYes"), QStringLiteral("YES"));
    defaults.setValue(QStringLiteral("textNo"), QStringLiteral("no"));
    defaults.setValue(QStringLiteral("int2"), 2);
    defaults.setValue(QStringLiteral("double"), 2.75);
    defaults.setValue(QStringLiteral("true"), true);
    defaults.setValue(QStringLiteral("list"), QStringList{"a"});

    // Text is never a number, whatever it says.
    EXPECT_EQ(defaults.number(QStringLiteral("text2")), std::nullopt);
    EXPECT_EQ(defaults.number(QStringLiteral("int2")), 2.0);
    // A stored bool counts as a number, 1 for true.
    EXPECT_EQ(defaults.number(QStringLiteral("true")), 1.0);
    EXPECT_EQ(defaults.number(QStringLiteral("list")), std::nullopt);
    EXPECT_EQ(defaults.number(QStringLiteral("missing")), std::nullopt);

    EXPECT_EQ(defaults.integerValue(QStringLiteral("text2")), 2);
    // The fraction is cut off, not rounded: 2.75 gives 2, where rounding would give 3.
    EXPECT_EQ(defaults.integerValue(QStringLiteral("double")), 2);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("text2")), 2.0);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("textYes")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("textNo")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("int2")));
    // A list has no truth value and reads as false, just as a missing key does.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("list")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("missing")));
    EXPECT_EQ(defaults.string(QStringLiteral("int2")), QStringLiteral("2"));
    // A number converts to a string, but a list does not, nor does a string become a list of one.
    EXPECT_EQ(defaults.string(QStringLiteral("list")), std::nullopt);
    EXPECT_EQ(defaults.stringList(QStringLiteral("text2")), std::nullopt);
}

// A signal means that what a read returns has changed, not that something was stored.
TEST_F(UserDefaultsTest, EveryRealChangeIsSignalledOnceAndWrittenAtomically) {
    UserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("on"), true}});
    QSignalSpy changed(&defaults, &UserDefaults::changed);
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.setValue(QStringLiteral("a"), 1);     // the same value: silent
    defaults.setValue(QStringLiteral("on"), true); // stored, but it read so already: silent
    defaults.remove(QStringLiteral("a"));
    defaults.remove(QStringLiteral("a"));                        // nothing to remove: no signal
    defaults.setValue(QStringLiteral("a"), QStringLiteral("1")); // text is another value than 1
    // The three are the first set of "a", its removal, and the set to text. The count is asserted
    // because first() below needs an entry.
    ASSERT_EQ(changed.count(), 3);
    // The silent set was still stored, so the value stays true even if the registered default
    // changes later.
    EXPECT_TRUE(defaults.hasPersistentValue(QStringLiteral("on")));
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("a"));
    EXPECT_TRUE(defaults.synchronize());
    // Only the settings file itself is left behind, no temporary files.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), (QStringList{"settings.json"}));
    // A type the file format has no form for is turned down with false.
    EXPECT_FALSE(defaults.setValue(QStringLiteral("refused"), QVariant::fromValue(QSize(1, 2))));
}

// Writes are put off until the event loop runs, which lets ten changes share one write. The
// destructor must write whatever is still waiting.
TEST_F(UserDefaultsTest, ChangesInOneBurstAreWrittenOnceAndBeforeTheObjectGoes) {
    {
        UserDefaults defaults(path);
        for (int i = 0; i < 10; ++i)
            defaults.setValue(QStringLiteral("key%1").arg(i), i);
        EXPECT_FALSE(QFile::exists(path)); // nothing written yet: the burst is still going on
        // Waiting runs the event loop, which the delayed write depends on; a plain sleep would not
        // let it happen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 10000));
        // All ten keys are there at the first sight of the file, so it was not written after the
        // first change alone.
        EXPECT_EQ(UserDefaults(path).persistentKeys().size(), 10);

        defaults.setValue(QStringLiteral("last"), true); // pending when the object goes
    }
    EXPECT_TRUE(UserDefaults(path).boolValue(QStringLiteral("last")));
}

// Gives empty bytes when the file cannot be opened, the same as for an empty file. Opening a FIFO
// here would block, so callers that may meet one check the file type first.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites in place and keeps the same file, unlike the store, which replaces it. A failed
// assertion leaves this helper but not the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the user wrote survives a file Kestrova cannot read: moved aside whole, or kept in place.
TEST_F(UserDefaultsTest, BadFilesKeepTheirBytes) {
    // Serves as the source of the truncated case: without its last brace it is no longer JSON.
    const QByteArray good =
        R"({"format": 1, "values": {"captureEnabled": {"type": "bool", "value": false}}})";
    const struct {
        const char *name;
        QByteArray bytes;
        // True when the whole file is unusable and must be renamed; false when it stays in place
        // because just some entries are unreadable.
        bool movedAside;
        // The keys that must be readable once the file is loaded.
        QStringList readKeys;
    } cases[] = {
        {"truncated", good.left(good.size() - 1), true, {}},
        {"random bytes", QByteArray("\x8f\x01\xff{\x00garbage\xfe", 14), true, {}},
        {"empty", QByteArray(), true, {}},
        {"array", "[1, 2, 3]", true, {}},
        {"values not an object", R"({"format": 1, "values": [true]})", true, {}},
        {"wrong types",
         R"({"format": 1, "future": {"x": 1}, "values": {)"
         R"("ignoredApps": {"type": "stringList", "value": ["Terminal", 3]},)"
         R"("storageBudget": {"type": "integer", "value": 5.5},)"
         R"("odd": 7,)"
         R"("captureEnabled": {"type": "bool", "value": false}}})",
         false,
         {"captureEnabled"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Kestrova/settings.json"));
        writeFile(file, c.bytes);
        {
            UserDefaults defaults(file);
            EXPECT_EQ(defaults.persistentKeys(), c.readKeys);
            EXPECT_EQ(!defaults.damagedFileMovedTo().isEmpty(), c.movedAside);
            if (c.movedAside) {
                // Compares bytes, so a file that was parsed and written again would not pass as
                // moved.
                EXPECT_EQ(readAll(defaults.damagedFileMovedTo()), c.bytes);
                EXPECT_TRUE(QFileInfo(defaults.damagedFileMovedTo())
                                .fileName()
                                .startsWith(QStringLiteral("settings.json.damaged-")));
            }
            // Forces a write to the original path, which must leave the moved file alone and carry
            // over the entries that were not understood.
            defaults.setValue(QStringLiteral("added"), true);
            ASSERT_TRUE(defaults.synchronize());
            if (c.movedAside) {
                EXPECT_EQ(readAll(defaults.damagedFileMovedTo()), c.bytes); // still there after the write
            }
        }
        if (!c.movedAside) {
            // The entries that could not be read are in the file as they were, beside the new one.
            const QJsonObject root = QJsonDocument::fromJson(readAll(file)).object();
            // Both sides are compared as parsed JSON, because the store may lay out or order the
            // text differently.
            const QJsonObject original = QJsonDocument::fromJson(c.bytes).object();
            const QJsonObject values = root.value(QStringLiteral("values")).toObject();
            for (const char *key : {"ignoredApps", "storageBudget", "odd"})
                EXPECT_EQ(values.value(QLatin1String(key)),
                          original.value(QStringLiteral("values")).toObject().value(QLatin1String(key)))
                    << key;
            // Unknown members beside "values" are carried over as well, so settings written by
            // another program or release are not lost.
            EXPECT_EQ(root.value(QStringLiteral("future")), original.value(QStringLiteral("future")));
            EXPECT_TRUE(values.contains(QStringLiteral("added")));
            EXPECT_FALSE(UserDefaults(file).boolValue(QStringLiteral("captureEnabled")));
        }
    }
}

// Unreadable entries are kept through a write, but not against an explicit change. "b" is a bare 3
// with no type and is not read as a value, yet remove() must still take it out of the file.
TEST_F(UserDefaultsTest, SettingAnUnreadEntryReplacesIt) {
    writeFile(path, R"({"format": 1, "values": {"a": {"type": "integer", "value": 5}, "b": 3}})");
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("a"), 7);
        defaults.remove(QStringLiteral("b"));
    }
    const QJsonObject values =
        QJsonDocument::fromJson(readAll(path)).object().value(QStringLiteral("values")).toObject();
    // Comparing the whole key list shows that "b" is gone and nothing else was added.
    EXPECT_EQ(values.keys(), (QStringList{"a"}));
    EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("a")), 7);
}

// People who edit the file write numbers as JSON numbers; they are read as such, and written back
// in the file's own form.
TEST_F(UserDefaultsTest, HandWrittenNumbersAreReadWhenTheirTypeCanHoldThem) {
    const struct {
        // The JSON of one entry, placed under the key "n".
        const char *entry;
        QVariant expected; // invalid: not read, kept in the file as it was
    } cases[] = {
        {R"({"type": "integer", "value": 5})", QVariant::fromValue(qlonglong(5))},
        {R"({"type": "integer", "value": -3.0})", QVariant::fromValue(qlonglong(-3))},
        {R"({"type": "integer", "value": 9007199254740993})",
         QVariant::fromValue(qlonglong(9007199254740993))},
        {R"({"type": "integer", "value": 5.5})", QVariant()},
        {R"({"type": "integer", "value": 1e30})", QVariant()},
        {R"({"type": "double", "value": 2})", QVariant(2.0)},
        {R"({"type": "double", "value": 0.25})", QVariant(0.25)},
        {R"({"type": "bool", "value": 1})", QVariant()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.json"));
        // Closes the two braces the prefix opens, for "values" and for the root object.
        writeFile(file, QByteArray(R"({"format": 1, "values": {"n": )") + c.entry + "}}");
        {
            UserDefaults defaults(file);
            const QVariant read = defaults.persistentObject(QStringLiteral("n"));
            // Checked apart from the value, since QVariant can compare an integer and a double as
            // equal: 2 and 2.0 would pass for each other.
            EXPECT_EQ(read.metaType(), c.expected.metaType());
            EXPECT_EQ(read, c.expected);
            // A change to another key makes the store write the file at the end of the scope, "n"
            // included.
            defaults.setValue(QStringLiteral("other"), true);
        }
        const QJsonValue written = QJsonDocument::fromJson(readAll(file))
                                       .object()
                                       .value(QStringLiteral("values"))
                                       .toObject()
                                       .value(QStringLiteral("n"));
        if (c.expected.isValid()) {
            // Written back as Kestrova writes numbers, and read again as the same value.
            EXPECT_TRUE(written.toObject().value(QStringLiteral("value")).isString());
            EXPECT_EQ(UserDefaults(file).persistentObject(QStringLiteral("n")), c.expected);
        } else {
            // 5.5 as an integer, 1e30 beyond 64 bits, and 1 as a bool are kept exactly as they
            // were found.
            EXPECT_EQ(written, QJsonDocument::fromJson(c.entry).object());
        }
    }
}

// Another program edits the file while we run (README asks users to set the sync location there).
class UserDefaultsOutsideEditTest : public UserDefaultsTest {
protected:
    // Writes the file as another program would: a new file renamed over the old one.
    void editOutside(const std::function<void(UserDefaults &)> &edit) {
        // A second store on the same path plays the other program. It reads the current file
        // first, so its write keeps the keys already there.
        UserDefaults other(path);
        edit(other);
        // The edit must be on disk before the caller starts waiting for it.
        ASSERT_TRUE(other.synchronize());
    }
    // Reads the file directly, so the result does not depend on the store under test.
    static QJsonObject valuesIn(const QString &file) {
        return QJsonDocument::fromJson(readAll(file)).object().value(QStringLiteral("values")).toObject();
    }
};

// Follows one edit from the file into memory and through the next write. The order matters: the
// store writes its file, then watches it, and just then the spy is attached, so "start" is not
// counted.
TEST_F(UserDefaultsOutsideEditTest, AnEditIsReadAnnouncedOnceAndKeptByTheNextOwnWrite) {
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("start"), true);
    ASSERT_TRUE(defaults.synchronize());
    defaults.watchFile();
    QSignalSpy changed(&defaults, &UserDefaults::changed);

    editOutside(
        [](UserDefaults &other) { other.setValue(QStringLiteral("syncFolder"), QStringLiteral("/srv/k")); });
    // The watch reports through the event loop, so the test has to wait, with a generous limit for
    // slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000)) << changed.count();
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("syncFolder"));
    EXPECT_EQ(defaults.string(QStringLiteral("syncFolder")), QStringLiteral("/srv/k"));

    // Our own write (pausing, say) keeps the edit, and does not announce it again.
    defaults.setValue(QStringLiteral("isTrackingPaused"), true);
    ASSERT_TRUE(defaults.synchronize());
    // QJsonObject returns its keys sorted, hence the alphabetical list.
    EXPECT_EQ(valuesIn(path).keys(), (QStringList{"isTrackingPaused", "start", "syncFolder"}));
    // A second edit, of another key, arrives after whatever our write set off.
    editOutside([](UserDefaults &other) { other.setValue(QStringLiteral("second"), 2); });
    // Events set off by the store's own write are handled during this wait too, so a false
    // announcement from them would show up in the list below.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return defaults.hasPersistentValue(QStringLiteral("second")); }, 10000));
    QStringList announced;
    for (const QList<QVariant> &signal : std::as_const(changed))
        announced << signal.first().toString();
    // The exact list rules out repeats: announcing syncFolder again after the own write would make
    // four entries.
    EXPECT_EQ(announced, (QStringList{"syncFolder", "isTrackingPaused", "second"}));
}

// Three sources meet in one write: what this object last knew, its unsaved changes, and what the
// file holds by now. Unsaved changes win, removals included, and the rest comes from the file.
TEST_F(UserDefaultsOutsideEditTest, AWriteMergesOntoWhatTheFileHoldsNow) {
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("ours"), 1);
    defaults.setValue(QStringLiteral("both"), 1);
    defaults.setValue(QStringLiteral("removedHere"), 1);
    ASSERT_TRUE(defaults.synchronize());

    // Not watched, and written before any watcher could tell: the write itself must merge.
    defaults.setValue(QStringLiteral("ours"), 2);
    defaults.setValue(QStringLiteral("both"), 2);
    defaults.remove(QStringLiteral("removedHere"));
    editOutside([](UserDefaults &other) {
        other.setValue(QStringLiteral("theirs"), 3);
        other.setValue(QStringLiteral("both"), 3);
        other.setValue(QStringLiteral("removedHere"), 3);
    });
    // Attached after the own changes, so it records just what the merge brings in.
    QSignalSpy changed(&defaults, &UserDefaults::changed);
    ASSERT_TRUE(defaults.synchronize());

    UserDefaults reread(path);
    EXPECT_EQ(reread.integerValue(QStringLiteral("ours")), 2);
    EXPECT_EQ(reread.integerValue(QStringLiteral("theirs")), 3);
    // A key changed on both sides keeps this process's change: it was made, and shown, here.
    EXPECT_EQ(reread.integerValue(QStringLiteral("both")), 2);
    // The other side set it to 3, but the removal made here is a change as well and wins.
    EXPECT_FALSE(reread.hasPersistentValue(QStringLiteral("removedHere")));
    // "theirs" is the single key whose value changed for readers of this object; "both" already
    // read as 2 and "removedHere" as missing.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("theirs"));
}

// A broken edit must cost neither the other program's bytes nor the values in memory.
TEST_F(UserDefaultsOutsideEditTest, ADamagedEditIsMovedAsideAndTheCurrentValuesWrittenBack) {
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("kept"), QStringLiteral("yes"));
    ASSERT_TRUE(defaults.synchronize());
    defaults.watchFile();
    QSignalSpy movedAside(&defaults, &UserDefaults::damagedFileMovedAside);

    const QByteArray damaged = R"({"format": 1, "values": {"kept": )";
    // Cut off in the middle of an entry and written in place, as an interrupted save would leave
    // it.
    writeFile(path, damaged);
    ASSERT_TRUE(movedAside.wait(10000));
    const QString target = movedAside.first().first().toString();
    EXPECT_TRUE(QFileInfo(target).fileName().startsWith(QStringLiteral("settings.json.damaged-")));
    EXPECT_EQ(readAll(target), damaged);
    EXPECT_EQ(defaults.string(QStringLiteral("kept")), QStringLiteral("yes"));
    // The signal tells of the move, and the new file may follow later, so its content is waited
    // for separately.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return UserDefaults(path).string(QStringLiteral("kept")) ==
                   std::optional<QString>(QStringLiteral("yes"));
        },
        10000));
}

// A file watch is tied to the file and not to its name. After a rename over the path it would
// still look at the old one unless it is set up again.
TEST_F(UserDefaultsOutsideEditTest, EditsAfterAReplaceAreStillFollowed) {
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("n"), 0);
    ASSERT_TRUE(defaults.synchronize());
    defaults.watchFile();
    // Each edit replaces the file; the watch must follow the new file every time.
    for (int n = 1; n <= 3; ++n) {
        // Captures n by value. The edit is on disk when the call returns, so the wait below is for
        // the watch alone.
        editOutside([n](UserDefaults &other) { other.setValue(QStringLiteral("n"), n); });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return defaults.integerValue(QStringLiteral("n")) == qint64(n); }, 10000))
            << n;
    }
    // An edit in place (an editor that truncates and writes) too.
    writeFile(path, R"({"format": 1, "values": {"n": {"type": "integer", "value": "9"}}})");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return defaults.integerValue(QStringLiteral("n")) == qint64(9); }, 10000));
}

// Where both files have a key, the main one wins: "both" stays "documented", while the two keys it
// lacks come from the stray file.
TEST_F(UserDefaultsTest, AStrayFileIsTakenOverForMissingKeysThenMovedAside) {
    const QString stray = QFileInfo(path).dir().filePath(QStringLiteral("stray.json"));
    {
        UserDefaults documented(path);
        documented.setValue(QStringLiteral("both"), QStringLiteral("documented"));
    }
    {
        UserDefaults other(stray);
        other.setValue(QStringLiteral("both"), QStringLiteral("stray"));
        other.setValue(QStringLiteral("permissionSetupStep"), QStringLiteral("completed"));
        other.setValue(QStringLiteral("ignoredApps"), QStringList{"KeePassXC"});
    }
    // Taken before the adoption, as the file is gone from this name afterwards.
    const QByteArray strayBytes = readAll(stray);
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.adoptFile(stray));
    EXPECT_FALSE(defaults.adoptFile(stray)); // gone: nothing to take the second time

    // No synchronize() comes in between, so adoptFile() must have written the values by the time
    // it returns.
    UserDefaults reread(path);
    EXPECT_EQ(reread.string(QStringLiteral("both")), QStringLiteral("documented"));
    EXPECT_EQ(reread.string(QStringLiteral("permissionSetupStep")), QStringLiteral("completed"));
    EXPECT_EQ(reread.stringList(QStringLiteral("ignoredApps")), QStringList{"KeePassXC"});
    // The pattern matches the old name as well as the new one, so finding a single entry shows
    // that the file was renamed and not copied.
    const QStringList left = QFileInfo(path).dir().entryList({QStringLiteral("stray.json*")}, QDir::Files);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().startsWith(QStringLiteral("stray.json.merged-")));
    EXPECT_EQ(readAll(QFileInfo(path).dir().filePath(left.first())), strayBytes);
}

// Sets the umask for a scope and puts the old one back, also when an assertion leaves the test
// early. The umask belongs to the whole process and would otherwise reach later tests.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask)
        : m_saved(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

// Returns the permission bits without the file type, or 0 if the path cannot be read. It uses
// stat(), so for a link it gives the mode of the target.
mode_t modeOf(const QString &path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A umask can just take bits away. With 0000 a file created as 0666 would stay open to all, so the
// store has to ask for 0600 and 0700 itself.
TEST_F(UserDefaultsTest, TheFileIsPrivateWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0000), mode_t(0022)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config/Kestrova/settings.json"));
        // Declared after the folder, so the old umask is back before the folder is deleted.
        UmaskGuard guard(mask);
        {
            UserDefaults defaults(file);
            defaults.setValue(QStringLiteral("a"), true);
        }
        EXPECT_EQ(modeOf(file), mode_t(0600));
        EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), mode_t(0700));
    }
    // A file and folder an earlier version left open to others are made private at the next write.
    writeFile(path, R"({"format": 1, "values": {}})");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755);
    // The temporary object is destroyed at the end of this statement and writes the change then.
    UserDefaults(path).setValue(QStringLiteral("a"), true);
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), mode_t(0700));
}

// Runs settings on a thread of their own, so that a test outlives a read that would block.
class SettingsThread {
public:
    // The anchor is an empty object living on the new thread. Calls queued to it run there, in
    // that thread's event loop.
    SettingsThread() {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
    }
    // quit() takes effect when the running work returns, and wait() has no limit. Work that is
    // stuck must be released before this point, which the fixture's TearDown does.
    ~SettingsThread() {
        m_thread.quit();
        m_thread.wait();
    }
    // Runs the work on the thread; answers whether it ended within the time given.
    bool run(const std::function<void()> &work, int timeoutMs = 20000) {
        // Shared with the queued work, because after a timeout the work may still finish and set
        // the flag when this function has long returned.
        auto done = std::make_shared<std::atomic_bool>(false);
        QMetaObject::invokeMethod(&m_anchor, [work, done] {
            work();
            *done = true;
        });
        // Runs the caller's own event loop while waiting. False means the work has not ended, not
        // that it was stopped.
        return QTest::qWaitFor([&] { return done->load(); }, timeoutMs);
    }

private:
    QThread m_thread;
    QObject m_anchor;
};

// lstat() looks at the entry itself, so a link to a regular file does not count as one.
bool isRegularFile(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// Lets a reader blocked on a FIFO at the path go on (it reads an empty file).
void releaseFifo(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // With O_NONBLOCK this fails at once when no reader has the FIFO open. If one is waiting, the
    // open lets it go on and the close gives it end of file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

// Something other than a settings file of the user's at the settings path, made under `name`.
struct SpecialFileCase {
    const char *kind;
    // Creates the entry at `name`. `outside` is a file in another folder, used by the link cases
    // to show whether anything was written through them.
    std::function<void(const QString &name, const QString &outside)> make;
    // What the moved-aside entry is.
    mode_t movedType;
};

// Built as functions and not as ready files, because both tests make the entries again in a state
// of their own.
QList<SpecialFileCase> specialFileCases() {
    return {
        {"FIFO",
         [](const QString &name, const QString &) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
         },
         S_IFIFO},
        {"link to a file elsewhere",
         [](const QString &name, const QString &outside) { ASSERT_TRUE(QFile::link(outside, name)); },
         S_IFLNK},
        {"link to nothing",
         [](const QString &name, const QString &outside) {
             // The target must stay absent: a write through this link would create it.
             ASSERT_TRUE(QFile::link(outside + QStringLiteral(".missing"), name));
         },
         S_IFLNK},
        {"file over the size limit",
         [](const QString &name, const QString &) {
             // Valid settings, padded: refused for its size alone.
             QByteArray bytes = R"({"format": 1, "values": {"kept": {"type": "string", "value": "no"}}})";
             // Trailing spaces are legal JSON. The padding alone equals the limit, so with the
             // object in front the file is above it.
             bytes.append(QByteArray(UserDefaults::maximumFileSize, ' '));
             writeFile(name, bytes);
         },
         S_IFREG},
    };
}

// Keeps the store on a worker thread and the checks on the test thread. They meet through run()
// and the file system, so a blocked read shows as a timeout and not as a hung test.
class UserDefaultsSpecialFileTest : public UserDefaultsTest {
protected:
    void SetUp() override {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Content and mode are both fixed here so that a later comparison notices either being
        // changed through a link.
        writeFile(outside, "the user's own file");
        ::chmod(QFile::encodeName(outside).constData(), 0644);
    }
    void TearDown() override {
        // A reader stuck on a FIFO is let go, so the thread can end.
        for (const QFileInfo &entry : QFileInfo(path).dir().entryInfoList(QDir::System | QDir::Files))
            releaseFifo(entry.filePath());
        // The store is destroyed on the thread it was made on, as a QObject with possible timers
        // or watches needs. This comes after the release above, or it would queue behind a blocked
        // read.
        worker.run([this] { defaults.reset(); }, 60000);
    }
    // The entries moved aside beside the settings file.
    QStringList movedAside() const {
        // QDir::System is needed for FIFOs and for links without a target, which a plain file
        // listing leaves out.
        return QFileInfo(path).dir().entryList({QStringLiteral("settings.json.damaged-*")},
                                               QDir::System | QDir::Files | QDir::Hidden);
    }
    // The settings path holds a regular file again, with the values in memory.
    bool rewritten(const char *key) const {
        // The type is tested first and stops the expression there; otherwise readAll() could block
        // the test thread on a FIFO that has not been moved yet.
        return isRegularFile(path) && QFileInfo(path).size() < UserDefaults::maximumFileSize &&
               QJsonDocument::fromJson(readAll(path))
                   .object()
                   .value(QStringLiteral("values"))
                   .toObject()
                   .contains(QLatin1String(key));
    }
    void expectTheOutsideFileUntouched() {
        EXPECT_EQ(readAll(outside), QByteArray("the user's own file"));
        EXPECT_EQ(modeOf(outside), mode_t(0644));
        EXPECT_FALSE(QFile::exists(outside + QStringLiteral(".missing")));
    }

    // A separate folder, so that listings beside the settings file do not include the outside
    // file.
    QTemporaryDir elsewhere;
    QString outside = elsewhere.filePath(QStringLiteral("notes.txt"));
    // Declared before the store, so that by member order the store goes first and the thread after
    // it.
    SettingsThread worker;
    std::unique_ptr<UserDefaults> defaults;
};

// Puts the entry in place before the store exists, so the constructor is what has to cope with it.
TEST_F(UserDefaultsSpecialFileTest, AtStartItIsMovedAsideWithoutWaitingAndNeverWrittenThrough) {
    for (const SpecialFileCase &c : specialFileCases()) {
        SCOPED_TRACE(c.kind);
        for (const QString &name : movedAside())
            QFile::remove(QFileInfo(path).dir().filePath(name));
        // Removes what the previous case left. For a link this deletes the link and not its
        // target.
        QFile::remove(path);
        c.make(path, outside);

        // Shared, so that the work still has somewhere to write if run() gives up waiting.
        auto movedTo = std::make_shared<QString>();
        ASSERT_TRUE(worker.run([this, movedTo] {
            defaults = std::make_unique<UserDefaults>(path);
            *movedTo = defaults->damagedFileMovedTo();
            defaults->setValue(QStringLiteral("added"), true);
            defaults->synchronize();
        })) << "reading the settings file did not end";

        EXPECT_FALSE(movedTo->isEmpty());
        // lstat() again: the moved entry must still be the link itself, and a dangling one could
        // not be read with stat().
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(*movedTo).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & S_IFMT, c.movedType);
        EXPECT_TRUE(rewritten("added"));
        // For the link cases this also shows that the mode was set on a new file and not on the
        // target, which is checked next to be 0644 still.
        EXPECT_EQ(modeOf(path), mode_t(0600));
        expectTheOutsideFileUntouched();
        // Ends the store before the next case clears the path, so that no late write of its own
        // lands in there.
        worker.run([this] { defaults.reset(); });
    }
}

// Here a healthy file is replaced under a running, watched store. It has to move the entry aside
// once and write its values back without being asked.
TEST_F(UserDefaultsSpecialFileTest, WhileRunningItIsMovedAsideOnceAndTheValuesWrittenBack) {
    for (const SpecialFileCase &c : specialFileCases()) {
        SCOPED_TRACE(c.kind);
        for (const QString &name : movedAside())
            QFile::remove(QFileInfo(path).dir().filePath(name));
        QFile::remove(path);
        // Atomic because the connection has no receiver object: the lambda runs on the worker
        // thread while the test thread reads the count.
        auto told = std::make_shared<std::atomic_int>(0);
        ASSERT_TRUE(worker.run([this, told] {
            defaults = std::make_unique<UserDefaults>(path);
            defaults->setValue(QStringLiteral("kept"), QStringLiteral("yes"));
            defaults->synchronize();
            defaults->watchFile();
            QObject::connect(defaults.get(), &UserDefaults::damagedFileMovedAside, [told] { ++*told; });
        }));

        // Put in place as editors and scripts do: made beside it, then renamed over it.
        const QString made = path + QStringLiteral(".new");
        // Made under another name first, so the watched path goes from the good file to the
        // special one in a single rename.
        c.make(made, outside);
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);

        // Both conditions are needed: the entry is moved before the values are written, and a
        // second moved entry would mean the store had reacted to its own file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return movedAside().size() == 1 && rewritten("kept"); }, 20000))
            << "the settings file was not replaced";
        EXPECT_EQ(told->load(), 1);
        // The thread still answers: nothing is stuck on the file.
        auto kept = std::make_shared<std::optional<QString>>();
        // The store is read on its own thread. A finished run also shows that its event loop is
        // still turning.
        ASSERT_TRUE(worker.run([this, kept] { *kept = defaults->string(QStringLiteral("kept")); }));
        EXPECT_EQ(*kept, QStringLiteral("yes"));
        // A fresh store finds the value on disk, so it is not merely held in memory.
        EXPECT_EQ(UserDefaults(path).string(QStringLiteral("kept")), QStringLiteral("yes"));
        expectTheOutsideFileUntouched();
        worker.run([this] { defaults.reset(); });
    }
}

} // namespace
