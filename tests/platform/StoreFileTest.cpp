/*
 * Exercises the store as real files on disk: its table layout and query plans, which files an open
 * refuses, what survives a killed writer, and several processes opening one path at once. Most
 * tests go through ModelContainer::open with the same migration plan, and then read the result
 * back over SQL, a model context or the file system. Work that needs another process or user runs
 * in a forked child, which opens the store itself and answers through its exit code or a pipe. A
 * child leaves through _exit, so it never returns into the test runner or runs the parent's
 * cleanup. Throughout, a true result from save() or executeScript() means failure.
 */
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"

#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns one result column as text, in row order; index counts from 0. The loop ends on any step
// result other than Row, so a statement that fails part-way yields a shorter list rather than an
// error, and the caller notices only through its comparison.
QStringList column(SqliteDatabase &db, const QString &sql, int index = 0) {
    SqliteStatement statement(db, sql);
    QStringList values;
    while (statement.step() == SqliteStatement::StepResult::Row)
        values << statement.columnText(index);
    return values;
}

TEST(StoreFileTest, ItemTableHasOneColumnPerPropertyInStoredOrder) {
    TestStore store(TestStore::Kind::File);
    SqliteDatabase &db = store.container().database();
    // Each table_info row is cid, name, type and so on, so index 1 picks the column name. The
    // lists are compared in order, so a column that moves fails the test just as a missing one
    // does.
    EXPECT_EQ(
        column(db, QStringLiteral("PRAGMA table_info(ZITEM)"), 1),
        (QStringList{"Z_PK", "ZID", "ZCONTENTTYPE", "ZTEXTCONTENT", "ZIMAGEDATA", "ZSOURCEAPP", "ZTIMESTAMP",
                     "ZFILESIZE", "ZNOTE", "ZEXTRACTEDTEXT", "ZSOCIALPREVIEWIMAGEDATA", "ZPREVIEWIMAGEDATA",
                     "ZSTOREDDATABYTECOUNT", "ZISPINNED", "ZDELETEDAT", "ZTEXTDIGEST", "ZIMAGEDIGEST"}));
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA table_info(ZCATEGORYDEFINITION)"), 1),
              (QStringList{"Z_PK", "ZID", "ZNAME", "ZCOLORHEX", "ZISDEFAULT"}));
    EXPECT_EQ(column(db, QStringLiteral("SELECT Z_SCHEMA FROM Z_METADATA")), (QStringList{"1.4.0"}));
    // WAL needs a real file, since an in-memory SQLite database reports "memory" here. That is one
    // reason the store is opened with Kind::File.
    EXPECT_EQ(column(db, QStringLiteral("PRAGMA journal_mode")), (QStringList{"wal"}));
}

