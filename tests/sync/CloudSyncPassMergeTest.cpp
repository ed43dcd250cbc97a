#include "sync/CloudSyncPassMerge.h"

#include "sync/CloudSyncRecordKey.h"

#include <gtest/gtest.h>

namespace {

CloudSyncPayload itemPayload(const QString &text) {
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::item;
    p.id = QUuid::createUuid();
    p.contentType = QStringLiteral("text");
    p.textContent = text;
    p.timestamp = CloudSyncDate(700000000.0);
    p.isPinned = false;
    p.categoryIDs = QList<QUuid>();
    return p;
}

CloudSyncPayload namedCollectionPayload(const QString &name) {
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::collection;
    p.id = QUuid::createUuid();
    p.name = name;
    p.colorHex = QStringLiteral("#445566");
    p.isDefault = false;
    return p;
}

// The same payload with texts of its own, as a fetch or a store read makes it.
CloudSyncPayload apart(CloudSyncPayload p) {
    p.textContent = QString(p.textContent->constData(), p.textContent->size());
    return p;
}

TEST(CloudSyncPassMergeTest, FoldsMergesAndListsTheUploadsAsThePassNeedsThem) {
    const CloudSyncDate t(800000000.0);
    const CloudSyncDate now(800000100.0);
    const CloudSyncPayload same = itemPayload(QStringLiteral("same everywhere"));
    const CloudSyncPayload editedHere = itemPayload(QStringLiteral("before"));
    const CloudSyncPayload editedElsewhere = itemPayload(QStringLiteral("before too"));
    const CloudSyncPayload gone = itemPayload(QStringLiteral("deleted here"));
    const CloudSyncPayload newItem = itemPayload(QStringLiteral("new here"));
    const CloudSyncPayload newCollection = namedCollectionPayload(QStringLiteral("New"));

    CloudSyncJournal journal;
    for (const CloudSyncPayload &p : {same, editedHere, editedElsewhere, gone})
        journal.entries.insert(p.recordKey(), CloudSyncEntry{p.recordKey(), p, t, QUuid::createUuid()});

    CloudSyncJournal::Snapshot snapshot;
    snapshot.insert(same.recordKey(), apart(same));
    CloudSyncPayload edited = editedHere;
    edited.textContent = QStringLiteral("after");
    snapshot.insert(editedHere.recordKey(), edited);
    snapshot.insert(editedElsewhere.recordKey(), editedElsewhere);
    snapshot.insert(newItem.recordKey(), newItem);
    snapshot.insert(newCollection.recordKey(), newCollection);

    // The remote side holds the journal's versions, but a later one of one key and nothing of the
    // new ones.
    QList<CloudSyncEntry> remote;
    for (const CloudSyncPayload &p : {same, editedHere, gone}) {
        CloudSyncEntry entry = journal.entries.value(p.recordKey());
        entry.payload = apart(p);
        remote.append(entry);
    }
    CloudSyncPayload later = editedElsewhere;
    later.textContent = QStringLiteral("after, elsewhere");
    const CloudSyncEntry laterEntry{editedElsewhere.recordKey(), later, t.addingSeconds(60),
                                    QUuid::createUuid()};
    remote.append(laterEntry);

    const CloudSyncPassMerge merged = CloudSyncPassMerge::compute(journal, snapshot, remote, now);
    ASSERT_TRUE(merged.winners.has_value());
    EXPECT_TRUE(merged.journalChanged);
    EXPECT_EQ(*merged.winners, QList<CloudSyncEntry>{laterEntry});
    EXPECT_EQ(merged.journal.entries.value(editedElsewhere.recordKey()), laterEntry);
    EXPECT_EQ(merged.journal.entries.value(editedHere.recordKey()).payload, edited);
    EXPECT_EQ(merged.journal.entries.value(editedHere.recordKey()).modifiedAt, now);
    EXPECT_FALSE(merged.journal.entries.value(gone.recordKey()).payload.has_value());
    // Collections first, then items, each in key order; nothing the remote side holds equal.
    QStringList uploads{editedHere.recordKey(), gone.recordKey(), newItem.recordKey()};
    std::sort(uploads.begin(), uploads.end());
    uploads.prepend(newCollection.recordKey());
    EXPECT_EQ(merged.uploads, uploads);
    // The equal key's texts: the journal took the fetched ones and the snapshot takes them too.
    ASSERT_TRUE(merged.sharedSnapshot.has_value());
    EXPECT_EQ(*merged.sharedSnapshot, snapshot);
    EXPECT_TRUE(merged.sharedSnapshot->value(same.recordKey()).sharesTextsWith(*remote[0].payload));

    // The next attempt from that result, with the winner applied here and the uploads made, finds
    // nothing to do.
    CloudSyncJournal::Snapshot applied = *merged.sharedSnapshot;
    applied.insert(editedElsewhere.recordKey(), later);
    QList<CloudSyncEntry> caughtUp;
    for (const CloudSyncEntry &entry : merged.journal.entries)
        caughtUp.append(entry);
    const CloudSyncPassMerge again =
        CloudSyncPassMerge::compute(merged.journal, applied, caughtUp, now.addingSeconds(1));
    ASSERT_TRUE(again.winners.has_value());
    EXPECT_FALSE(again.journalChanged);
    EXPECT_TRUE(again.winners->isEmpty());
    EXPECT_TRUE(again.uploads.isEmpty());
    EXPECT_FALSE(again.sharedSnapshot.has_value());
    EXPECT_EQ(again.journal, merged.journal);

    // An invalid remote entry: no winners at all.
    const CloudSyncEntry invalid{QStringLiteral("item-not-a-uuid"), std::nullopt, t, QUuid::createUuid()};
    EXPECT_FALSE(CloudSyncPassMerge::compute(journal, snapshot, remote + QList{invalid}, now).winners);
}

} // namespace
