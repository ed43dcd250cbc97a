/*
 * Runs the folder-backed record store on real files in temporary directories and checks its
 * permissions, change tags, paging, locking and handling of damaged files. A save carries the
 * change tag of the version it was made from, and a successful one answers with a new tag for the
 * next save, so the order of steps within a test matters. Failure has two layers: a whole request
 * may fail, or one record's result inside a successful request. Two tests go through
 * FolderCloudDatabase instead, whose answers arrive by callback through the event loop.
 */
#include "platform/cloud/FolderRecordStore.h"
#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/FolderCloudDatabase.h"

#include "support/AwaitCallback.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

const QString recordType = QStringLiteral("KestrovaSyncRecord");

// The record has no change tag, which the store takes as a wish to create it. A test that wants to
// replace a version sets the tag itself.
CloudRecord newRecord(const QString &name, const QByteArray &payload = "{}") {
    CloudRecord record;
    record.recordType = recordType;
    record.recordName = name;
    record.fields.insert(QStringLiteral("payload"), payload);
    return record;
}

// Padding to five digits makes the order of names the order of numbers: 7 becomes "item-00007",
// which sorts before "item-00010".
QString numberedName(int n) {
    return QStringLiteral("item-%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The root is a path below the temporary directory that is not created here, so the store has to
// make it. The directory must be declared before the root, whose initial value is taken from it.
struct Folder {
    QTemporaryDir temporary;
    QString root = temporary.path() + QStringLiteral("/Cloud");

    // Folds both layers of failure into one result: the error of the request if it failed as a
    // whole, otherwise the record's own result. A record missing from the answer becomes an error
    // with code -1, so it cannot pass for a success.
    CloudResult<CloudRecord> save(FolderRecordStore &store, const CloudRecord &record) {
        CloudResult<CloudSaveResults> results = store.saveRecordsIfUnchanged({record});
        if (!results)
            return results.error();
        return results->value(record.recordName, CloudDatabaseError(-1, QStringLiteral("no result")));
    }
    // Follows the cursor from page to page until one comes without it. A failed page is reported
    // as a test failure and ends the loop with the results gathered so far.
    QList<CloudResult<CloudRecord>> queryAll(FolderRecordStore &store,
                                             QList<qsizetype> *pageSizes = nullptr) {
        QList<CloudResult<CloudRecord>> all;
        CloudQuery query;
        query.recordType = recordType;
        for (;;) {
            CloudResult<CloudQueryPage> page = store.queryRecords(query);
            EXPECT_TRUE(page.ok()) << page.error().description().toStdString();
            if (!page)
                return all;
            if (pageSizes)
                pageSizes->append(page->results.size());
            all.append(page->results);
            if (!page->cursor)
                return all;
            query.cursor = page->cursor;
        }
    }
};

// Runs a call of the store on a thread of its own and answers its result, or nothing when it did
// not return within the bound: a call held up by a FIFO or a link would hold the test up too.
template <typename Call> auto withinBound(Call call) -> std::optional<std::invoke_result_t<Call>> {
    using Result = std::invoke_result_t<Call>;
    // The promise is shared with the thread because the thread may outlive this function when the
    // wait times out.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    // The thread is detached because joining it would wait as long as the call itself and defeat
    // the bound.
    std::thread([promise, call]() mutable { promise->set_value(call()); }).detach();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// The mask removes the file type and keeps the permission, set-id and sticky bits: 0100600 for a
// regular file becomes 0600. If stat fails, the zeroed structure gives 0, which matches none of
// the modes expected here.
int modeOf(const QString &path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 07777);
}

TEST(FolderRecordStoreTest, FirstUseMakesAPrivateRootAndAnAccountMadeOnce) {
    Folder folder;
    FolderRecordStore store(folder.root);
    // This is the first call on the store, and it is what creates the root and the account file
    // checked below.
    CloudResult<CloudAccountStatus> status = store.accountStatus();
    ASSERT_TRUE(status.ok()) << status.error().description().toStdString();
    EXPECT_EQ(*status, CloudAccountStatus::available);
    EXPECT_EQ(modeOf(folder.root), 0700);
    EXPECT_EQ(modeOf(folder.root + QStringLiteral("/account.json")), 0600);

    CloudResult<QString> name = store.userRecordName();
    ASSERT_TRUE(name.ok());
    EXPECT_TRUE(name->startsWith(QLatin1Char('_')));
    // The second object has to find the name in the file. If it made up a name of its own, two
    // users of one folder would disagree about the account.
    FolderRecordStore other(folder.root);
    EXPECT_EQ(other.userRecordName().value(), *name) << "a second object reads the same account";
}

TEST(FolderRecordStoreTest, SavesReplaceOnlyTheVersionTheyWereReadFrom) {
    Folder folder;
    FolderRecordStore store(folder.root);
    CloudResult<CloudRecord> created = folder.save(store, newRecord(QStringLiteral("item-a"), "one"));
    ASSERT_TRUE(created.ok()) << created.error().description().toStdString();
    EXPECT_FALSE(created->changeTag.isEmpty());
    EXPECT_TRUE(created->modificationDate.isValid());
    EXPECT_EQ(modeOf(folder.root + QStringLiteral("/_defaultZone/item-a.json")), 0600);

    struct Case {
        const char *name;
        QString changeTag;
        bool saved;
    };
    // The tag is kept from before the loop and used twice. The third row is accepted and gives the
    // record a new tag, so the same value is out of date in the fourth.
    const QString firstTag = created->changeTag;
    // In order: each row's outcome decides the stored tag the next one meets.
    const Case cases[] = {
        {"a new record where one exists", QString(), false},
        {"a tag never given", QStringLiteral("made-up"), false},
        {"the current tag", firstTag, true},
        {"the tag that save replaced", firstTag, false},
    };
    for (const Case &c : cases) {
        // The text differs from the stored "one", so the query after the loop can tell that the
        // accepted save really replaced the contents.
        CloudRecord record = newRecord(QStringLiteral("item-a"), "two");
        record.changeTag = c.changeTag;
        CloudResult<CloudRecord> result = folder.save(store, record);
        EXPECT_EQ(result.ok(), c.saved) << c.name;
        if (!c.saved) {
            EXPECT_EQ(result.error().code, CloudDatabaseError::serverRecordChanged) << c.name;
        }
    }
    QList<CloudResult<CloudRecord>> all = folder.queryAll(store);
    // One result means that four attempts under the same name replaced or were refused, and none
    // added a second record.
    ASSERT_EQ(all.size(), 1);
    ASSERT_TRUE(all[0].ok());
    EXPECT_EQ(std::get<QByteArray>(all[0]->fields.value(QStringLiteral("payload"))), QByteArray("two"));
    EXPECT_NE(all[0]->changeTag, firstTag);
}

// The Hidden flag is needed because QDir otherwise leaves out names that start with a dot, and
// System adds entries such as FIFOs. Without them a leftover could be missed and the emptiness
// checks would pass wrongly.
QStringList temporaryFiles(const QString &root) {
    return QDir(root + QStringLiteral("/_defaultZone"))
        .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
}

TEST(FolderRecordStoreTest, OneRequestSavesEachRecordOnItsOwnMeritsAndLeavesNoTemporaryFile) {
    Folder folder;
    FolderRecordStore store(folder.root);
    CloudResult<CloudRecord> existing = folder.save(store, newRecord(QStringLiteral("item-old"), "old"));
    ASSERT_TRUE(existing.ok());

    struct Case {
        const char *name;
        CloudRecord record;
        std::optional<int> code; // absent: saved
    };
    // This edit carries the tag just answered for the existing record, so it is the one
    // replacement in the request that may succeed.
    CloudRecord edit = newRecord(QStringLiteral("item-old"), "edited");
    edit.changeTag = existing->changeTag;
    // No record of this name exists. A tag still claims an earlier version, so the save must be
    // refused and must not turn into a creation.
    CloudRecord stale = newRecord(QStringLiteral("item-stale"), "x");
    stale.changeTag = QStringLiteral("never-given");
    QList<Case> cases{
        {"the current version", edit, std::nullopt},
        {"a tag the store never gave", stale, CloudDatabaseError::serverRecordChanged},
        {"a name that could leave its folder", newRecord(QStringLiteral("../item-x")),
         CloudDatabaseError::invalidArguments},
        {"a record over the limit", newRecord(QStringLiteral("item-big"), QByteArray(1'000'000, 'a')),
         CloudDatabaseError::limitExceeded},
    };
    constexpr int newRecords = 3;
    for (int n = 0; n < newRecords; ++n)
        cases.append({"a new record", newRecord(numberedName(n), QByteArray::number(n)), std::nullopt});
    // Accepted and refused records travel in one call, with the new ones after the refused ones,
    // so a store that gave up at the first refusal would fail here.
    QList<CloudRecord> request;
    for (const Case &c : cases)
        request.append(c.record);
    CloudResult<CloudSaveResults> results = store.saveRecordsIfUnchanged(request);
    ASSERT_TRUE(results.ok()) << results.error().description().toStdString();
    for (const Case &c : cases) {
        // Refused records need an entry too. The lookup on the next line relies on this check,
        // since it dereferences the iterator directly.
        ASSERT_TRUE(results->contains(c.record.recordName)) << c.name;
        const CloudResult<CloudRecord> &result = *results->constFind(c.record.recordName);
        if (c.code) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().code, *c.code) << c.name;
        } else {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().description().toStdString();
            EXPECT_EQ(modeOf(folder.root + QStringLiteral("/_defaultZone/") + c.record.recordName +
                             QStringLiteral(".json")),
                      0600)
                << c.name;
        }
    }
    EXPECT_TRUE(temporaryFiles(folder.root).isEmpty());

    // What was saved reads back as saved, with the tags the request answered.
    FolderRecordStore reader(folder.root);
    const QList<CloudResult<CloudRecord>> all = folder.queryAll(reader);
    // Three new records and the edited one make four. The three refused records must have left
    // nothing behind that a query would report.
    ASSERT_EQ(all.size(), newRecords + 1);
    for (const CloudResult<CloudRecord> &record : all) {
        ASSERT_TRUE(record.ok());
        const CloudResult<CloudRecord> &saved = *results->constFind(record->recordName);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(record->changeTag, saved->changeTag);
        EXPECT_EQ(record->fields, saved->fields);
    }

    // The same name twice in one request: only its first copy can be saved.
    CloudRecord twice = newRecord(QStringLiteral("item-twice"), "first");
    // Results are looked up by name and both copies share one, so the answer is not used to tell
    // them apart. The folder is read again to see which payload was stored.
    CloudResult<CloudSaveResults> doubled =
        store.saveRecordsIfUnchanged({twice, newRecord(QStringLiteral("item-twice"), "second")});
    ASSERT_TRUE(doubled.ok());
    const QList<CloudResult<CloudRecord>> again = folder.queryAll(reader);
    const auto found = std::find_if(again.cbegin(), again.cend(), [](const CloudResult<CloudRecord> &r) {
        return r.ok() && r->recordName == QLatin1String("item-twice");
    });
    ASSERT_NE(found, again.cend());
    EXPECT_EQ(std::get<QByteArray>((*found)->fields.value(QStringLiteral("payload"))), QByteArray("first"));
}

