/*
 * Exercises operations that act on a whole store: deleting every row of an entity, reading and
 * writing through a session on another connection, adopting changes saved elsewhere, holding
 * writers back, and summing sizes per content type. The fixture supplies a file-backed store whose
 * main context inserts the starting rows. Results are read back through that context and, where
 * tables matter, by direct SQL counts, so a stale object cannot hide a wrong row. Session tests
 * work on a second thread that is joined before the main context looks, and the write tests
 * compare what is visible with and without a commit.
 */
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreSession.h"

#include "support/FailureScript.h"
#include "support/TestStore.h"

#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The table name is joined into the SQL because SQLite cannot bind an identifier as a parameter,
// so callers pass fixed names. A bare count(*) yields one row even for an empty table, which is
// why anything but Row is a failure and an empty table reads as 0.
qint64 rowCount(SqliteDatabase &db, const QString &table) {
    SqliteStatement statement(db, QStringLiteral("SELECT count(*) FROM ") + table);
    EXPECT_EQ(statement.step(), SqliteStatement::StepResult::Row);
    return statement.columnInt64(0);
}

// Searches text and note for the needle and returns the texts found, sorted on the timestamp. An
// item without text adds an empty string, so the size of the list still equals the number of
// matches.
QStringList matching(ModelContext &context, const QString &needle) {
    FetchDescriptor<Item> request(Predicate::containsText({Item::TextContent, Item::Note}, needle),
                                  {{Item::Timestamp, true}});
    // Leaves unsaved objects out, so the answer shows what the store itself finds.
    request.includePendingChanges = false;
    const auto items = context.fetch(request);
    EXPECT_TRUE(items.ok());
    QStringList texts;
    // A failed fetch is already recorded above and holds no list to walk, so the result stays
    // empty. A test that expects no matches still fails in that case.
    if (items) {
        for (const ItemPtr &item : *items)
            texts << item->textContent().value_or(QString());
    }
    return texts;
}

// GoogleTest builds a new fixture for each test, so each starts with its own store. context()
// gives the object view of that store and db() the SQL view of the same rows.
class WholeStoreOperationsTest : public ::testing::Test {
protected:
    ModelContext &context() { return store.context(); }
    SqliteDatabase &db() { return store.container().database(); }

    // Returns an item that is already stored. The save covers whatever else is pending in the main
    // context too, so a test must not have unrelated unsaved changes when it calls this.
    ItemPtr add(const QString &text, qint64 seconds, const QList<CategoryDefinitionPtr> &collections = {},
                bool withImage = false) {
        Item::Values values{.id = QUuid::createUuid(),
                            .contentType = withImage ? QStringLiteral("image") : QStringLiteral("text"),
                            .textContent = text,
                            .timestamp = testTime(seconds)};
        if (withImage) {
            // Two separate values, the image and its preview; later checks expect one row in the
            // binary data table for each.
            values.imageData = QByteArray(5000, 'i');
            values.previewImageData = QByteArray(300, 'p');
        }
        ItemPtr item = Item::create(values);
        item->setCategories(collections);
        context().insert(item);
        EXPECT_FALSE(context().save());
        return item;
    }

    // Runs the work on a thread of its own, as the export and the import do, and waits for it.
    template <typename Work> void onAnotherThread(Work work) {
        std::thread thread(work);
        // Joining before returning lets the work capture the test's locals by reference and makes
        // its results readable here. A fatal assertion inside the work leaves only the callable,
        // and the test body then carries on.
        thread.join();
    }

    // Must be a file: a session opens its own connection to the store, and an in-memory store is
    // refused one, as a test below checks.
    TestStore store{TestStore::Kind::File};
};

// ---- Deleting every row ----------------------------------------------------------------------

