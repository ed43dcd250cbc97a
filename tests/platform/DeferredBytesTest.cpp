// Binary values read later on another thread: what a worker gets, whatever happened to the object
// and its row in between.

#include "platform/store/DeferredBytes.h"
#include "model/Item.h"
#include "platform/store/ModelSaveWriter.h"

#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The item belongs to no context yet, so each test decides whether and when it is stored. Without
// a preview argument the preview stays absent, which differs from an empty one.
ItemPtr imageItem(const QByteArray &image, const std::optional<QByteArray> &preview = std::nullopt) {
    Item::Values values;
    values.id = QUuid::createUuid();
    values.contentType = QStringLiteral("image");
    values.imageData = image;
    values.previewImageData = preview;
    values.timestamp = testTime(1);
    return Item::create(values);
}

// As a decoder's worker reads it.
std::optional<QByteArray> readOnAnotherThread(const DeferredBytes &bytes) {
    std::optional<QByteArray> read;
    // Joining at once keeps the captured references valid for the thread's whole life and makes
    // its write to the result visible here.
    std::thread([&] { read = bytes.read(); }).join();
    return read;
}

TEST(DeferredBytesTest, StoredValuesAreReadFromTheStoreOnTheReadingThread) {
    TestStore store(TestStore::Kind::File);
    const QByteArray image(200'000, 'i');
    const ItemPtr item = imageItem(image, QByteArray(3'000, 'p'));
    store.context().insert(item);
    ASSERT_FALSE(store.context().save().has_value());

    // The read is made after the save. Before it, the bytes would exist only in the object and
    // readsStore() would be false.
    const DeferredBytes deferred = item->deferredImageData();
    EXPECT_TRUE(deferred.readsStore());
    EXPECT_EQ(readOnAnotherThread(deferred), image);
    EXPECT_EQ(readOnAnotherThread(item->deferredPreviewImageData()), QByteArray(3'000, 'p'));
    // This value was never set. The read then has nothing to fetch from the store and gives
    // nullopt, not an empty array.
    const DeferredBytes none = item->deferredSocialPreviewImageData();
    EXPECT_FALSE(none.readsStore());
    EXPECT_EQ(readOnAnotherThread(none), std::nullopt);

    // A row read again after a restart reads the same way.
    const QUuid id = item->id();
    // The id is copied before the store is reopened, so the query below does not depend on the
    // object from the earlier session.
    store.reopen();
    const auto fetched = store.context().fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, id)));
    ASSERT_TRUE(fetched && fetched->size() == 1);
    EXPECT_EQ(readOnAnotherThread(fetched->first()->deferredImageData()), image);
}

// Large values are written into their rows in pieces: every byte lands where it belongs, whether
// the value is new or replaces another.
TEST(DeferredBytesTest, LargeValuesReadBackAsWritten) {
    // Byte i is (i * 131 + seed + i / 4093) modulo 256: with seed 1 the bytes start 1, 132, 7.
    // Without the last term the pattern would repeat every 256 bytes, and pieces misplaced by a
    // multiple of that could go unnoticed.
    auto patterned = [](qint64 size, int seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + seed + i / 4093) & 255);
        return bytes;
    };
    const qint64 large = ModelSaveWriter::incrementalBinaryBytes;
    const qint64 piece = ModelSaveWriter::incrementalPieceBytes;
    // The sizes lie one byte below incrementalBinaryBytes, exactly on it, and beyond it by one
    // whole piece and 7 bytes, so both sides of the threshold are written and read.
    for (const qint64 size : {large - 1, large, large + piece + 7}) {
        SCOPED_TRACE(size);
        TestStore store(TestStore::Kind::File);
        const ItemPtr item = imageItem(patterned(size, 1));
        store.context().insert(item);
        ASSERT_FALSE(store.context().save().has_value());
        EXPECT_EQ(readOnAnotherThread(item->deferredImageData()), patterned(size, 1));

        // The new value is 3 bytes longer and uses seed 2, which changes the byte at each old
        // position by one. Anything left over from the first value shows up in the length or in
        // the comparison.
        item->setImageData(patterned(size + 3, 2));
        ASSERT_FALSE(store.context().save().has_value());
        const QUuid id = item->id();
        store.reopen();
        const auto fetched = store.context().fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, id)));
        ASSERT_TRUE(fetched && fetched->size() == 1);
        EXPECT_EQ(fetched->first()->imageDataByteCount(), size + 3);
        EXPECT_EQ(readOnAnotherThread(fetched->first()->deferredImageData()), patterned(size + 3, 2));
    }
}

TEST(DeferredBytesTest, ChangesAfterTheReadWasMadeGiveNothingRatherThanOtherBytes) {
    struct Case {
        const char *name;
        std::function<void(ModelContext &, const ItemPtr &)> change;
    };
    // Each change saves before it returns, so the row in the file has already changed when the old
    // read is finally carried out.
    const std::vector<Case> cases{
        {"row deleted",
         [](ModelContext &context, const ItemPtr &item) {
             context.remove(item);
             ASSERT_FALSE(context.save().has_value());
         }},
        {"image replaced by one of another length",
         [](ModelContext &context, const ItemPtr &item) {
             item->setImageData(QByteArray(10, 'n'));
             ASSERT_FALSE(context.save().has_value());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store(TestStore::Kind::File);
        const ItemPtr item = imageItem(QByteArray(50'000, 'o'));
        store.context().insert(item);
        ASSERT_FALSE(store.context().save().has_value());
        // The read has to be made before the change. One made afterwards would describe the new
        // state and prove nothing about stale reads.
        const DeferredBytes deferred = item->deferredImageData();
        c.change(store.context(), item);
        EXPECT_EQ(readOnAnotherThread(deferred), std::nullopt);
    }
}

// Values only the object holds (not saved yet, changed and unsaved, a store in memory) are taken at
// once: there is nothing the worker could read them from.
TEST(DeferredBytesTest, ValuesNotInAStoreFileTravelWithTheRead) {
    const QByteArray image(1'000, 'a');
    // This item is never inserted, so there is no row at all.
    const ItemPtr detached = imageItem(image);
    EXPECT_FALSE(detached->deferredImageData().readsStore());
    EXPECT_EQ(readOnAnotherThread(detached->deferredImageData()), image);

    TestStore file(TestStore::Kind::File);
    const ItemPtr changed = imageItem(image);
    file.context().insert(changed);
    ASSERT_FALSE(file.context().save().has_value());
    // With autosave on, the change below might reach the file before the check, and the read could
    // then come from the store. Switching it off after the first save keeps the object ahead of
    // its row.
    file.context().setAutosaveEnabled(false);
    changed->setImageData(QByteArray(7, 'c'));
    EXPECT_FALSE(changed->deferredImageData().readsStore());
    // The 7 new bytes are expected, not the 1,000 that the row still holds.
    EXPECT_EQ(readOnAnotherThread(changed->deferredImageData()), QByteArray(7, 'c'));

    // Here the item is saved and unchanged, yet readsStore() is still false: being saved is not
    // enough without a file that another thread could read.
    TestStore memory;
    const ItemPtr saved = imageItem(image);
    memory.context().insert(saved);
    ASSERT_FALSE(memory.context().save().has_value());
    EXPECT_FALSE(saved->deferredImageData().readsStore());
    EXPECT_EQ(readOnAnotherThread(saved->deferredImageData()), image);
}

} // namespace