// Writes of files larger than `limit` bytes fail (EFBIG) while it lives.
class FileSizeLimit {
public:
    // The soft limit is lowered and the hard one kept, so the destructor can raise it again
    // without special rights. SIGXFSZ must be ignored first, because by default it ends the
    // process instead of letting the write fail. The limit holds for the whole process, so the
    // object should live no longer than the call under test.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is raised before the signal handler comes back. In the other order, a large write
    // in between could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

TEST(FolderRecordStoreTest, AFailedWriteFailsOnlyItsRecordAndLeavesNoTemporaryFile) {
    Folder folder;
    FolderRecordStore store(folder.root);
    // This creates the root and the account file while writes are still unlimited, so that the
    // limit below affects nothing but the records.
    ASSERT_TRUE(store.accountStatus().ok());
    const CloudRecord small = newRecord(QStringLiteral("item-small"), "fits");
    const CloudRecord large = newRecord(QStringLiteral("item-large"), QByteArray(64 * 1024, 'a'));
    const CloudRecord after = newRecord(QStringLiteral("item-after"), "fits too");
    // The limit ends with this lambda, before any check runs. The large payload is 64 KiB against
    // a limit of 16 KiB, so it cannot fit, while the two short records do. One of them follows the
    // failure, to show that the request carries on.
    CloudResult<CloudSaveResults> results = [&] {
        FileSizeLimit limit(16 * 1024);
        return store.saveRecordsIfUnchanged({small, large, after});
    }();
    ASSERT_TRUE(results.ok()) << results.error().description().toStdString();
    const auto outcome = [&](const CloudRecord &record) { return *results->constFind(record.recordName); };
    // With three distinct names, three results mean that each record has one, which the lookups
    // below need.
    ASSERT_EQ(results->size(), 3);
    EXPECT_TRUE(outcome(small).ok());
    EXPECT_TRUE(outcome(after).ok());
    ASSERT_FALSE(outcome(large).ok());
    EXPECT_TRUE(outcome(large).error().description().contains(QLatin1String("write")));
    EXPECT_TRUE(temporaryFiles(folder.root).isEmpty());
    // The name of the record must not exist either: a partly written file there would be read as a
    // damaged record later.
    EXPECT_FALSE(QFile::exists(folder.root + QStringLiteral("/_defaultZone/item-large.json")));

    // Nothing of the failed write stands in the way: the record is saved once it can be.
    EXPECT_TRUE(folder.save(store, large).ok());
}

TEST(FolderRecordStoreTest, AQueryAfterAnotherObjectsSaveReadsTheNewRecord) {
    Folder folder;
    FolderRecordStore reader(folder.root);
    FolderRecordStore writer(folder.root);
    ASSERT_TRUE(folder.save(writer, newRecord(QStringLiteral("item-a"), "one")).ok());
    // The reader looks at the file once before the change, so anything it may remember from this
    // query would be out of date at the next one.
    QList<CloudResult<CloudRecord>> before = folder.queryAll(reader);
    ASSERT_EQ(before.size(), 1);
    // Same size, written within the same instant: only the file's identity tells them apart.
    CloudRecord edit = newRecord(QStringLiteral("item-a"), "two");
    edit.changeTag = before[0]->changeTag;
    CloudResult<CloudRecord> saved = folder.save(writer, edit);
    ASSERT_TRUE(saved.ok());
    QList<CloudResult<CloudRecord>> after = folder.queryAll(reader);
    ASSERT_EQ(after.size(), 1);
    ASSERT_TRUE(after[0].ok());
    // The tag must be the one the other object was given. The older one would make the reader's
    // next save fail.
    EXPECT_EQ(after[0]->changeTag, saved->changeTag);
    EXPECT_EQ(std::get<QByteArray>(after[0]->fields.value(QStringLiteral("payload"))), QByteArray("two"));
}

TEST(FolderRecordStoreTest, QueriesPageTwoHundredNamesInOrderAndSkipOtherTypesAndStrayFiles) {
    Folder folder;
    FolderRecordStore store(folder.root);
    // Records are saved from the highest number down, so the ascending order expected later must
    // come from the query and not from the order of creation.
    for (int n = 449; n >= 0; --n)
        ASSERT_TRUE(folder.save(store, newRecord(numberedName(n))).ok());
    // The name sorts between item-00100 and item-00101, in the middle of the first page. A record
    // of another type must neither appear there nor make the page shorter.
    CloudRecord other = newRecord(QStringLiteral("item-00100x"));
    other.recordType = QStringLiteral("Other");
    ASSERT_TRUE(folder.save(store, other).ok());
    // Files that are not records: a temporary file, a name that could not be a record's.
    QFile stray(folder.root + QStringLiteral("/_defaultZone/.item-00001.json.tmp"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    QFile oddName(folder.root + QStringLiteral("/_defaultZone/item 1.json"));
    ASSERT_TRUE(oddName.open(QIODevice::WriteOnly));
    oddName.close();

    QList<qsizetype> pageSizes;
    QList<CloudResult<CloudRecord>> all = folder.queryAll(store, &pageSizes);
    // The 450 matching records fill two pages of 200 and leave 50. The last page has no cursor,
    // otherwise a fourth size would be listed.
    EXPECT_EQ(pageSizes, (QList<qsizetype>{200, 200, 50}));
    ASSERT_EQ(all.size(), 450);
    for (int n = 0; n < 450; ++n) {
        ASSERT_TRUE(all[n].ok()) << n;
        EXPECT_EQ(all[n]->recordName, numberedName(n));
    }
}

// Separate store objects share no lock in memory, so the exclusion between them has to work
// through the folder itself.
TEST(FolderRecordStoreTest, TwoObjectsRacingOnOneRecordLetExactlyOneWin) {
    Folder folder;
    FolderRecordStore first(folder.root);
    FolderRecordStore second(folder.root);
    CloudResult<CloudRecord> base = folder.save(first, newRecord(QStringLiteral("item-race")));
    ASSERT_TRUE(base.ok());
    for (int round = 0; round < 40; ++round) {
        // Both start from the same version (odd rounds: both create a record that does not exist).
        const bool creating = round % 2 == 1;
        const QString name =
            creating ? QStringLiteral("item-new-%1").arg(round) : QStringLiteral("item-race");
        CloudRecord a = newRecord(name, "first");
        CloudRecord b = newRecord(name, "second");
        if (!creating)
            a.changeTag = b.changeTag = base->changeTag;
        // The barrier holds both threads until each is ready, so that their saves overlap as
        // closely as possible. Without it the first thread could be done before the second starts.
        std::barrier start(2);
        std::optional<CloudResult<CloudRecord>> ra, rb;
        std::thread ta([&] {
            start.arrive_and_wait();
            ra.emplace(folder.save(first, a));
        });
        std::thread tb([&] {
            start.arrive_and_wait();
            rb.emplace(folder.save(second, b));
        });
        ta.join();
        tb.join();
        // Exactly one success is required: two would mean a lost update, none that both gave way.
        // The check stops the test before the loser's error is read from a result that might not
        // hold one.
        ASSERT_NE(ra->ok(), rb->ok()) << "round " << round;
        const CloudResult<CloudRecord> &loser = ra->ok() ? *rb : *ra;
        const CloudResult<CloudRecord> &winner = ra->ok() ? *ra : *rb;
        EXPECT_EQ(loser.error().code, CloudDatabaseError::serverRecordChanged);
        // The next even round starts from the version that won this one. With the old tag both
        // saves would be refused.
        if (!creating)
            base = winner;
    }
    QList<CloudResult<CloudRecord>> all = folder.queryAll(first);
    // The 20 even rounds all rewrite item-race, and the 20 odd rounds create one record each,
    // which makes 21.
    EXPECT_EQ(all.size(), 21);
    for (const auto &record : all)
        EXPECT_TRUE(record.ok());
}

// Sync stops with an error that names what others can reach and the mode it needs, and leaves its
// mode as the user set it.
TEST(FolderRecordStoreTest, ARootOrAccountOthersCanReachStopsSyncNamingItAndItsMode) {
    struct Case {
        const char *name;
        std::function<bool(const QString &root)> spoil; // false: cannot be arranged here
        const char *named;                              // below the root
        const char *needed;
        mode_t left; // the mode the spoiled entry keeps
    };
    // An empty path stands for the root itself. The mode at the end of each row is the one the row
    // sets, or for the change of owner the 0700 that the store gave the root.
    const Case cases[] = {
        {"root readable by others",
         [](const QString &root) { return ::chmod(QFile::encodeName(root), 0755) == 0; }, "", "(mode 0700)",
         0755},
        {"root writable by the group",
         [](const QString &root) { return ::chmod(QFile::encodeName(root), 0770) == 0; }, "", "(mode 0700)",
         0770},
        {"account file readable by others",
         [](const QString &root) {
             return ::chmod(QFile::encodeName(root + QStringLiteral("/account.json")), 0644) == 0;
         },
         "/account.json", "(mode 0600)", 0644},
        {"root of another user",
         [](const QString &root) {
             // Changing the owner needs root rights. For other users this returns false, and the
             // loop passes over the row.
             return ::geteuid() == 0 && ::chown(QFile::encodeName(root), 4242, 4242) == 0;
         },
         "", "(mode 0700)", 0700},
    };
    for (const Case &c : cases) {
        Folder folder;
        FolderRecordStore store(folder.root);
        // The same object has just saved here successfully, so the checks below also show that it
        // looks at the permissions again and does not rely on an earlier result.
        ASSERT_TRUE(folder.save(store, newRecord(QStringLiteral("item-a"))).ok());
        if (!c.spoil(folder.root)) {
            // Only root may give a folder to another user.
            EXPECT_NE(::geteuid(), 0u) << "could not arrange: " << c.name;
            std::fprintf(stderr, "not run without root: %s\n", c.name);
            continue;
        }
        CloudResult<CloudAccountStatus> status = store.accountStatus();
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().code, CloudDatabaseError::permissionFailure) << c.name;
        const QString message = status.error().description();
        const QString named = folder.root + QLatin1String(c.named);
        // The path is looked for with a space after it. Otherwise a message about account.json
        // would also satisfy the rows that expect the root, whose path is the beginning of the
        // longer one.
        EXPECT_TRUE(message.contains(named + QLatin1Char(' ')) && message.contains(QLatin1String(c.needed)))
            << c.name << ": " << message.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(named).constData(), &st), 0);
        // The store must report the mode and not repair it, so the bits are compared with what the
        // row had set.
        EXPECT_EQ(st.st_mode & 07777, c.left) << c.name;
        CloudQuery query;
        query.recordType = recordType;
        EXPECT_FALSE(store.queryRecords(query).ok()) << c.name;
        EXPECT_FALSE(store.saveRecordsIfUnchanged({newRecord(QStringLiteral("item-b"))}).ok()) << c.name;
        // An error alone would not show that the save stopped in time, so the folder is checked
        // for the record as well.
        EXPECT_FALSE(QFile::exists(folder.root + QStringLiteral("/_defaultZone/item-b.json"))) << c.name;
    }
}

