/*
 * Checks how stored items become byte figures per type, first by a direct read and then through a
 * query object that signals when new figures are ready. Both tests fill a file store through one
 * helper that saves after each item, so a reading finds the rows already written. The first test
 * compares the figures with sums worked out by hand; the second waits in the event loop, since its
 * figures arrive by signal.
 */
#include "settings/StorageUsage.h"

#include "model/Item.h"
#include "platform/store/ModelContainer.h"

#include "support/TestStore.h"

#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class StorageUsageTest : public ::testing::Test {
protected:
    // Any id or timestamp passed in is overwritten. A count of 0 is still set on the item, while
    // an absent one leaves what create gave it. The save is checked with EXPECT because ASSERT's
    // bare return does not compile in a function that returns a value.
    ItemPtr add(Item::Values values, std::optional<qint64> storedCount = std::nullopt) {
        values.id = QUuid::createUuid();
        values.timestamp = testTime(++m_time);
        ItemPtr item = Item::create(values);
        if (storedCount)
            item->setStoredDataByteCount(*storedCount);
        context().insert(item);
        EXPECT_FALSE(context().save());
        return item;
    }
    ModelContext &context() { return store.context(); }

    TestStore store{TestStore::Kind::File};

private:
    qint64 m_time = 0;
};

TEST_F(StorageUsageTest, CountsTheLiveItemsPerLowerCasedType) {
    EXPECT_EQ(*StorageUsageFigures::read(context()), StorageUsageFigures());

    // The stored count wins over the text: 1000 is counted, not the 8 bytes of "whatever".
    add({.contentType = QStringLiteral("text"), .textContent = QStringLiteral("whatever")}, 1000);
    // A count still 0: the texts' UTF-8 and the images' sizes (2 + 10 + 20 + 3 + 4 + 5).
    add({.contentType = QStringLiteral("Text"),
         .textContent = QStringLiteral("é"),
         .imageData = QByteArray(10, 'i'),
         .sourceApp = QStringLiteral("never counted"),
         .fileSize = QStringLiteral("never counted"),
         .note = QStringLiteral("abc"),
         .extractedText = QStringLiteral("abcd"),
         .socialPreviewImageData = QByteArray(5, 's'),
         .previewImageData = QByteArray(20, 'p')},
        0);
    add({.contentType = QStringLiteral("image"), .imageData = QByteArray(300, 'i')});
    add({.contentType = QStringLiteral("file"), .textContent = QStringLiteral("/home/me/big.iso")});
    add({.contentType = QStringLiteral("mystery")}, 7);
    // Neither an item marked deleted nor one set aside counts.
    const ItemPtr marked = add({.contentType = QStringLiteral("text")}, 500);
    // add has already saved this item as live, so the mark needs a save of its own.
    marked->setDeletedAt(testTime(100));
    ASSERT_FALSE(context().save());
    const ItemPtr aside = add({.contentType = QStringLiteral("link")}, 800);
    ASSERT_FALSE(context().setAsideRows(Item::entityIndex(), {aside->persistentKey()}));

    const auto figures = StorageUsageFigures::read(context());
    ASSERT_TRUE(figures.ok());
    EXPECT_EQ(figures->itemCount, 5);
    EXPECT_EQ(figures->bytes(StorageContentType::text), 1000 + 44);
    EXPECT_EQ(figures->bytes(StorageContentType::image), 300);
    EXPECT_EQ(figures->bytes(StorageContentType::file), 16); // the path's length, not the file's size
    EXPECT_EQ(figures->bytes(StorageContentType::link), 0);
    // The 7 bytes of "mystery" appear in the total, 1367, though in none of the types checked
    // above.
    EXPECT_EQ(figures->totalBytes, 1000 + 44 + 300 + 16 + 7);
}

TEST_F(StorageUsageTest, TheQueryReadsOffTheMainThreadAndFollowsSaves) {
    add({.contentType = QStringLiteral("code"), .textContent = QStringLiteral("int x;")});
    StorageUsageQuery query(context(), store.container().connectionSource());
    QSignalSpy changed(&query, &StorageUsageQuery::figuresChanged);
    query.refresh();
    ASSERT_TRUE(changed.wait(60'000));
    EXPECT_EQ(query.figures()->itemCount, 1);
    EXPECT_EQ(query.figures()->bytes(StorageContentType::code), 6);

    // Two saves while reading: one more reading follows, with both.
    add({.contentType = QStringLiteral("code"), .textContent = QStringLiteral("y")});
    add({.contentType = QStringLiteral("color"), .textContent = QStringLiteral("#FFFFFF")});
    auto countsBoth = [&] { return query.figures() && query.figures()->itemCount == 3; };
    // A reading may end between the two saves and signal a count of 2, so one wait is not enough.
    // A wait that times out leaves the test, which ends the loop.
    while (!countsBoth())
        ASSERT_TRUE(changed.wait(60'000));
    EXPECT_EQ(query.figures()->bytes(StorageContentType::color), 7);
}

} // namespace
