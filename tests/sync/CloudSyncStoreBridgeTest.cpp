#include "sync/CloudSyncStoreBridge.h"
#include "sync/CloudSyncPassMerge.h"
#include "sync/CloudSyncRecordKey.h"

#include "platform/store/ModelContext.h"
#include "support/FailureScript.h"
#include "support/LogCapture.h"
#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <future>

namespace {

const QString card = QStringLiteral("4111 1111 1111 1111");

// A store of its own with helpers to fill it and to look at it.
struct StoreFixture {
    explicit StoreFixture(TestStore::Kind kind = TestStore::Kind::Memory)
        : store(kind) {}
    ModelContext &context() { return store.context(); }

    ItemPtr addItem(const QString &text, const QString &type = QStringLiteral("text")) {
        ItemPtr item = makeTextItem(text, testTime(items++), type);
        context().insert(item);
        return item;
    }
    CategoryDefinitionPtr addCollection(const QString &name, const QUuid &id = QUuid::createUuid()) {
        CategoryDefinitionPtr collection = CategoryDefinition::create(name, QStringLiteral("#112233"), false);
        collection->setId(id);
        context().insert(collection);
        return collection;
    }
    void save() { ASSERT_FALSE(context().save().has_value()); }
    CloudSyncJournal::Snapshot snapshot() {
        auto result = bridge.localSnapshot(context());
        EXPECT_TRUE(result.ok());
        return result ? *result : CloudSyncJournal::Snapshot();
    }
    std::optional<StoreError> apply(const QList<CloudSyncEntry> &entries) {
        return bridge.applyRemote(entries, context());
    }
    ItemPtr itemWithId(const QUuid &id) {
        const QList<ItemPtr> all = context().fetch(FetchDescriptor<Item>()).value();
        for (const ItemPtr &item : all)
            if (item->id() == id)
                return item;
        return nullptr;
    }
    QList<CategoryDefinitionPtr> collectionsWithId(const QUuid &id) {
        QList<CategoryDefinitionPtr> found;
        const QList<CategoryDefinitionPtr> all =
            context().fetch(FetchDescriptor<CategoryDefinition>()).value();
        for (const CategoryDefinitionPtr &c : all)
            if (c->id() == id)
                found.append(c);
        return found;
    }
    static QList<QUuid> idsOf(const QList<CategoryDefinitionPtr> &collections) {
        QList<QUuid> ids;
        for (const CategoryDefinitionPtr &c : collections)
            ids.append(c->id());
        return ids;
    }
    static CloudSyncEntry entry(const CloudSyncPayload &payload) {
        return CloudSyncEntry{payload.recordKey(), payload, CloudSyncDate(800000000.0), QUuid::createUuid()};
    }
    static CloudSyncEntry marker(const QString &key) {
        return CloudSyncEntry{key, std::nullopt, CloudSyncDate(800000000.0), QUuid::createUuid()};
    }
    static CloudSyncPayload remoteItem(const QUuid &id, const QString &text, QList<QUuid> categories = {}) {
        CloudSyncPayload p;
        p.kind = CloudSyncPayload::Kind::item;
        p.id = id;
        p.contentType = QStringLiteral("text");
        p.textContent = text;
        p.timestamp = CloudSyncDate::fromDateTime(testTime(500));
        p.isPinned = false;
        p.categoryIDs = std::move(categories);
        return p;
    }
    static CloudSyncPayload remoteCollection(const QUuid &id, const QString &name) {
        CloudSyncPayload p;
        p.kind = CloudSyncPayload::Kind::collection;
        p.id = id;
        p.name = name;
        p.colorHex = QStringLiteral("#445566");
        p.isDefault = false;
        return p;
    }