TEST(FolderRecordStoreTest, NamesThatCouldLeaveTheirFolderAreRefusedBeforeAnyPathIsMade) {
    Folder folder;
    FolderRecordStore store(folder.root);
    // The names fail for different reasons: path separators, parent folders, a leading dot,
    // nothing at all, a letter outside ASCII, and a length of 201 characters. The zero character
    // matters because C file calls would end the path there and reach a file named "item".
    const QString names[] = {
        QStringLiteral("../item-a"),
        QStringLiteral(".."),
        QStringLiteral("a/b"),
        QStringLiteral(".hidden"),
        QString(),
        QStringLiteral("item\u0000a"),
        QStringLiteral("item-\u00e9"),
        QString(201, QLatin1Char('a')),
        QStringLiteral("/etc/passwd"),
    };
    for (const QString &name : names) {
        CloudResult<CloudRecord> result = folder.save(store, newRecord(name));
        ASSERT_FALSE(result.ok()) << name.toStdString();
        EXPECT_EQ(result.error().code, CloudDatabaseError::invalidArguments) << name.toStdString();
    }
    // The zone becomes part of the path too, so it must be refused in the same way even when the
    // record name is valid.
    CloudRecord zoneEscape = newRecord(QStringLiteral("item-a"));
    zoneEscape.zoneName = QStringLiteral("..");
    EXPECT_EQ(folder.save(store, zoneEscape).error().code, CloudDatabaseError::invalidArguments);
    CloudQuery query;
    query.recordType = recordType;
    query.zoneName = QStringLiteral("../..");
    EXPECT_EQ(store.queryRecords(query).error().code, CloudDatabaseError::invalidArguments);
    // The parent folder still holds nothing but the root, so none of the refused names created
    // anything beside it.
    EXPECT_EQ(QDir(folder.temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Cloud")});
    EXPECT_TRUE(folder.queryAll(store).isEmpty());
}

TEST(FolderRecordStoreTest, RecordFilesOverTheLimitAreRefusedUnreadAndDamagedOnesReported) {
    struct Case {
        const char *name;
        QByteArray contents;
        int code;
    };
    // The first two rows contain the same junk and differ by one byte in length. The different
    // codes show that the limit is inclusive and that the size is judged before the contents. The
    // third row is a well-formed record stored under another record's file name.
    const Case cases[] = {
        {"one byte over the limit", QByteArray(CloudRecordFile::maximumSize + 1, 'x'),
         CloudDatabaseError::limitExceeded},
        {"at the limit, not JSON", QByteArray(CloudRecordFile::maximumSize, 'x'),
         CloudDatabaseError::internalError},
        {"another record's name", CloudRecordFile::encode(newRecord(QStringLiteral("item-b")), true),
         CloudDatabaseError::internalError},
        {"text where bytes belong",
         R"({"recordType":"KestrovaSyncRecord","recordName":"item-a","changeTag":"t","modificationDate":"2026-01-01T00:00:00.000Z","fields":{"payload":{"bytes":"not base64!"}}})",
         CloudDatabaseError::internalError},
    };
    for (const Case &c : cases) {
        Folder folder;
        FolderRecordStore store(folder.root);
        ASSERT_TRUE(folder.save(store, newRecord(QStringLiteral("item-a"))).ok());
        // Rewriting the existing file keeps the 0600 mode it was saved with, so the failure comes
        // from its contents and not from its permissions.
        QFile file(folder.root + QStringLiteral("/_defaultZone/item-a.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        QList<CloudResult<CloudRecord>> all = folder.queryAll(store);
        // A damaged file still takes its place in the answer as a failed result, so the caller
        // learns of it.
        ASSERT_EQ(all.size(), 1) << c.name;
        ASSERT_FALSE(all[0].ok()) << c.name;
        EXPECT_EQ(all[0].error().code, c.code) << c.name;
        // Nor can a save replace what it could not compare.
        CloudRecord record = newRecord(QStringLiteral("item-a"));
        // The last row's file contains this very tag. The save must fail even there, because a
        // file that could not be read as a whole gives no version to compare with.
        record.changeTag = QStringLiteral("t");
        EXPECT_FALSE(folder.save(store, record).ok()) << c.name;
    }
}

TEST(FolderRecordStoreTest, TheDatabaseAnswersOnTheCallingThreadAfterTheCallReturns) {
    Folder folder;
    FolderCloudDatabase database(folder.root);
    bool answered = false;
    QThread *answeredOn = nullptr;
    // The callback refers to local variables, so this function must not return before it has run.
    // The wait below sees to that when all goes well.
    database.saveRecordsIfUnchanged(
        {newRecord(QStringLiteral("item-a"))}, [&](CloudResult<CloudSaveResults> r) {
            answered = true;
            answeredOn = QThread::currentThread();
            EXPECT_TRUE(r.ok() && r->value(QStringLiteral("item-a"), CloudDatabaseError()).ok());
        });
    // Even if the work is already done, the answer cannot have been delivered yet: no event loop
    // has run on this thread since the call.
    EXPECT_FALSE(answered);
    // The wait runs the event loop, which is what delivers the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    EXPECT_EQ(answeredOn, QThread::currentThread());

    CloudQuery query;
    query.recordType = recordType;
    auto page =
        awaitCallback<CloudResult<CloudQueryPage>>([&](auto done) { database.queryRecords(query, done); });
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(page->ok());
    EXPECT_EQ((*page)->results.size(), 1);
    auto status =
        awaitCallback<CloudResult<CloudAccountStatus>>([&](auto done) { database.accountStatus(done); });
    ASSERT_TRUE(status && status->ok());
    EXPECT_EQ(status->value(), CloudAccountStatus::available);
}

// Records that cannot be read are failed results of their own (named, so that a caller can leave
// them out), and none of them holds the query up: a FIFO is never opened for a read that waits
// for a writer, a link is never followed.
TEST(FolderRecordStoreTest, UnreadableRecordFilesFailAloneAndNoneHoldsTheQueryUp) {
    Folder folder;
    FolderRecordStore writer(folder.root);
    // The readable records sort first and last, with the three unreadable ones between them. A
    // failure that ended the query early would cost item-e.
    for (const char *name : {"item-a", "item-e"})
        ASSERT_TRUE(folder.save(writer, newRecord(QString::fromLatin1(name))).ok());
    const QString zone = folder.root + QStringLiteral("/_defaultZone/");
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("item-c.json"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The linked file holds a well-formed record under the right name, so its contents give no
        // reason for the failure expected later.
        file.write(CloudRecordFile::encode(newRecord(QStringLiteral("item-c")), true));
    }
    // A FIFO without a writer blocks a plain open for reading. The mode is 0600, so the
    // permissions are not what gets it refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(zone + QStringLiteral("item-b.json")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(outside, zone + QStringLiteral("item-c.json")));
    {
        QFile broken(zone + QStringLiteral("item-d.json"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{\"recordType\": ");
    }

    FolderRecordStore store(folder.root);
    // If the query does hang, the bound turns that into a failed check and the test run can go on.
    const auto page = withinBound([&] {
        CloudQuery query;
        query.recordType = recordType;
        return store.queryRecords(query);
    });
    ASSERT_TRUE(page) << "the query did not return";
    ASSERT_TRUE(page->ok());
    const CloudQueryPage &results = page->value();
    // The names are listed for failed results as well, at the same positions. A failed result
    // holds no record, so this is how a caller knows which one it was.
    EXPECT_EQ(results.names, (QStringList{"item-a", "item-b", "item-c", "item-d", "item-e"}));
    ASSERT_EQ(results.results.size(), 5);
    for (int i : {0, 4})
        EXPECT_TRUE(results.results[i].ok()) << i;
    for (int i : {1, 2, 3})
        EXPECT_EQ(results.results[i].error().code, CloudDatabaseError::internalError) << i;

    // Nor does a save compare with them, or write through the link.
    CloudRecord overFifo = newRecord(QStringLiteral("item-b"));
    const auto saved = withinBound([&] { return store.saveRecordsIfUnchanged({overFifo}); });
    ASSERT_TRUE(saved) << "the save did not return";
    ASSERT_TRUE(saved->ok());
    ASSERT_TRUE(saved->value().contains(QStringLiteral("item-b")));
    // The record has no tag and asks to be created, but something already has its file name. That
    // must count as a conflict or an error, not as a free place.
    EXPECT_FALSE(saved->value().constFind(QStringLiteral("item-b"))->ok());
    // The contents are taken before the save is tried, so the comparison at the end shows whether
    // anything was written through the link.
    const QByteArray outsideBefore = [&] {
        QFile file(outside);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_FALSE(folder.save(store, newRecord(QStringLiteral("item-c"))).ok());
    QFile after(outside);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), outsideBefore);
}

TEST(FolderRecordStoreTest, AnAccountFileThatIsNoRegularFileIsAnErrorAtOnce) {
    for (const bool fifo : {true, false}) {
        Folder folder;
        // The root is made by hand because the odd account entry has to be in place before the
        // store's first use. The chmod that follows makes it private whatever the umask is, so
        // that the root itself is not the reason for the error.
        ASSERT_TRUE(QDir().mkpath(folder.root));
        ::chmod(QFile::encodeName(folder.root).constData(), 0700);
        const QString account = folder.root + QStringLiteral("/account.json");
        QTemporaryDir elsewhere;
        if (fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(account).constData(), 0600), 0);
        } else {
            const QString target = elsewhere.filePath(QStringLiteral("account.json"));
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The target is a well-formed account. A store that followed the link would find
            // usable contents there.
            file.write(R"({"status": "available", "userRecordName": "_someone"})");
            file.close();
            ASSERT_TRUE(QFile::link(target, account));
        }
        FolderRecordStore store(folder.root);
        const auto status = withinBound([&] { return store.accountStatus(); });
        // An empty optional means that the call did not come back in time, which is a different
        // failure from the error expected next.
        ASSERT_TRUE(status) << "the account was waited for; fifo: " << fifo;
        EXPECT_FALSE(status->ok()) << fifo;
        EXPECT_FALSE(store.userRecordName().ok()) << fifo;
    }
}

// The zone folder is checked like the root: a link to another folder (or one anybody else may
// reach) is refused, and nothing there is read or written.
TEST(FolderRecordStoreTest, AZoneFolderThatIsALinkOrNotPrivateIsRefused) {
    const struct {
        const char *name;
        bool link;
        int mode;
    } cases[] = {
        {"a link to another private folder", true, 0700},
        {"a folder others may read", false, 0755},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        FolderRecordStore store(folder.root);
        // The first use creates the root and the account but no zone folder yet, since the link
        // made below needs that name to be free.
        ASSERT_TRUE(store.accountStatus().ok());
        QTemporaryDir other;
        // In the first row the folder lies outside the root and is linked in afterwards; in the
        // second it is the zone folder itself, with a mode that is too open.
        const QString target =
            c.link ? other.filePath(QStringLiteral("zone")) : folder.root + QStringLiteral("/_defaultZone");
        ASSERT_TRUE(QDir().mkpath(target));
        ::chmod(QFile::encodeName(target).constData(), mode_t(c.mode));
        {
            // A readable record waits inside, so a query that accepted the folder would succeed
            // and return it.
            QFile crafted(target + QStringLiteral("/item-x.json"));
            ASSERT_TRUE(crafted.open(QIODevice::WriteOnly));
            crafted.write(CloudRecordFile::encode(newRecord(QStringLiteral("item-x")), true));
        }
        ::chmod(QFile::encodeName(target + QStringLiteral("/item-x.json")).constData(), 0600);
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, folder.root + QStringLiteral("/_defaultZone")));
        }

        CloudQuery query;
        query.recordType = recordType;
        const CloudResult<CloudQueryPage> page = store.queryRecords(query);
        // The request fails as a whole here, unlike with a single unreadable record, because no
        // file in the folder may be used.
        ASSERT_FALSE(page.ok());
        EXPECT_EQ(page.error().code, CloudDatabaseError::permissionFailure);
        const CloudResult<CloudSaveResults> saved =
            store.saveRecordsIfUnchanged({newRecord(QStringLiteral("item-y"))});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, CloudDatabaseError::permissionFailure);
        // Hidden files are listed too, so a lock or temporary file created before the refusal
        // would be noticed as well as the record itself.
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"item-x.json"});
    }
}