TEST_F(WholeStoreOperationsTest, DeletingAllItemsEmptiesTheStoreButKeepsCollections) {
    const CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    // Only pending here; the save inside the next add() stores it together with its first member.
    context().insert(work);
    const ItemPtr pinned = add(QStringLiteral("pinned alpha"), 1, {work});
    pinned->setPinned(true);
    ASSERT_FALSE(context().save());
    const ItemPtr image = add(QStringLiteral("image alpha"), 2, {}, true);
    const ItemPtr asideItem = add(QStringLiteral("aside alpha"), 3, {work});
    // Moves one item out of the ordinary rows, so the deletion also has to empty the set-aside
    // table and still report that item's id.
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {asideItem->persistentKey()}));
    ASSERT_FALSE(work->items().isEmpty()); // loads the relationship graph

    // Created after the setup, whose saves would otherwise be counted along with the deletion.
    QSignalSpy saved(&context(), &ModelContext::didSave);
    ASSERT_FALSE(context().deleteAllRows(Item::entityIndex()));

    EXPECT_EQ(rowCount(db(), QStringLiteral("ZITEM")), 0);
    EXPECT_EQ(rowCount(db(), QStringLiteral("ZITEM_SETASIDE")), 0);
    // Memberships and image bytes have tables of their own, so rows left behind there would not
    // show in a count of items.
    EXPECT_EQ(rowCount(db(), QStringLiteral("Z_1CATEGORIES")), 0);
    EXPECT_EQ(rowCount(db(), StoreTables::binaryData), 0);
    EXPECT_EQ(*context().fetchCount(FetchDescriptor<Item>()), 0);
    EXPECT_TRUE(matching(context(), QStringLiteral("alpha")).isEmpty());
    // The collection stays, without members; the objects of the deleted rows are removed.
    const auto collections = context().fetch(FetchDescriptor<CategoryDefinition>());
    ASSERT_TRUE(collections.ok());
    ASSERT_EQ(collections->size(), 1);
    EXPECT_TRUE(collections->first()->items().isEmpty());
    EXPECT_EQ(pinned->state(), PersistentModel::State::Removed);
    EXPECT_EQ(image->state(), PersistentModel::State::Removed);

    // One announcement: every row deleted, the collection that lost members updated.
    ASSERT_EQ(saved.size(), 1);
    const auto changes = saved.first().first().value<ModelChanges>();
    QSet<QUuid> deleted;
    for (const ModelChanges::Entry &entry : changes.deleted)
        deleted.insert(entry.id);
    // Compared as sets because the order of the entries is not part of the promise. The set-aside
    // item must be named like the other two.
    EXPECT_EQ(deleted, (QSet<QUuid>{pinned->id(), image->id(), asideItem->id()}));
    ASSERT_EQ(changes.updated.size(), 1);
    EXPECT_EQ(changes.updated.first().id, work->id());

    // The search index still follows the table: new items are found, old ones never come back.
    add(QStringLiteral("fresh alpha"), 4, {work});
    EXPECT_EQ(matching(context(), QStringLiteral("alpha")), QStringList{QStringLiteral("fresh alpha")});
    const QString index = KestrovaSchema::current()->entities[Item::entityIndex()].searchTable();
    // An entity may have no search table, and then there is no index to check.
    if (!index.isEmpty()) {
        // FTS5 takes its commands through a column named after the table, hence the name twice.
        // With rank 1 the check also compares the index with the content it was built from, so
        // entries left over from deleted rows make the script return an error.
        EXPECT_FALSE(db().executeScript(
            QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('integrity-check', 1)").arg(index)));
    }
    EXPECT_EQ(work->items().size(), 1);
}

// Each case makes the deletion fail for a different reason and expects its own error kind, exactly
// one saveFailed signal, and the rows, image data and search results all as before.
TEST_F(WholeStoreOperationsTest, AFailedDeletionOfAllRowsChangesNothing) {
    add(QStringLiteral("kept one"), 1);
    add(QStringLiteral("kept two"), 2, {}, true);
    const ItemPtr unsaved = makeTextItem(QStringLiteral("unsaved"));

    struct Case {
        const char *name;
        std::function<void()> arrange;
        StoreError::Kind kind;
    };
    // Declared ahead of the table because the first arrangement captures it by reference; nothing
    // is installed until the loop calls arrange().
    FailureScript failing;
    const Case cases[] = {
        {"injected failure", [&] { failing.failSave(1).install(context()); }, StoreError::Kind::Injected},
        {"unsaved changes", [&] { context().insert(unsaved); }, StoreError::Kind::InvalidObject},
        {"writes held", [&] { context().setWritesHeld(true); }, StoreError::Kind::Busy},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QSignalSpy failed(&context(), &ModelContext::saveFailed);
        const auto error = context().deleteAllRows(Item::entityIndex());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_EQ(failed.size(), 1);
        EXPECT_EQ(savedTexts(context()), (QStringList{"kept one", "kept two"}));
        // The image and the preview of "kept two"; "kept one" has no binary data.
        EXPECT_EQ(rowCount(db(), StoreTables::binaryData), 2);
        EXPECT_EQ(matching(context(), QStringLiteral("kept")).size(), 2);
        // Undoes all three arrangements whichever one ran, so no case inherits the cause of the
        // one before. Without the rollback the unsaved item would still be pending when the held
        // case runs.
        context().setFailureInjector({});
        context().setWritesHeld(false);
        context().rollback();
    }
}

// ---- Sessions on another connection ----------------------------------------------------------

TEST_F(WholeStoreOperationsTest, AWriteSessionReachesTheStoreOnlyAtCommit) {
    add(QStringLiteral("before"), 1);
    // The rolled back pass goes first, so the committed one still starts from a single row: 1
    // after the first pass, then 1 + 2 = 3. The other order would break the expected 1.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        const StoreConnectionSource source = store.container().connectionSource();
        onAnotherThread([&] {
            StoreError error;
            auto session = StoreSession::begin(source, StoreSession::Mode::Write, &error);
            ASSERT_TRUE(session) << error.description().toStdString();
            // Two saves, as an import saves a batch at a time: both wait for the commit.
            for (const char *text : {"first", "second"}) {
                session->context().insert(makeTextItem(QString::fromLatin1(text), testTime(2)));
                ASSERT_FALSE(session->context().save());
            }
            // Without the commit, the session ends with the lambda and its two successful saves
            // must leave no trace.
            if (commit) {
                ASSERT_FALSE(session->commit());
            }
        });
        EXPECT_EQ(savedTexts(context()).size(), commit ? 3 : 1);
    }
}

