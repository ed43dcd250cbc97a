/*
 * Checks how a sync journal folds successive snapshots of payloads into timed entries, and how it
 * is written to and read from a file. A fold compares the snapshot with the entries already held:
 * new and changed keys are stamped, missing ones become deletion markers and unchanged ones stay
 * as they are. Its result depends on the folds before it, so the tests call update in sequence
 * with chosen clock values. The file tests work in a temporary folder and cover permissions,
 * needless rewrites and failures.
 */
#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncJournalFile.h"
#include "sync/CloudSyncRecordKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The timestamp is fixed and the id comes from the caller, so equal arguments give equal payloads.
// The fold tests need that, since a key counts as unchanged when its payload compares equal.
CloudSyncPayload itemPayload(const QUuid &id, const QString &text) {
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::item;
    p.id = id;
    p.contentType = QStringLiteral("text");
    p.textContent = text;
    p.timestamp = CloudSyncDate(700000000.0);
    p.isPinned = false;
    p.categoryIDs = QList<QUuid>();
    return p;
}

CloudSyncJournal::Snapshot snapshotOf(std::initializer_list<CloudSyncPayload> payloads) {
    CloudSyncJournal::Snapshot snapshot;
    for (const CloudSyncPayload &p : payloads)
        snapshot.insert(p.recordKey(), p);
    return snapshot;
}

// Times handed to the fold, as an injected clock would give them.
const CloudSyncDate t0(760000000.25);

// Each test gets a new fixture object, and so an empty journal and new ids. The id a must be
// declared before keyA, which is computed from it.
class CloudSyncFoldTest : public ::testing::Test {
protected:
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QString keyA = CloudSyncRecordKey::itemKey(a);
    CloudSyncJournal journal;
};

TEST_F(CloudSyncFoldTest, ANewKeyIsStampedWithTheClockAndAnUnchangedOneIsLeftAlone) {
    journal.update(snapshotOf({itemPayload(a, QStringLiteral("one"))}), t0);
    ASSERT_EQ(journal.entries.size(), 1);
    // A copy, not a reference, so that it still shows the first state after the next update.
    const CloudSyncEntry first = journal.entries.value(keyA);
    EXPECT_EQ(first.key, keyA);
    EXPECT_EQ(first.modifiedAt, t0);
    EXPECT_EQ(first.payload, itemPayload(a, QStringLiteral("one")));
    EXPECT_FALSE(first.revision.isNull());

    // The clock is a minute further on but the payload is the same. The whole entry must stay
    // equal, time and revision included, or an untouched item would look newly edited.
    journal.update(snapshotOf({itemPayload(a, QStringLiteral("one"))}),
                   CloudSyncDate(t0.secondsSinceReferenceDate() + 60));
    EXPECT_EQ(journal.entries.value(keyA), first);
    EXPECT_EQ(journal.version, 1);
    EXPECT_FALSE(journal.accountID.has_value());
}

TEST_F(CloudSyncFoldTest, EveryChangeMovesForwardByAtLeastAMillisecond) {
    struct Case {
        const char *name;
        double secondClock; // seconds after t0 that the clock shows at the second change
        // Seconds from the first entry's time to the second's: the clock's step if it is at least
        // 0.001, otherwise 0.001. A step of 0.0004 becomes 0.001, and so does one of -3600.
        double expectedAfterFirst;
    };
    const Case cases[] = {
        {"a later clock is taken as it is", 5.0, 5.0},
        {"the same millisecond", 0.0004, 0.001},
        {"the same instant", 0.0, 0.001},
        {"the clock set back an hour", -3600.0, 0.001},
    };
    for (const Case &c : cases) {
        // A journal of its own for each case; with a shared one, the times reached in one case
        // would shift the next.
        CloudSyncJournal j;
        j.update(snapshotOf({itemPayload(a, QStringLiteral("one"))}), t0);
        const CloudSyncEntry first = j.entries.value(keyA);
        j.update(snapshotOf({itemPayload(a, QStringLiteral("two"))}),
                 CloudSyncDate(t0.secondsSinceReferenceDate() + c.secondClock));
        const CloudSyncEntry second = j.entries.value(keyA);
        EXPECT_EQ(second.modifiedAt, first.modifiedAt.addingSeconds(c.expectedAfterFirst)) << c.name;
        EXPECT_GT(second.modifiedAt, first.modifiedAt) << c.name;
        EXPECT_NE(second.revision, first.revision) << c.name;
        EXPECT_EQ(second.payload->textContent, QStringLiteral("two")) << c.name;
    }
}