TEST(StoreFileTest, ListAndCountQueriesUseIndexes) {
    TestStore store(TestStore::Kind::File);
    SqliteDatabase &db = store.container().database();
    // EXPLAIN QUERY PLAN rows are id, parent, an unused field and detail, so index 3 is the
    // readable step. A plan may have several steps; joining them lets one substring search cover
    // them all.
    const QString newest =
        column(db,
               QStringLiteral(
                   "EXPLAIN QUERY PLAN SELECT Z_PK FROM ZITEM AS t ORDER BY t.ZTIMESTAMP DESC LIMIT 100"),
               3)
            .join(QLatin1Char(' '));
    EXPECT_TRUE(newest.contains(QStringLiteral("ZITEM_ZTIMESTAMP_INDEX"))) << newest.toStdString();
    // COVERING means SQLite answers from the index alone, without visiting the table rows.
    // Grouping by type under NOCASE while filtering on ZDELETEDAT keeps that property only while
    // the index holds both columns with a matching collation.
    const QString perType =
        column(db,
               QStringLiteral("EXPLAIN QUERY PLAN SELECT lower(t.ZCONTENTTYPE), COUNT(*) FROM ZITEM AS t "
                              "WHERE t.ZDELETEDAT IS NULL GROUP BY t.ZCONTENTTYPE COLLATE NOCASE"),
               3)
            .join(QLatin1Char(' '));
    EXPECT_TRUE(perType.contains(QStringLiteral("COVERING INDEX ZITEM_ZCONTENTTYPE_INDEX")))
        << perType.toStdString();
    // The type comparison has to use NOCASE like the index, or SQLite could not seek by type in
    // it. ZTIMESTAMP must be in the index as well for the plan to stay covering.
    const QString retention =
        column(db,
               QStringLiteral("EXPLAIN QUERY PLAN SELECT Z_PK FROM ZITEM AS t WHERE t.ZCONTENTTYPE = 'text' "
                              "COLLATE NOCASE AND t.ZDELETEDAT IS NULL AND t.ZTIMESTAMP < 1.0"),
               3)
            .join(QLatin1Char(' '));
    EXPECT_TRUE(retention.contains(QStringLiteral("COVERING INDEX ZITEM_ZCONTENTTYPE_INDEX")))
        << retention.toStdString();
    for (const char *digest : {"ZTEXTDIGEST", "ZIMAGEDIGEST"}) {
        // The IN list mixes a blob and a text value because SQLite never treats the two as equal,
        // so a digest kept in either form has to be looked up in its own type.
        const QString byContent =
            column(db,
                   QStringLiteral(
                       "EXPLAIN QUERY PLAN SELECT Z_PK FROM ZITEM AS t WHERE t.%1 IN (x'00', '00') AND "
                       "t.ZCONTENTTYPE = 'text' AND t.ZDELETEDAT IS NULL")
                       .arg(QLatin1String(digest)),
                   3)
                .join(QLatin1Char(' '));
        // "INDEX ..." also matches inside "COVERING INDEX ...", so this asks only that the digest
        // index is used, not that it covers the query.
        EXPECT_TRUE(byContent.contains(QStringLiteral("INDEX ZITEM_%1_INDEX").arg(QLatin1String(digest))))
            << byContent.toStdString();
        // The rewrite of digests kept as text walks their range of the index.
        const QString textDigits =
            column(db,
                   QStringLiteral("EXPLAIN QUERY PLAN SELECT Z_PK, %1 FROM ZITEM WHERE %1 >= '' AND %1 < X'' "
                                  "ORDER BY %1, Z_PK LIMIT 200")
                       .arg(QLatin1String(digest)),
                   3)
                .join(QLatin1Char(' '));
        EXPECT_TRUE(textDigits.contains(QStringLiteral("INDEX ZITEM_%1_INDEX").arg(QLatin1String(digest))))
            << textDigits.toStdString();
        // A TEMP B-TREE step would mean SQLite collects and sorts the matches first. Without it
        // rows arrive in index order, so LIMIT 200 can stop after 200 rows however many match.
        EXPECT_FALSE(textDigits.contains(QStringLiteral("TEMP B-TREE"))) << textDigits.toStdString();
    }
}

TEST(StoreFileTest, UnknownSchemaVersionIsRefused) {
    TestStore store(TestStore::Kind::File);
    // A false result means the script ran without error. The version must really be changed, or
    // the refusal below would prove nothing.
    ASSERT_FALSE(store.container().database().executeScript(
        QStringLiteral("UPDATE Z_METADATA SET Z_SCHEMA = '9.0.0'")));
    const QString path = store.path();
    ModelContainer::Configuration configuration;
    configuration.path = path;
    StoreError error;
    EXPECT_FALSE(ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error));
    // The kind is checked too, so that a refusal for another reason, such as a failure to reach
    // the file, does not pass as a version check.
    EXPECT_EQ(error.kind, StoreError::Kind::Schema);
}