// A session that gathers its writes to the log: with a cache far smaller than what it writes, its
// pages go to the log before the commit and are read back from there; what it wrote is what it
// reads, what other connections read after the commit, and nothing without one.
TEST_F(WholeStoreOperationsTest, AWriteSessionGatheringItsLogWritesReadsBackWhatItWrote) {
    add(QStringLiteral("before"), 1);
    // Makes every image different, so a page read back from the wrong place shows up. For i = 27
    // it is 100,999 bytes of 'b' with '#' at offset 27; i = 1 has the same letter but 100,037
    // bytes and the mark at offset 1.
    const auto imageOf = [](int i) {
        QByteArray bytes(100'000 + i * 37, char('a' + i % 26));
        bytes[i] = '#';
        return bytes;
    };
    constexpr int images = 40;
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        const StoreConnectionSource source = store.container().connectionSource();
        QList<QUuid> ids;
        onAnotherThread([&] {
            StoreSession::Tuning tuning;
            tuning.gatherLogWrites = true;
            // The 40 images come to about 4 MB, some fifteen times this cache, so they cannot all
            // stay in it until the commit.
            tuning.cacheKiB = 256;
            StoreError error;
            auto session = StoreSession::begin(source, StoreSession::Mode::Write, &error, tuning);
            ASSERT_TRUE(session) << error.description().toStdString();
            ModelContext &written = session->context();
            for (int i = 0; i < images; ++i) {
                const ItemPtr item = Item::create(Item::Values{.id = QUuid::createUuid(),
                                                               .contentType = QStringLiteral("image"),
                                                               .imageData = imageOf(i),
                                                               .timestamp = testTime(10 + i)});
                ids << item->id();
                written.insert(item);
                // Saves after items 7, 15, 23, 31 and 39, so later batches are written while
                // earlier ones are still uncommitted.
                if (i % 8 == 7) {
                    ASSERT_FALSE(written.save());
                }
            }
            // With 40 images the last batch is already saved and this finds nothing pending; it is
            // needed once the number is no multiple of eight.
            ASSERT_FALSE(written.save());
            const auto items = written.fetch(FetchDescriptor<Item>(Predicate::isNotNull(Item::ImageData)));
            ASSERT_TRUE(items.ok());
            ASSERT_EQ(items->size(), images);
            // The fetch asks for no order, so the position of an item's id in ids tells which
            // image it must hold.
            for (const ItemPtr &item : *items)
                EXPECT_EQ(item->imageData(), imageOf(int(ids.indexOf(item->id()))));
            if (commit) {
                ASSERT_FALSE(session->commit());
            }
        });
        // Items without text count as well: 1 + 40 = 41 after the commit, and just "before"
        // without it.
        EXPECT_EQ(savedTexts(context()).size(), commit ? 1 + images : 1);
        if (commit) {
            const auto items = context().fetch(FetchDescriptor<Item>(Predicate::isNotNull(Item::ImageData)));
            ASSERT_TRUE(items.ok());
            ASSERT_EQ(items->size(), images);
            for (const ItemPtr &item : *items)
                EXPECT_EQ(item->imageData(), imageOf(int(ids.indexOf(item->id()))));
        }
        // SQLite answers with the single row "ok" when it finds nothing wrong. It runs after both
        // outcomes, since a rollback has to leave the file sound too.
        SqliteStatement check(db(), QStringLiteral("PRAGMA integrity_check"));
        ASSERT_EQ(check.step(), SqliteStatement::StepResult::Row);
        EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
    }
}