TEST_F(CloudSyncFoldTest, AVanishedKeyBecomesADeletionMarkerOnceAndAReturningOneGetsItsPayloadBack) {
    journal.update(snapshotOf({itemPayload(a, QStringLiteral("one")), itemPayload(b, QStringLiteral("b"))}),
                   t0);
    const CloudSyncEntry before = journal.entries.value(keyA);

    // The key is missing now, so its entry stays but loses its payload. As the clock has not
    // moved, the marker is stamped t0 + 0.001 and is still later than the version it deletes.
    journal.update(snapshotOf({itemPayload(b, QStringLiteral("b"))}), t0); // clock unchanged
    const CloudSyncEntry marker = journal.entries.value(keyA);
    EXPECT_FALSE(marker.payload.has_value());
    EXPECT_EQ(marker.key, keyA);
    EXPECT_EQ(marker.modifiedAt, before.modifiedAt.addingSeconds(0.001));
    EXPECT_NE(marker.revision, before.revision);

    // The key is still missing nine seconds later. The marker must not be stamped again, or the
    // deletion would seem newer with each fold.
    journal.update(snapshotOf({itemPayload(b, QStringLiteral("b"))}),
                   CloudSyncDate(t0.secondsSinceReferenceDate() + 9));
    EXPECT_EQ(journal.entries.value(keyA), marker);
    EXPECT_EQ(journal.entries.size(), 2);
    EXPECT_EQ(journal.currentPayloads(), snapshotOf({itemPayload(b, QStringLiteral("b"))}));

    // Ten seconds is well past the marker's 0.001, so the returning key takes the clock's time as
    // it is.
    const CloudSyncDate later(t0.secondsSinceReferenceDate() + 10);
    journal.update(snapshotOf({itemPayload(a, QStringLiteral("one")), itemPayload(b, QStringLiteral("b"))}),
                   later);
    EXPECT_EQ(journal.entries.value(keyA).payload, itemPayload(a, QStringLiteral("one")));
    EXPECT_EQ(journal.entries.value(keyA).modifiedAt, later);
}

TEST_F(CloudSyncFoldTest, AKeyThatVanishesAsAnotherAppearsIsMarkedThoughTheCountIsTheSame) {
    const QUuid c = QUuid::createUuid();
    journal.update(snapshotOf({itemPayload(a, QStringLiteral("a")), itemPayload(b, QStringLiteral("b"))}),
                   t0);
    // Both snapshots hold two keys, so comparing counts would miss the change. Afterwards there
    // are three entries: b, c and the marker left by a.
    EXPECT_TRUE(journal.update(
        snapshotOf({itemPayload(b, QStringLiteral("b")), itemPayload(c, QStringLiteral("c"))}), t0));
    EXPECT_EQ(journal.entries.size(), 3);
    EXPECT_FALSE(journal.entries.value(keyA).payload.has_value());
    EXPECT_EQ(journal.currentPayloads(),
              snapshotOf({itemPayload(b, QStringLiteral("b")), itemPayload(c, QStringLiteral("c"))}));
}

