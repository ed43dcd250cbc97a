/*
 * Checks that an item can be held as plain values and turned back into an item later. The
 * constructor copies the fields and the ids of the item's collections, not the collections
 * themselves; makeItem builds a new item and picks its collections by id out of the list it is
 * given. The result therefore depends on the collections passed in at that time, and it belongs to
 * no context until a caller inserts it.
 */
#include "model/DeletedItemSnapshot.h"

#include "model/CategoryDefinition.h"

#include "support/TestStore.h"

#include <gtest/gtest.h>

namespace {

// Keeps the list order, so a comparison also checks the order in which makeItem adds the
// collections.
QStringList names(const QList<CategoryDefinitionPtr> &collections) {
    QStringList out;
    for (const CategoryDefinitionPtr &collection : collections)
        out << collection->name();
    return out;
}

TEST(DeletedItemSnapshotTest, CopiesEveryFieldAndRebuildsTheItemAsItWas) {
    TestStore store;
    ModelContext &context = store.context();
    CategoryDefinitionPtr work =
        CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
    CategoryDefinitionPtr home =
        CategoryDefinition::create(QStringLiteral("Home"), QStringLiteral("#445566"), false);
    context.insert(work);
    context.insert(home);
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("image"),
                                 .textContent = QStringLiteral("caption"),
                                 .imageData = QByteArray(2000, 'i'),
                                 .sourceApp = QStringLiteral("Viewer"),
                                 .timestamp = testTime(42),
                                 .fileSize = QStringLiteral("2 KB"),
                                 .note = QStringLiteral("note"),
                                 .extractedText = QStringLiteral("ocr"),
                                 .socialPreviewImageData = QByteArray(3, 's'),
                                 .previewImageData = QByteArray(5, 'p'),
                                 .isPinned = true});
    item->setStoredDataByteCount(12345); // kept as it was, not recounted
    context.insert(item);
    item->setCategories({work, home});
    ASSERT_FALSE(context.save());

    const DeletedItemSnapshot snapshot(*item);
    EXPECT_EQ(snapshot.values.id, item->id());
    EXPECT_EQ(snapshot.values.imageData, QByteArray(2000, 'i'));
    // A set of ids carries no order, so the order of the rebuilt list has to come from the
    // argument of makeItem.
    EXPECT_EQ(snapshot.categoryIDs, (QSet<QUuid>{work->id(), home->id()}));

    // A collection that shares Work's id is included too; Home is gone; the given order counts.
    CategoryDefinitionPtr twin =
        CategoryDefinition::create(QStringLiteral("Work twin"), QStringLiteral("#000000"), false);
    twin->setId(work->id());
    CategoryDefinitionPtr other =
        CategoryDefinition::create(QStringLiteral("Other"), QStringLiteral("#000000"), false);
    // Of the three given, twin and work carry a stored id and are taken in that order. The id of
    // other isn't stored, so it is left out, and Home's stored id finds no match and is passed
    // over.
    ItemPtr rebuilt = snapshot.makeItem({twin, other, work});
    EXPECT_EQ(rebuilt->state(), PersistentModel::State::Detached);
    EXPECT_EQ(rebuilt->id(), item->id());
    EXPECT_EQ(rebuilt->contentType(), QStringLiteral("image"));
    EXPECT_EQ(rebuilt->textContent(), QStringLiteral("caption"));
    EXPECT_EQ(rebuilt->imageData(), QByteArray(2000, 'i'));
    EXPECT_EQ(rebuilt->sourceApp(), QStringLiteral("Viewer"));
    EXPECT_EQ(rebuilt->timestamp(), testTime(42));
    EXPECT_EQ(rebuilt->fileSize(), QStringLiteral("2 KB"));
    EXPECT_EQ(rebuilt->note(), QStringLiteral("note"));
    EXPECT_EQ(rebuilt->extractedText(), QStringLiteral("ocr"));
    EXPECT_EQ(rebuilt->socialPreviewImageData(), QByteArray(3, 's'));
    EXPECT_EQ(rebuilt->previewImageData(), QByteArray(5, 'p'));
    // 2000 image bytes and the previews' 3 and 5 come nowhere near 12345, so the count must have
    // been copied and not worked out from the data.
    EXPECT_EQ(rebuilt->storedDataByteCount(), 12345);
    EXPECT_TRUE(rebuilt->isPinned());
    EXPECT_FALSE(rebuilt->deletedAt().has_value());
    EXPECT_EQ(names(rebuilt->categories()), (QStringList{"Work twin", "Work"}));
}

TEST(DeletedItemSnapshotTest, ASnapshotOfAnItemWithoutCollectionsOrOptionalValuesStaysEmpty) {
    // Not inserted into a context: taking a snapshot needs nothing but the item.
    ItemPtr item = Item::create(
        {.id = QUuid::createUuid(), .contentType = QStringLiteral("text"), .timestamp = testTime(1)});
    const DeletedItemSnapshot snapshot(*item);
    EXPECT_TRUE(snapshot.categoryIDs.isEmpty());
    // Absent and empty are different values here; a missing text must not turn into an empty
    // string on its way to the rebuilt item.
    EXPECT_FALSE(snapshot.values.textContent.has_value());
    EXPECT_FALSE(snapshot.values.imageData.has_value());
    ItemPtr rebuilt = snapshot.makeItem({});
    EXPECT_FALSE(rebuilt->textContent().has_value());
    // Without an image the size is absent as well, and not 0.
    EXPECT_FALSE(rebuilt->imageDataByteCount().has_value());
    EXPECT_TRUE(rebuilt->categories().isEmpty());
}

} // namespace