// Whether some thread waits for a lock on the file (the kernel lists waiters with "->").
bool hasLockWaiter(const QByteArray &path) {
    // If the file or the lock table cannot be read, the answer is false, so a caller that polls
    // simply tries again until its own timeout.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // The table names a file as major:minor:inode followed by a space. With both delimiters, inode
    // 123 is searched as ":123 " and matches neither 1234 nor 5123.
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (line.contains("->") && line.contains(inode))
            return true;
    }
    return false;
}

// Quitting never waits for the folder's thread: a database whose save waits for the zone's lock
// (held here, as another computer on a network file system might) is destroyed at once, and the
// answer of that save is dropped.
TEST(FolderRecordStoreTest, DestroyingTheDatabaseNeverWaitsForItsThread) {
    Folder folder;
    FolderRecordStore store(folder.root);
    // This first save creates the zone folder and its lock file. The open below does not create
    // the file and would fail without it.
    ASSERT_TRUE(folder.save(store, newRecord(QStringLiteral("item-a"))).ok());
    const QByteArray lockPath = QFile::encodeName(folder.root + QStringLiteral("/_defaultZone/.lock"));
    const int held = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file description, so this one blocks the store's own
    // descriptor even within the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The flag is atomic because the helper thread sets it while this thread reads it.
    std::atomic<bool> released{false};
    bool answered = false;
    {
        FolderCloudDatabase database(folder.root);
        database.saveRecordsIfUnchanged({newRecord(QStringLiteral("item-b"))},
                                        [&](CloudResult<CloudSaveResults>) { answered = true; });
        // Let go of the lock only much later: a destructor that waited would return after it.
        std::thread([held, &released] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            // The flag is set before the lock is released. A destructor that waited for the save
            // could return only after the unlocking, so the check below would be certain to see
            // true.
            released.store(true);
            ::flock(held, LOCK_UN);
        }).detach();
        // The save is under way once its thread waits for the lock.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasLockWaiter(lockPath); }, 30000));
    }
    // This is read directly after the scope ends, while the helper is normally still in its three
    // seconds of sleep.
    EXPECT_FALSE(released.load()) << "the destructor waited for the folder's thread";
    // The save goes on by itself once it has the lock; nobody hears of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.load(); }, 30000));
    // The file appears although the database object is gone, so the worker must not depend on that
    // object once the save has begun.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(folder.root + QStringLiteral("/_defaultZone/item-b.json")); }, 30000));
    // An answer that had been queued by mistake would run here. Without this step the check below
    // could pass just because no event was handled.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    ::close(held);
}

} // namespace