TEST_F(CloudSyncFoldTest, HoldsPayloadsAnswersAsComparingCurrentPayloadsWould) {
    const QString keyB = CloudSyncRecordKey::itemKey(b);
    struct Case {
        const char *name;
        // Alters the journal after the first fold. It is empty in the cases that need no change,
        // and calling an empty std::function would throw, hence the test before the call.
        std::function<void(CloudSyncJournal &)> change;
        CloudSyncJournal::Snapshot snapshot;
        bool holds;
    };
    const Case cases[] = {
        {"same payloads",
         {},
         snapshotOf({itemPayload(a, QStringLiteral("a")), itemPayload(b, QStringLiteral("b"))}),
         true},
        {"a text differs",
         {},
         snapshotOf({itemPayload(a, QStringLiteral("a")), itemPayload(b, QStringLiteral("B"))}),
         false},
        {"a key missing from the snapshot", {}, snapshotOf({itemPayload(a, QStringLiteral("a"))}), false},
        {"a key the journal lacks",
         {},
         snapshotOf({itemPayload(a, QStringLiteral("a")), itemPayload(b, QStringLiteral("b")),
                     itemPayload(QUuid::createUuid(), QStringLiteral("c"))}),
         false},
        {"a deletion marker is no payload", [&](CloudSyncJournal &j) { j.entries[keyB].payload.reset(); },
         snapshotOf({itemPayload(a, QStringLiteral("a"))}), true},
        {"a deletion marker whose key came back",
         [&](CloudSyncJournal &j) { j.entries[keyB].payload.reset(); },
         snapshotOf({itemPayload(a, QStringLiteral("a")), itemPayload(b, QStringLiteral("b"))}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudSyncJournal j;
        j.update(snapshotOf({itemPayload(a, QStringLiteral("a")), itemPayload(b, QStringLiteral("b"))}), t0);
        if (c.change)
            c.change(j);
        EXPECT_EQ(j.holdsPayloads(c.snapshot), c.holds);
        // The same expected value is checked against the full comparison, so the two ways of
        // asking cannot drift apart.
        EXPECT_EQ(j.currentPayloads() == c.snapshot, c.holds);
    }
}

class CloudSyncJournalFileTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The subfolder does not exist at the start, so writing has to create it. The path is built
    // from the temporary folder, which must therefore be declared first.
    QString path = folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json"));

    // The mask drops the file type and keeps the permission and special bits: a regular file's
    // 0100600 becomes 0600. The struct starts zeroed, so a failed stat gives 0, which matches none
    // of the expected modes.
    static mode_t modeOf(const QString &path) {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 07777;
    }
};

// A missing file is no error, and reading must not create it.
TEST_F(CloudSyncJournalFileTest, AMissingFileReadsAsANewJournal) {
    CloudSyncJournalFile file(path);
    const auto journal = file.read();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->version, 1);
    EXPECT_FALSE(journal->accountID.has_value());
    EXPECT_TRUE(journal->entries.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(CloudSyncJournalFileTest, WritesOwnerOnlyAndRewritesOnlyWhenTheBytesChange) {
    CloudSyncJournalFile file(path);
    CloudSyncJournal journal;
    journal.accountID = QStringLiteral("account");
    journal.update(snapshotOf({itemPayload(QUuid::createUuid(), QStringLiteral("secret-free text"))}), t0);
    ASSERT_FALSE(file.write(journal).has_value());
    EXPECT_EQ(file.replacementCount(), 1);
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), mode_t(0700));
    const auto back = file.read();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, journal);

    const QDateTime written = QFileInfo(path).lastModified();
    // Writes back what was just read. The encoding must give the same bytes again, so the file is
    // not replaced and its modification time stays.
    EXPECT_FALSE(file.write(*back).has_value());
    EXPECT_EQ(file.replacementCount(), 1);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);

    // A file loosened by someone else is tightened again, even when its bytes are right.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // The mode is 0604 at this point, and the write must bring it back to 0600.
    EXPECT_FALSE(file.write(journal).has_value());
    EXPECT_EQ(modeOf(path), mode_t(0600));

    // An empty snapshot turns the item into a deletion marker, so the bytes differ and the file is
    // replaced. The count goes from 1 to 2, which also shows that tightening the permissions was
    // not counted as a replacement.
    journal.update(snapshotOf({}), CloudSyncDate(t0.secondsSinceReferenceDate() + 1));
    EXPECT_FALSE(file.write(journal).has_value());
    EXPECT_EQ(file.replacementCount(), 2);
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(*file.read(), journal);
}

TEST_F(CloudSyncJournalFileTest, AnUnreadableFileIsAnErrorAndStaysAsItWas) {
    // Opening a file for writing does not create its parent folders, so the folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    // This is valid JSON, but the entry has no modification time. The error must therefore come
    // from reading the entry, and it must name the missing field.
    raw.write("{\"version\":1,\"entries\":{\"item-1\":{\"key\":\"item-1\"}}}");
    raw.close();
    CloudSyncJournalFile file(path);
    const auto journal = file.read();
    ASSERT_FALSE(journal);
    EXPECT_TRUE(journal.error().description().contains(QStringLiteral("modifiedAt")));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The failed read must leave the bytes alone and not put an empty journal in their place.
    EXPECT_EQ(again.readAll(), QByteArray("{\"version\":1,\"entries\":{\"item-1\":{\"key\":\"item-1\"}}}"));
}

TEST_F(CloudSyncJournalFileTest, AFolderThatCannotBeMadeIsAnError) {
    // A plain file takes the folder's name, so the folder cannot be created, and write has to
    // return the failure.
    QFile blocker(folder.filePath(QStringLiteral("KestrovaSync")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    CloudSyncJournalFile file(path);
    EXPECT_TRUE(file.write(CloudSyncJournal()).has_value());
}

} // namespace