// A process killed in the middle of saving leaves a store that opens, passes the integrity check
// and holds every item whose save had returned.
TEST(StoreFileTest, KilledWriterLeavesAConsistentStoreWithEverySavedItem) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("default.store"));
    // The child writes its progress to reports[1] and the parent reads it from reports[0].
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    // The fork comes before either process has opened the store, because an SQLite connection must
    // not be carried across a fork. Each side makes its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(reports[0]);
        ModelContainer::Configuration configuration;
        configuration.path = path;
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
        if (!container)
            ::_exit(3);
        ModelContext &context = container->mainContext();
        // With autosave off, the explicit save() in the loop sets the point at which items are
        // written, so the count reported after it matches what was saved.
        context.setAutosaveEnabled(false);
        // The loop has no end of its own: the child stops when it is killed or when a step fails
        // and calls _exit.
        for (int i = 0;; ++i) {
            context.insert(Item::create({.id = QUuid::createUuid(),
                                         .contentType = QStringLiteral("text"),
                                         .textContent = QString::number(i),
                                         .timestamp = testTime(i)}));
            // True for i = 0, 7, 14 and so on. The image joins the text item in the same save, so
            // a kill can land in a save that touches both tables.
            if (i % 7 == 0) // some saves carry image bytes, which go to their own table
                context.insert(Item::create({.id = QUuid::createUuid(),
                                             .contentType = QStringLiteral("image"),
                                             .imageData = QByteArray(50'000, char(i)),
                                             .timestamp = testTime(i)}));
            if (context.save())
                ::_exit(4);
            // Counts text items, not the last index: after i = 0 the report is 1. It is sent only
            // once save() has returned, so a number in the pipe stands for finished saves.
            const qint32 saved = i + 1;
            if (::write(reports[1], &saved, sizeof saved) != sizeof saved)
                ::_exit(5);
        }
    }
    ::close(reports[1]);
    qint32 lastSaved = 0;
    qint32 value = 0;
    // Stops at 200 reports, or earlier if the child exits. The second case works because the
    // parent has closed its own write end; otherwise read would wait forever for a child that is
    // gone.
    while (lastSaved < 200 && ::read(reports[0], &value, sizeof value) == sizeof value)
        lastSaved = value;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Reports sent before the kill may still be waiting in the pipe. Their saves had returned, so
    // they raise the number the reopened store has to reach.
    while (::read(reports[0], &value, sizeof value) == sizeof value)
        lastSaved = value;
    ::close(reports[0]);
    // A child that failed early ends up here with a low count, for example 0 if it could not open
    // the store.
    ASSERT_GE(lastSaved, 200);

    ModelContainer::Configuration configuration;
    configuration.path = path;
    StoreError error;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    ASSERT_TRUE(container) << error.description().toStdString();
    EXPECT_EQ(column(container->database(), QStringLiteral("PRAGMA integrity_check")), (QStringList{"ok"}));
    // Images are left out because they would hide lost texts: 200 saves hold 200 texts plus 29
    // images (i = 0 to 196 in steps of 7).
    FetchDescriptor<Item> texts(Predicate::lowercasedEqual(Item::ContentType, QStringLiteral("text")));
    // At least, not exactly: the kill may fall after a save is finished but before its report is
    // written, leaving more texts than were reported.
    EXPECT_GE(*container->mainContext().fetchCount(texts), lastSaved);
}

} // namespace

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file type bits and keeps the permission, set-id and sticky bits, so results
// compare directly with values such as 0644. A failed stat gives 0.
mode_t fileMode(const QString &path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Runs `open` in a child process that cannot write the store: as an unprivileged user when the
// tests run as root (who may write any file), else after taking the write bits away.
int openAsReader(const QString &path) {
    // This helper changes no mode itself; when not run as root, the caller must already have
    // removed the write bits. The answers are 0 for opened, 2 for refused as unwritable, 3 for
    // refused otherwise, 9 if the user could not be changed and -1 if the child did not exit
    // normally.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to call setgid.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(9);
        ModelContainer::Configuration configuration;
        configuration.path = path;
        StoreError error;
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        ::_exit(container ? 0
                          : (error.message.contains(QStringLiteral("not writable")) ||
                                     error.message.contains(QStringLiteral("cannot be written"))
                                 ? 2
                                 : 3));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A store that opens but cannot be written is refused at once, and its files stay as they were.
TEST(StoreFileTest, StoreThatCannotBeWrittenIsRefusedAndLeftAsItWas) {
    // QTemporaryDir makes a folder only its owner can enter. It is opened up to 0755 so that the
    // unprivileged child can reach the store and is stopped by the file's mode instead.
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    const QString path = folder.filePath(QStringLiteral("default.store"));
    {
        ModelContainer::Configuration configuration;
        configuration.path = path;
        // The container lives only in this block, so the store is closed before its files are
        // given new modes and recorded.
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
        ASSERT_TRUE(container);
        container->mainContext().insert(makeTextItem(QStringLiteral("kept")));
        ASSERT_FALSE(container->mainContext().save());
    }
    // Readable by others, writable by its owner only.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        // SQLite normally removes the log and shared-memory files when the last connection closes,
        // so they may not be there.
        const QString file = path + QLatin1String(suffix);
        if (QFile::exists(file))
            ::chmod(QFile::encodeName(file).constData(), ::geteuid() == 0 ? 0644 : 0444);
    }
    // Taken after the chmod above, so the expected mode is the restricted one, 0644 or 0444.
    const QByteArray before = fileBytes(path);
    const mode_t modeBefore = fileMode(path);

    EXPECT_EQ(openAsReader(path), 2);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(fileMode(path), modeBefore);
}

// Files that are not stores are refused without a byte or a mode bit changed.
TEST(StoreFileTest, RefusedFilesKeepTheirBytesAndMode) {
    // The second case is the 16-byte SQLite signature without the rest of the 100-byte header. Its
    // length is given explicitly because a plain C string would stop before the closing zero byte.
    const std::pair<const char *, QByteArray> cases[] = {
        {"random bytes", QByteArrayLiteral("\x13\x37 not a database at all \x00\xff")},
        {"truncated header", QByteArray("SQLite format 3\0", 16)},
    };
    for (const auto &[name, bytes] : cases) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes, so the open below finds them on disk. The mode is
        // then set to 0644, which differs from the 0600 of a new store, so a refused open that
        // tightened permissions would show up.
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);

        ModelContainer::Configuration configuration;
        configuration.path = path;
        StoreError error;
        EXPECT_FALSE(ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error)) << name;
        EXPECT_EQ(fileBytes(path), bytes) << name;
        EXPECT_EQ(fileMode(path), mode_t(0644)) << name;
    }
}