TEST_F(WholeStoreOperationsTest, AReadSessionSeesTheStoreAsItWasWhenItBegan) {
    add(QStringLiteral("old"), 1);
    StoreError error;
    // Kept outside the lambdas because one thread begins the session and another reads from it and
    // ends it. Each thread is joined first, so the two never use it at the same time.
    std::unique_ptr<StoreSession> session;
    const StoreConnectionSource source = store.container().connectionSource();
    onAnotherThread([&] { session = StoreSession::begin(source, StoreSession::Mode::Read, &error); });
    ASSERT_TRUE(session) << error.description().toStdString();
    // Saved after begin() but before the session's first fetch, so the view has to be fixed at
    // begin() and not at the first read. The save must also succeed while the reader is open.
    add(QStringLiteral("new"), 2);
    QStringList seen;
    onAnotherThread([&] {
        seen = savedTexts(session->context());
        // Ends the session on the worker thread, while the store it reads is still open.
        session.reset();
    });
    EXPECT_EQ(seen, QStringList{QStringLiteral("old")});
}

TEST_F(WholeStoreOperationsTest, AnInMemoryStoreOffersNoSession) {
    TestStore memory;
    StoreError error;
    // The connection source can be asked for; it is begin() that refuses, returning nothing and
    // filling in the error.
    EXPECT_FALSE(
        StoreSession::begin(memory.container().connectionSource(), StoreSession::Mode::Read, &error));
    EXPECT_EQ(error.kind, StoreError::Kind::Io);
}

TEST_F(WholeStoreOperationsTest, AdoptedChangesReachTheMainContextsObjectsAndRelationships) {
    const CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    context().insert(work);
    const ItemPtr member = add(QStringLiteral("member"), 1, {work});
    const ItemPtr gone = add(QStringLiteral("gone"), 2);
    // Also loads the member list, so adoption later has to correct a list already in memory.
    ASSERT_EQ(work->items().size(), 1);

    ModelChanges changes;
    // Plain ids are taken here so that the other thread never touches objects of the main context.
    const QUuid workId = work->id();
    const QUuid goneId = gone->id();
    const StoreConnectionSource source = store.container().connectionSource();
    onAnotherThread([&] {
        auto session = StoreSession::begin(source, StoreSession::Mode::Write, nullptr);
        ASSERT_TRUE(session);
        ModelContext &other = session->context();
        // Connected without a receiver object, so the lambda runs directly on the thread that
        // saves. Appending gathers the changes of however many saves the session makes.
        QObject::connect(&other, &ModelContext::didSave, [&](const ModelChanges &saved) {
            changes.inserted += saved.inserted;
            changes.updated += saved.updated;
            changes.deleted += saved.deleted;
        });
        const auto collections = other.fetch(FetchDescriptor<CategoryDefinition>());
        ASSERT_TRUE(collections.ok() && collections->size() == 1);
        ItemPtr joined = makeTextItem(QStringLiteral("joined"), testTime(3));
        // Uses the session's own object for the collection; `work` stands for the same row but
        // belongs to the main context.
        joined->setCategories({collections->first()});
        other.insert(joined);
        const auto doomed = other.fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, goneId)));
        ASSERT_TRUE(doomed.ok() && doomed->size() == 1);
        other.remove(doomed->first());
        ASSERT_FALSE(other.save());
        ASSERT_FALSE(session->commit());
    });
    // None of the collection's own fields were set; gaining a member is enough to report it as
    // updated.
    EXPECT_TRUE(std::any_of(changes.updated.cbegin(), changes.updated.cend(),
                            [&](const ModelChanges::Entry &entry) { return entry.id == workId; }));

    QSignalSpy saved(&context(), &ModelContext::didSave);
    context().adoptExternalChanges(changes);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(gone->state(), PersistentModel::State::Removed);
    QStringList members;
    for (const ItemPtr &item : work->items())
        members << *item->textContent();
    // The order of members is not promised, so they are sorted before comparing.
    members.sort();
    EXPECT_EQ(members, (QStringList{"joined", "member"}));
    // Later saves of the main context keep what the other connection wrote.
    member->setPinned(true);
    ASSERT_FALSE(context().save());
    // One membership each for "member" and "joined". A main context saving from an outdated member
    // list could drop the second.
    EXPECT_EQ(rowCount(db(), QStringLiteral("Z_1CATEGORIES")), 2);
}