    TestStore store;
    CloudSyncStoreBridge bridge{[] { return testTime(9999); }};
    int items = 0;
};

class CloudSyncStoreBridgeTest : public ::testing::Test, public StoreFixture {};

TEST_F(CloudSyncStoreBridgeTest, SnapshotHoldsOnlyLiveTextLikeItemsAndTheirSynchronisedCollections) {
    const ItemPtr text = addItem(QStringLiteral("plain"));
    const ItemPtr link = addItem(QStringLiteral("https://example.org"), QStringLiteral("Link"));
    const ItemPtr image = addItem(QStringLiteral("image"), QStringLiteral("image"));
    const ItemPtr file = addItem(QStringLiteral("/tmp/x"), QStringLiteral("file"));
    const ItemPtr deleted = addItem(QStringLiteral("gone"));
    deleted->setDeletedAt(testTime(1));
    const ItemPtr secret = addItem(QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"));
    const ItemPtr noted = addItem(QStringLiteral("fine"));
    noted->setNote(QStringLiteral("card ") + card);
    const ItemPtr huge = addItem(QString(CloudSyncEntry::maximumEncodedSize, QLatin1Char('x')));

    const CategoryDefinitionPtr b =
        addCollection(QStringLiteral("B"), QUuid::fromString(u"bbbbbbbb-0000-4000-8000-000000000000"));
    const CategoryDefinitionPtr a = addCollection(QStringLiteral("A ") + card,
                                                  QUuid::fromString(u"aaaaaaaa-0000-4000-8000-000000000000"));
    const CategoryDefinitionPtr c =
        addCollection(QStringLiteral("C"), QUuid::fromString(u"cccccccc-0000-4000-8000-000000000000"));
    text->setCategories({b, a, c});
    text->setPinned(true);
    save();

    const auto snap = snapshot();
    const QStringList expectedKeys{
        CloudSyncRecordKey::itemKey(text->id()), CloudSyncRecordKey::itemKey(link->id()),
        CloudSyncRecordKey::collectionKey(b->id()), CloudSyncRecordKey::collectionKey(c->id())};
    QStringList keys = snap.keys();
    keys.sort();
    QStringList sortedExpected = expectedKeys;
    sortedExpected.sort();
    EXPECT_EQ(keys, sortedExpected);

    const CloudSyncPayload textPayload = snap.value(CloudSyncRecordKey::itemKey(text->id()));
    EXPECT_EQ(textPayload.categoryIDs, (QList<QUuid>{b->id(), c->id()})); // sorted, A left out
    EXPECT_EQ(textPayload.isPinned, true);
    EXPECT_EQ(textPayload.contentType, QStringLiteral("text"));
    EXPECT_EQ(textPayload.timestamp, CloudSyncDate::fromDateTime(text->timestamp()));
    EXPECT_FALSE(textPayload.name.has_value());
    EXPECT_EQ(snap.value(CloudSyncRecordKey::itemKey(link->id())).contentType, QStringLiteral("Link"));
    const CloudSyncPayload collection = snap.value(CloudSyncRecordKey::collectionKey(b->id()));
    EXPECT_EQ(collection.name, QStringLiteral("B"));
    EXPECT_EQ(collection.colorHex, QStringLiteral("#112233"));
    EXPECT_EQ(collection.isDefault, false);
    EXPECT_FALSE(collection.contentType.has_value());
}

TEST_F(CloudSyncStoreBridgeTest, AnItemThatTurnsSensitiveOrGrowsTooLargeIsDeletedRemotelyByTheNextFold) {
    const ItemPtr item = addItem(QStringLiteral("harmless"));
    save();
    CloudSyncJournal journal;
    journal.update(snapshot(), CloudSyncDate(1.0));
    const QString key = CloudSyncRecordKey::itemKey(item->id());
    ASSERT_TRUE(journal.entries.value(key).payload.has_value());

    for (const QString &text : {QStringLiteral("token ghp_abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"),
                                QString(CloudSyncEntry::maximumEncodedSize, QLatin1Char('y'))}) {
        item->setTextContent(QStringLiteral("harmless"));
        save();
        journal.update(snapshot(), CloudSyncDate(2.0));
        ASSERT_TRUE(journal.entries.value(key).payload.has_value());
        item->setTextContent(text);
        save();
        journal.update(snapshot(), CloudSyncDate(3.0));
        EXPECT_FALSE(journal.entries.value(key).payload.has_value());
    }
}

TEST_F(CloudSyncStoreBridgeTest, ALargeFirstSnapshotJudgesEveryTextLikeASmallOne) {
    // Enough new texts to be judged on all cores at once; every seventh holds a card number.
    QSet<QString> expected;
    for (int i = 0; i < 200; ++i) {
        const QString text =
            i % 7 == 0 ? QStringLiteral("pay %1 with ").arg(i) + card : QStringLiteral("text %1").arg(i);
        ItemPtr item = addItem(text);
        if (i % 7 != 0)
            expected.insert(CloudSyncRecordKey::itemKey(item->id()));
    }
    ItemPtr noted = addItem(QStringLiteral("harmless"));
    noted->setNote(card);
    save();
    const CloudSyncJournal::Snapshot taken = snapshot();
    EXPECT_EQ(QSet<QString>(taken.keyBegin(), taken.keyEnd()), expected);
}

TEST_F(CloudSyncStoreBridgeTest, AFirstSnapshotReadInSlicesIsWholeUnlessASaveCameBetween) {
    for (const bool saveBetween : {false, true}) {
        SCOPED_TRACE(saveBetween);
        StoreFixture f;
        QList<ItemPtr> items;
        for (int i = 0; i < 10; ++i)
            items.append(f.addItem(QStringLiteral("item %1").arg(i)));
        f.addCollection(QStringLiteral("Work"));
        f.save();
        int slices = 0;
        for (;;) {
            // As the sync pass reads it: a slice, its texts judged (on another thread there), taken.
            const StoreResult<CloudSyncStoreBridge::SnapshotSlice> slice =
                f.bridge.readSnapshotSlice(f.context(), 3);
            ASSERT_TRUE(slice.ok());
            if (slice->complete)
                break;
            if (f.bridge.finishSnapshotSlice(slice->unjudged,
                                             CloudSyncStoreBridge::judgeTexts(slice->unjudged)))
                break;
            if (++slices == 2 && saveBetween) {
                // A deletion moves every later row one place up: a slice by position would miss one.
                f.context().remove(items[0]);
                f.save();
            }
        }
        const CloudSyncJournal::Snapshot taken = f.snapshot();
        CloudSyncStoreBridge fresh;
        EXPECT_EQ(taken, fresh.localSnapshot(f.context()).value());
        EXPECT_EQ(taken.size(), saveBetween ? 10 : 11);
        EXPECT_EQ(f.bridge.fullSnapshotCount(), 1); // sliced, or read at once after giving up
        f.snapshot();
        EXPECT_EQ(f.bridge.fullSnapshotCount(), 1);
    }
}

TEST(CloudSyncStoreBridgeElsewhereTest, AStoreInMemoryHasItsFirstSnapshotReadInSlices) {
    StoreFixture f;
    f.addItem(QStringLiteral("one"));
    f.save();
    EXPECT_FALSE(f.bridge.firstSnapshotReader(f.context()).has_value());
}

TEST(CloudSyncStoreBridgeElsewhereTest, AFirstSnapshotReadElsewhereTakesWhatWasSavedMeanwhile) {
    struct Case {
        const char *name;
        // A change saved while the snapshot is read on another thread; none for the first case.
        std::function<void(StoreFixture &, const ItemPtr &, const CategoryDefinitionPtr &)> change;
        // Whether the snapshot read is taken, or has to be read again.
        bool taken;
    };
    const Case cases[] = {
        {"nothing saved", {}, true},
        {"text edited",
         [](StoreFixture &, const ItemPtr &item, const CategoryDefinitionPtr &) {
             item->setTextContent(QStringLiteral("edited"));
         },
         true},
        {"item turned sensitive",
         [](StoreFixture &, const ItemPtr &item, const CategoryDefinitionPtr &) {
             item->setTextContent(card);
         },
         true},
        {"item deleted",
         [](StoreFixture &f, const ItemPtr &item, const CategoryDefinitionPtr &) {
             f.context().remove(item);
         },
         true},
        {"item added",
         [](StoreFixture &f, const ItemPtr &, const CategoryDefinitionPtr &work) {
             f.addItem(QStringLiteral("new"))->setCategories({work});
         },
         true},
        {"collection renamed",
         [](StoreFixture &, const ItemPtr &, const CategoryDefinitionPtr &work) {
             work->setName(QStringLiteral("Office"));
         },
         true},
        {"collection turned sensitive",
         [](StoreFixture &, const ItemPtr &, const CategoryDefinitionPtr &work) { work->setName(card); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f(TestStore::Kind::File);
        const CategoryDefinitionPtr work = f.addCollection(QStringLiteral("Work"));
        QList<ItemPtr> items;
        for (int i = 0; i < 10; ++i)
            items.append(f.addItem(QStringLiteral("item %1").arg(i)));
        items[3]->setCategories({work});
        f.addItem(QStringLiteral("pay with ") + card);
        f.save();

        auto reader = f.bridge.firstSnapshotReader(f.context());
        ASSERT_TRUE(reader.has_value());
        // Read on another thread, as a pass does; the change is saved before the result is taken.
        std::future<CloudSyncStoreBridge::FirstSnapshot> reading = std::async(std::launch::async, *reader);
        CloudSyncStoreBridge::FirstSnapshot read = reading.get();
        ASSERT_FALSE(read.error.has_value());
        EXPECT_EQ(read.snapshot.size(), 11); // the collection and ten items; not the card number
        if (c.change) {
            c.change(f, items[3], work);
            f.save();
        }
        EXPECT_EQ(f.bridge.takeFirstSnapshot(f.context(), read), c.taken);
        const CloudSyncJournal::Snapshot taken = f.snapshot();
        CloudSyncStoreBridge fresh;
        EXPECT_EQ(taken, fresh.localSnapshot(f.context()).value());
        // Taken, the snapshot is followed: one read of the whole history, none more.
        EXPECT_EQ(f.bridge.fullSnapshotCount(), c.taken ? 1 : 2);
        f.snapshot();
        EXPECT_EQ(f.bridge.fullSnapshotCount(), c.taken ? 1 : 2);
    }
}

TEST_F(CloudSyncStoreBridgeTest, ALaterSnapshotFollowsEverySaveAsAFullReadWould) {
    struct Case {
        const char *name;
        std::function<void(StoreFixture &, const ItemPtr &, const CategoryDefinitionPtr &)> change;
        bool readsOnlyChangedItems;
    };
    const Case cases[] = {
        {"text edited",
         [](StoreFixture &, const ItemPtr &item, const CategoryDefinitionPtr &) {
             item->setTextContent(QStringLiteral("edited"));
         },
         true},
        {"item deleted",
         [](StoreFixture &f, const ItemPtr &item, const CategoryDefinitionPtr &) {
             f.context().remove(item);
         },
         true},
        {"item marked deleted",
         [](StoreFixture &, const ItemPtr &item, const CategoryDefinitionPtr &) {
             item->setDeletedAt(testTime(9));
         },
         true},
        {"item turned sensitive",
         [](StoreFixture &, const ItemPtr &item, const CategoryDefinitionPtr &) {
             item->setTextContent(card);
         },
         true},
        {"item added",
         [](StoreFixture &f, const ItemPtr &, const CategoryDefinitionPtr &) {
             f.addItem(QStringLiteral("new"));
         },
         true},
        {"membership added",
         [](StoreFixture &, const ItemPtr &item, const CategoryDefinitionPtr &collection) {
             item->setCategories({collection});
         },
         true},
        {"collection renamed",
         [](StoreFixture &, const ItemPtr &, const CategoryDefinitionPtr &collection) {
             collection->setName(QStringLiteral("Renamed"));
         },
         true},
        {"collection deleted",
         [](StoreFixture &f, const ItemPtr &, const CategoryDefinitionPtr &collection) {
             f.context().remove(collection);
         },
         false},
        {"collection turned sensitive",
         [](StoreFixture &, const ItemPtr &, const CategoryDefinitionPtr &collection) {
             collection->setName(card);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        ItemPtr item = f.addItem(QStringLiteral("first"));
        ItemPtr member = f.addItem(QStringLiteral("member"));
        CategoryDefinitionPtr collection = f.addCollection(QStringLiteral("Work"));
        member->setCategories({collection});
        f.save();
        f.snapshot();
        c.change(f, item, collection);
        f.save();
        const CloudSyncJournal::Snapshot followed = f.snapshot();
        CloudSyncStoreBridge fresh;
        EXPECT_EQ(followed, fresh.localSnapshot(f.context()).value());
        EXPECT_EQ(f.bridge.fullSnapshotCount(), c.readsOnlyChangedItems ? 1 : 2);
    }
}

TEST_F(CloudSyncStoreBridgeTest, TheFollowedSnapshotTakesOnlyEqualTextsFromTheJournal) {
    const ItemPtr same = addItem(QStringLiteral("same here and there"));
    const ItemPtr edited = addItem(QStringLiteral("edited here"));
    save();
    const CloudSyncJournal::Snapshot before = snapshot();
    const QString sameKey = CloudSyncRecordKey::itemKey(same->id());
    const QString editedKey = CloudSyncRecordKey::itemKey(edited->id());

    // The journal's texts are equal copies for one key and another text for the other.
    CloudSyncJournal journal;
    journal.update(before, CloudSyncDate(760000000.0));
    CloudSyncPayload copy = *journal.entries[sameKey].payload;
    copy.textContent = QString(copy.textContent->constData(), copy.textContent->size());
    journal.entries[sameKey].payload = copy;
    journal.entries[editedKey].payload->textContent = QStringLiteral("edited there");

    bridge.shareTexts(journal);
    const CloudSyncJournal::Snapshot after = snapshot();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(after.value(sameKey).sharesTextsWith(copy));
    EXPECT_EQ(after.value(editedKey).textContent, QStringLiteral("edited here"));

    // Later saves are still followed.
    edited->setTextContent(QStringLiteral("edited again"));
    save();
    EXPECT_EQ(snapshot().value(editedKey).textContent, QStringLiteral("edited again"));
}

TEST_F(CloudSyncStoreBridgeTest, ASnapshotSharedElsewhereIsTakenOnlyWhileTheFollowedOneIsUnchanged) {
    const ItemPtr item = addItem(QStringLiteral("followed"));
    save();
    EXPECT_FALSE(bridge.followedSaveCount(context()).has_value()); // no snapshot taken yet
    const CloudSyncJournal::Snapshot was = snapshot();
    const std::optional<quint64> saves = bridge.followedSaveCount(context());
    ASSERT_TRUE(saves.has_value());
    const QString key = CloudSyncRecordKey::itemKey(item->id());
    const auto journalOf = [](const CloudSyncJournal::Snapshot &snapshot) {
        CloudSyncJournal journal;
        journal.update(snapshot, CloudSyncDate(760000000.0));
        for (CloudSyncEntry &entry : journal.entries)
            entry.payload->textContent =
                QString(entry.payload->textContent->constData(), entry.payload->textContent->size());
        return journal;
    };
    const auto stale = CloudSyncPassMerge::withJournalTexts(was, journalOf(was));
    ASSERT_TRUE(stale.has_value());

    // A save after that snapshot: what was computed from it is refused.
    item->setNote(QStringLiteral("later"));
    save();
    EXPECT_NE(bridge.followedSaveCount(context()), saves);
    const CloudSyncJournal::Snapshot current = snapshot();
    EXPECT_FALSE(bridge.takeSharedSnapshot(was, *stale));
    EXPECT_EQ(snapshot().value(key).note, QStringLiteral("later"));

    // Computed from the snapshot as it stands: taken.
    const CloudSyncJournal journal = journalOf(current);
    const auto shared = CloudSyncPassMerge::withJournalTexts(current, journal);
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(bridge.takeSharedSnapshot(current, *shared));
    EXPECT_EQ(snapshot(), current);
    EXPECT_TRUE(snapshot().value(key).sharesTextsWith(*journal.entries.value(key).payload));
}

TEST_F(CloudSyncStoreBridgeTest, ApplyCreatesCollectionsBeforeItemsWhateverTheOrder) {
    const QUuid x = QUuid::createUuid();
    const QUuid itemId = QUuid::createUuid();
    ASSERT_FALSE(apply({entry(remoteItem(itemId, QStringLiteral("new"), {x})),
                        entry(remoteCollection(x, QStringLiteral("X")))}));
    const ItemPtr item = itemWithId(itemId);
    ASSERT_TRUE(item);
    EXPECT_EQ(idsOf(item->categories()), QList<QUuid>{x});
    EXPECT_EQ(item->textContent(), QStringLiteral("new"));
    EXPECT_EQ(item->timestamp(), testTime(500));
    EXPECT_EQ(item->storedDataByteCount(), 3);
    EXPECT_FALSE(context().hasChanges());
    // The store holds the payload as it came: the next snapshot gives it back unchanged.
    EXPECT_EQ(snapshot().value(CloudSyncRecordKey::itemKey(itemId)),
              remoteItem(itemId, QStringLiteral("new"), {x}));
}

TEST_F(CloudSyncStoreBridgeTest, ApplyCases) {
    struct Case {
        const char *name;
        std::function<QList<CloudSyncEntry>(StoreFixture &)> run;
        std::function<void(StoreFixture &)> check;
    };
    // Each case sets up a fresh store of its own, applies, then checks.
    const Case cases[] = {
        {"a deletion marker deletes the collection and the item does not join it",
         [](StoreFixture &t) {
             const CategoryDefinitionPtr x = t.addCollection(QStringLiteral("X"));
             t.save();
             return QList<CloudSyncEntry>{
                 t.marker(CloudSyncRecordKey::collectionKey(x->id())),
                 t.entry(t.remoteItem(QUuid::fromString(u"00000000-0000-4000-8000-000000000001"),
                                      QStringLiteral("i"), {x->id()}))};
         },
         [](StoreFixture &t) {
             EXPECT_TRUE(t.context().fetch(FetchDescriptor<CategoryDefinition>())->isEmpty());
             const ItemPtr item = t.itemWithId(QUuid::fromString(u"00000000-0000-4000-8000-000000000001"));
             ASSERT_TRUE(item);
             EXPECT_TRUE(item->categories().isEmpty());
         }},
        {"a new collection without colour gets the default blue",
         [](StoreFixture &t) {
             CloudSyncPayload p = t.remoteCollection(
                 QUuid::fromString(u"00000000-0000-4000-8000-0000000000c1"), QStringLiteral("N"));
             p.colorHex.reset();
             p.isDefault = true;
             return QList<CloudSyncEntry>{t.entry(p)};
         },
         [](StoreFixture &t) {
             const auto found =
                 t.collectionsWithId(QUuid::fromString(u"00000000-0000-4000-8000-0000000000c1"));
             ASSERT_EQ(found.size(), 1);
             EXPECT_EQ(found[0]->colorHex(), QStringLiteral("#0A84FF"));
             EXPECT_EQ(found[0]->name(), QStringLiteral("N"));
             EXPECT_TRUE(found[0]->isDefault());
         }},
        {"an existing collection takes the remote name and colour, and false without isDefault",
         [](StoreFixture &t) {
             const CategoryDefinitionPtr c = t.addCollection(QStringLiteral("Old"));
             c->setDefault(true);
             t.save();
             CloudSyncPayload p = t.remoteCollection(c->id(), QStringLiteral("Renamed"));
             p.isDefault.reset();
             return QList<CloudSyncEntry>{t.entry(p)};
         },
         [](StoreFixture &t) {
             const auto all = *t.context().fetch(FetchDescriptor<CategoryDefinition>());
             ASSERT_EQ(all.size(), 1);
             EXPECT_EQ(all[0]->name(), QStringLiteral("Renamed"));
             EXPECT_EQ(all[0]->colorHex(), QStringLiteral("#445566"));
             EXPECT_FALSE(all[0]->isDefault());
         }},
        {"a payload without isPinned unpins, one without timestamp keeps the time",
         [](StoreFixture &t) {
             const ItemPtr item = t.addItem(QStringLiteral("pinned"));
             item->setPinned(true);
             t.save();
             CloudSyncPayload p = t.remoteItem(item->id(), QStringLiteral("edited"));
             p.isPinned.reset();
             p.timestamp.reset();
             p.note = QStringLiteral("a note");
             return QList<CloudSyncEntry>{t.entry(p)};
         },
         [](StoreFixture &t) {
             const ItemPtr item = t.context().fetch(FetchDescriptor<Item>())->first();
             EXPECT_FALSE(item->isPinned());
             EXPECT_EQ(item->timestamp(), testTime(0));
             EXPECT_EQ(item->textContent(), QStringLiteral("edited"));
             EXPECT_EQ(item->note(), QStringLiteral("a note"));
             EXPECT_FALSE(item->sourceApp().has_value()); // absent clears
             EXPECT_EQ(item->storedDataByteCount(), 6 + 6);
         }},
        {"a remote update brings back an item marked deleted",
         [](StoreFixture &t) {
             const ItemPtr item = t.addItem(QStringLiteral("was deleted"));
             item->setDeletedAt(testTime(3));
             t.save();
             return QList<CloudSyncEntry>{t.entry(t.remoteItem(item->id(), QStringLiteral("back")))};
         },
         [](StoreFixture &t) {
             const ItemPtr item = t.context().fetch(FetchDescriptor<Item>())->first();
             EXPECT_FALSE(item->deletedAt().has_value());
             EXPECT_EQ(item->textContent(), QStringLiteral("back"));
         }},
        {"an image item is neither changed nor deleted",
         [](StoreFixture &t) {
             const ItemPtr image = t.addItem(QStringLiteral("img"), QStringLiteral("image"));
             t.save();
             return QList<CloudSyncEntry>{t.entry(t.remoteItem(image->id(), QStringLiteral("over"))),
                                          t.marker(CloudSyncRecordKey::itemKey(image->id()))};
         },
         [](StoreFixture &t) {
             const auto all = *t.context().fetch(FetchDescriptor<Item>());
             ASSERT_EQ(all.size(), 1);
             EXPECT_EQ(all[0]->textContent(), QStringLiteral("img"));
             EXPECT_EQ(all[0]->contentType(), QStringLiteral("image"));
         }},
        {"a deletion marker for a text item whose note holds a card number leaves it",
         [](StoreFixture &t) {
             const ItemPtr item = t.addItem(QStringLiteral("text"));
             item->setNote(card);
             t.save();
             return QList<CloudSyncEntry>{t.marker(CloudSyncRecordKey::itemKey(item->id()))};
         },
         [](StoreFixture &t) { EXPECT_EQ(t.context().fetch(FetchDescriptor<Item>())->size(), 1); }},
        {"a deletion marker in lower case deletes nothing; one in upper case deletes outright",
         [](StoreFixture &t) {
             const ItemPtr kept = t.addItem(QStringLiteral("kept"));
             const ItemPtr gone = t.addItem(QStringLiteral("gone"));
             t.save();
             return QList<CloudSyncEntry>{
                 t.marker(QStringLiteral("item-") + CloudSyncRecordKey::uuidText(kept->id()).toLower()),
                 t.marker(CloudSyncRecordKey::itemKey(gone->id()))};
         },
         [](StoreFixture &t) { EXPECT_EQ(savedTexts(t.context()), QStringList{QStringLiteral("kept")}); }},
        {"an unknown collection id is dropped and the item keeps the known ones",
         [](StoreFixture &t) {
             const CategoryDefinitionPtr known = t.addCollection(QStringLiteral("Known"));
             const ItemPtr item = t.addItem(QStringLiteral("i"));
             t.save();
             return QList<CloudSyncEntry>{
                 t.entry(t.remoteItem(item->id(), QStringLiteral("i"), {QUuid::createUuid(), known->id()}))};
         },
         [](StoreFixture &t) {
             const ItemPtr item = t.context().fetch(FetchDescriptor<Item>())->first();
             ASSERT_EQ(item->categories().size(), 1);
             EXPECT_EQ(item->categories()[0]->name(), QStringLiteral("Known"));
         }},
        {"a deletion marker for an unknown key does nothing",
         [](StoreFixture &t) {
             t.addItem(QStringLiteral("stays"));
             t.save();
             return QList<CloudSyncEntry>{t.marker(CloudSyncRecordKey::itemKey(QUuid::createUuid())),
                                          t.marker(CloudSyncRecordKey::collectionKey(QUuid::createUuid()))};
         },
         [](StoreFixture &t) { EXPECT_EQ(savedTexts(t.context()), QStringList{QStringLiteral("stays")}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture fresh;
        const QList<CloudSyncEntry> entries = c.run(fresh);
        EXPECT_FALSE(fresh.apply(entries).has_value());
        EXPECT_FALSE(fresh.context().hasChanges());
        c.check(fresh);
    }
}

TEST_F(CloudSyncStoreBridgeTest, ARemoteUpdateKeepsTheItemInCollectionsThatStayOnThisComputer) {
    const CategoryDefinitionPtr shared = addCollection(QStringLiteral("Shared"));
    const CategoryDefinitionPtr local = addCollection(QStringLiteral("Cards ") + card);
    const CategoryDefinitionPtr dropped = addCollection(QStringLiteral("Dropped"));
    const ItemPtr item = addItem(QStringLiteral("before"));
    item->setCategories({shared, local, dropped});
    save();
    // The other computer knows Shared and Dropped; its version has the item in Shared only.
    ASSERT_FALSE(apply({entry(remoteItem(item->id(), QStringLiteral("after"), {shared->id()}))}));
    EXPECT_EQ(item->textContent(), QStringLiteral("after"));
    EXPECT_EQ(idsOf(item->categories()), (QList<QUuid>{shared->id(), local->id()}));
    // The local-only membership does not show in what travels.
    EXPECT_EQ(snapshot().value(CloudSyncRecordKey::itemKey(item->id())).categoryIDs,
              QList<QUuid>{shared->id()});
}

TEST_F(CloudSyncStoreBridgeTest, AnOversizeItemStaysOnThisComputerLikeASensitiveOne) {
    const QString large(CloudSyncEntry::maximumEncodedSize, QLatin1Char('z'));
    const ItemPtr item = addItem(large);
    save();
    EXPECT_TRUE(snapshot().isEmpty());
    ASSERT_FALSE(apply({entry(remoteItem(item->id(), QStringLiteral("short")))}));
    EXPECT_EQ(item->textContent(), large);
    ASSERT_FALSE(apply({marker(CloudSyncRecordKey::itemKey(item->id()))}));
    EXPECT_EQ(context().fetch(FetchDescriptor<Item>())->size(), 1);
}

TEST_F(CloudSyncStoreBridgeTest, AFailedSaveIsLoggedAndRolledBack) {
    const ItemPtr item = addItem(QStringLiteral("saved"));
    save();
    FailureScript script;
    script.failSave(1).install(context());
    LogCapture log;
    const auto error = apply({entry(remoteItem(item->id(), QStringLiteral("remote"))),
                              entry(remoteCollection(QUuid::createUuid(), QStringLiteral("New")))});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(persistenceFailures(log),
              QStringList{QStringLiteral("save CloudSyncStoreBridge.cpp applyRemote")});
    for (const LogCapture::Message &m : log.messages())
        EXPECT_FALSE(m.text.contains(QStringLiteral("remote"))) << m.text.toStdString();
    EXPECT_FALSE(context().hasChanges());
    context().setFailureInjector({});
    EXPECT_EQ(savedTexts(context()), QStringList{QStringLiteral("saved")});
    EXPECT_TRUE(context().fetch(FetchDescriptor<CategoryDefinition>())->isEmpty());
}

TEST_F(CloudSyncStoreBridgeTest, AFailedFetchChangesNothing) {
    const ItemPtr item = addItem(QStringLiteral("saved"));
    save();
    for (int call : {1, 2}) {
        FailureScript script;
        script.failFetch(call).install(context());
        LogCapture log;
        EXPECT_TRUE(apply({marker(CloudSyncRecordKey::itemKey(item->id()))}).has_value());
        EXPECT_EQ(persistenceFailures(log),
                  QStringList{QStringLiteral("fetch CloudSyncStoreBridge.cpp applyRemote")});
        FailureScript again;
        again.failFetch(call).install(context());
        EXPECT_FALSE(bridge.localSnapshot(context()).ok());
        context().setFailureInjector({});
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(savedTexts(context()), QStringList{QStringLiteral("saved")});
    }
}

} // namespace