// Two processes opening one new store at the same moment both open it, and the schema exists once.
TEST(StoreFileTest, SimultaneousOpensOfANewStoreCreateTheSchemaOnce) {
    // The outcome depends on timing, so the race is repeated with a fresh folder each round.
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        // Nothing is ever written to this pipe. A read on it blocks while any process holds the
        // write end, so no child goes on until the parent and all four children have closed their
        // copies.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t children[4];
        for (pid_t &child : children) {
            child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                char go = 0;
                if (::read(gate[0], &go, 1) != 0) // the end of the pipe is the start signal
                    ::_exit(8);
                ModelContainer::Configuration configuration;
                configuration.path = path;
                StoreError error;
                auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
                if (!container)
                    fprintf(stderr, "open failed: %s\n", qPrintable(error.description()));
                ::_exit(container ? 0 : 3);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]); // every child starts now
        // All four are waited for before the parent opens the store, so what it inspects is the
        // finished result.
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << " status " << status;
        }
        ModelContainer::Configuration configuration;
        configuration.path = path;
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
        ASSERT_TRUE(container);
        // Creating the schema twice would leave a second metadata row or make one of the opens
        // fail.
        EXPECT_EQ(column(container->database(), QStringLiteral("SELECT count(*) FROM Z_METADATA")),
                  QStringList{QStringLiteral("1")});
        EXPECT_EQ(fileMode(path), mode_t(0600));
    }
}