// ---- Holding other writers -------------------------------------------------------------------

TEST_F(WholeStoreOperationsTest, HeldWritersKeepTheirChangesUntilReleased) {
    StoreWriter *writer = store.container().storeWriter();
    ASSERT_TRUE(writer);
    const ItemPtr edited = add(QStringLiteral("edited"), 1);
    store.container().holdOtherWriters();
    edited->setPinned(true);
    QSignalSpy failed(&context(), &ModelContext::saveFailed);
    const auto error = context().save();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, StoreError::Kind::Busy);
    EXPECT_TRUE(context().hasChanges());

    QSignalSpy written(&context(), &ModelContext::didSave);
    writer->insert(makeTextItem(QStringLiteral("captured"), testTime(2)));
    // The insert cannot finish while writers are held, so this wait has to run out. The 30 seconds
    // further down are only an upper limit for the opposite case.
    EXPECT_FALSE(writer->waitUntilIdle(std::chrono::milliseconds(50)));
    EXPECT_EQ(savedTexts(context()), QStringList{QStringLiteral("edited")});

    store.container().releaseOtherWriters();
    ASSERT_TRUE(writer->waitUntilIdle(std::chrono::seconds(30)));
    // The same save that was refused now goes through, because the pinned change stayed pending in
    // the context.
    ASSERT_FALSE(context().save());
    EXPECT_EQ(savedTexts(context()), (QStringList{"edited", "captured"}));
    EXPECT_FALSE(context().hasChanges());
}

// ---- Size sums -------------------------------------------------------------------------------

TEST_F(WholeStoreOperationsTest, SizeSumsCountStoredCountsElseTheFieldLengths) {
    // Stores one row per call. A stored count of 0 makes the sum fall back on the field lengths;
    // any other count is taken as it is.
    auto addValues = [&](Item::Values values, qint64 storedCount, bool setAside = false) {
        values.id = QUuid::createUuid();
        values.timestamp = testTime(1);
        ItemPtr item = Item::create(values);
        item->setStoredDataByteCount(storedCount);
        context().insert(item);
        ASSERT_FALSE(context().save());
        if (setAside) {
            ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {item->persistentKey()}));
        }
    };
    // Counted by its stored count, whatever it holds.
    addValues({.contentType = QStringLiteral("text"), .textContent = QStringLiteral("ignored")}, 1000);
    // Counted by its fields: 2 + 3 ("é" is two bytes) + 10 + 20 + 4 + 5.
    addValues({.contentType = QStringLiteral("Text"),
               .textContent = QStringLiteral("é"),
               .imageData = QByteArray(10, 'i'),
               .sourceApp = QStringLiteral("not counted"),
               .fileSize = QStringLiteral("not counted"),
               .note = QStringLiteral("abc"),
               .extractedText = QStringLiteral("abcd"),
               .socialPreviewImageData = QByteArray(5, 's'),
               .previewImageData = QByteArray(20, 'p')},
              0);
    addValues({.contentType = QStringLiteral("image"), .imageData = QByteArray(100, 'i')}, 0);
    addValues({.contentType = QStringLiteral("weird")}, 7);
    addValues({.contentType = QStringLiteral("text"), .textContent = QStringLiteral("aside")}, 50, true);

    FetchRequest request;
    request.entity = Item::entityIndex();
    request.predicate = Predicate::isNull(Item::DeletedAt);
    // Groups by the lowercased content type and adds up only the fields listed here, so the source
    // app and the file size text add nothing.
    const auto sums =
        context().fetchLowercasedSizeSums(request, Item::ContentType, Item::StoredDataByteCount,
                                          {Item::TextContent, Item::ImageData, Item::PreviewImageData,
                                           Item::Note, Item::ExtractedText, Item::SocialPreviewImageData});
    ASSERT_TRUE(sums.ok()) << sums.error().description().toStdString();
    EXPECT_EQ(sums->size(), 3);
    // "text" and "Text" fall into one group. The set-aside row is of that type as well but is not
    // counted.
    EXPECT_EQ(sums->value(QStringLiteral("text")).count, 2);
    // 1000 from the stored count plus 44 from the fields gives 1044; the 7 bytes of "ignored" and
    // the 50 of the set-aside row stay out.
    EXPECT_EQ(sums->value(QStringLiteral("text")).bytes, 1000 + 2 + 10 + 20 + 3 + 4 + 5);
    EXPECT_EQ(sums->value(QStringLiteral("image")).bytes, 100);
    EXPECT_EQ(sums->value(QStringLiteral("weird")).bytes, 7);
}

} // namespace