namespace {

// Runs `body` in a child process as an ordinary user who owns `folder` (the unprivileged user
// when the tests run as root, who may write any file) and answers its exit status.
int runAsOwnerOf(const QString &folder, const std::function<int()> &body) {
    // Without root there is no need to hand the folder over: the current user made it and already
    // owns it. With root only the folder itself changes owner, not what is inside it.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
        return 90;
    // The body runs on a copy of the parent's memory, so variables it sets and test expectations
    // that fail in it do not reach the parent. It therefore returns a distinct code for each
    // failure; 90 and 91 are kept for this helper.
    const pid_t child = ::fork();
    if (child == 0) {
        if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(91);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A store its owner made read-only is refused with the reason and the file named, and the refused
// start leaves no file behind: once the owner gives the store its mode back, it opens.
TEST(StoreFileTest, AStoreItsOwnerCannotWriteIsRefusedWithoutLeavingFilesThatBlockTheNextStart) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("default.store"));
    const int status = runAsOwnerOf(folder.path(), [&] {
        ModelContainer::Configuration configuration;
        configuration.path = path;
        {
            // Closed at the end of the block, so the next open starts from a store nobody holds.
            auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
            if (!container)
                return 10;
            container->mainContext().insert(makeTextItem(QStringLiteral("kept")));
            if (container->mainContext().save())
                return 11;
        }
        const QByteArray name = QFile::encodeName(path);
        ::chmod(name.constData(), 0444);
        StoreError error;
        if (ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error))
            return 12; // opened a store it cannot write
        if (!error.description().contains(QStringLiteral("not writable")) ||
            !error.description().contains(path))
            return 13;
        // SQLite gives these files the mode of the database, so any made now would be 0444 and
        // would still be unwritable after the store gets its own mode back.
        for (const char *suffix : {"-wal", "-shm", "-journal"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                return 14;
        }
        ::chmod(name.constData(), 0600);
        auto again = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        if (!again)
            return 15;
        // Opening is not enough: the item saved before the refusal has to be there, and nothing
        // else.
        return savedTexts(again->mainContext()) == QStringList{QStringLiteral("kept")} ? 0 : 16;
    });
    EXPECT_EQ(status, 0) << "10-11: set-up, 12: opened, 13: message, 14: files left, 15-16: no reopen";
}

// A store whose log or shared-memory file cannot be written (left by another user, say) is refused
// naming that file, as a store that cannot be written is, and the file is left as it was.
TEST(StoreFileTest, ASideFileThatCannotBeWrittenIsNamedInTheRefusal) {
    for (const char *suffix : {"-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        const QString side = path + QLatin1String(suffix);
        const int status = runAsOwnerOf(folder.path(), [&] {
            ModelContainer::Configuration configuration;
            configuration.path = path;
            {
                auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
                if (!container)
                    return 30;
            }
            // Opening for writing creates the side file, or empties one that exists. The child
            // owns it, so only the 0444 mode set next stands in the way.
            QFile file(side);
            if (!file.open(QIODevice::WriteOnly))
                return 31;
            file.close();
            ::chmod(QFile::encodeName(side).constData(), 0444);
            StoreError error;
            if (ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error))
                return 32;
            const QString message = error.description();
            // The full path of the side file must appear, not just that of the store. "readonly"
            // is SQLite's own wording, so its absence shows that the refusal did not simply pass
            // on the database error.
            if (!message.contains(side + QStringLiteral(" is not writable")) ||
                message.contains(QStringLiteral("readonly")))
                return 33;
            // Checks that the refusal neither deleted the file nor gave its owner the write bit
            // back.
            return QFileInfo::exists(side) && (QFileInfo(side).permissions() & QFileDevice::WriteOwner) == 0
                       ? 0
                       : 34;
        });
        EXPECT_EQ(status, 0) << "30-31: set-up, 32: opened, 33: message, 34: file changed";
    }
}

// A folder that exists but cannot be written is reported as such, not as one that could not be
// made; the store in it is refused the same way before anything is created.
TEST(StoreFileTest, AFolderThatCannotBeWrittenIsReportedAsNotWritable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the folder to another user";
    QTemporaryDir root;
    const QString history = root.filePath(QStringLiteral("Kestrova/History"));
    ASSERT_TRUE(QDir().mkpath(history));
    // Only the outer temporary folder changes owner here. Kestrova/History was made by root
    // beforehand and stays root's, which is what makes it unwritable for the child.
    const int status = runAsOwnerOf(root.path(), [&] {
        // The history folder belongs to root: the unprivileged user may read it, not write it.
        const auto refused = ModelContainer::preparePrivateFolder(history);
        // A value from preparePrivateFolder is the error, so an empty result means the folder was
        // accepted.
        if (!refused)
            return 20;
        if (!refused->description().contains(QStringLiteral("is not writable")) ||
            !refused->description().contains(history) ||
            refused->description().contains(QStringLiteral("create")))
            return 21;
        ModelContainer::Configuration configuration;
        configuration.path = history + QStringLiteral("/default.store");
        StoreError error;
        if (ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error))
            return 22;
        if (!error.description().contains(QStringLiteral("not writable")))
            return 23;
        // Looks for anything left in the folder, including a store file or side files made before
        // the refusal.
        return QDir(history).isEmpty() ? 0 : 24;
    });
    EXPECT_EQ(status, 0) << "20-21: folder message, 22-23: store refusal, 24: files left";
}
