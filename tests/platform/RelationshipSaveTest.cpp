// Saves that change memberships of stored objects only: the saved lists the context keeps must
// follow, so that a later rollback, count or reopen sees what was saved last.

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

namespace {

QStringList names(const ItemPtr &item) {
    QStringList list;
    for (const CategoryDefinitionPtr &c : item->categories())
        list << c->name();
    return list;
}

} // namespace

TEST(RelationshipSaveTest, MembershipSavesWithoutInsertionsAreKeptAsSaved) {
    TestStore store(TestStore::Kind::File);
    ModelContext &context = store.context();
    context.setAutosaveEnabled(false);
    auto red = CategoryDefinition::create(QStringLiteral("Red"), QStringLiteral("#FF0000"), false);
    auto blue = CategoryDefinition::create(QStringLiteral("Blue"), QStringLiteral("#0000FF"), false);
    context.insert(red);
    context.insert(blue);
    ItemPtr item = makeTextItem(QStringLiteral("a"), testTime(1));
    ItemPtr other = makeTextItem(QStringLiteral("b"), testTime(2));
    item->setCategories({red});
    other->setCategories({red});
    context.insert(item);
    context.insert(other);
    ASSERT_FALSE(context.save());

    item->setCategories({blue, blue}); // a duplicate is stored once
    ASSERT_FALSE(context.save());
    item->setCategories({});
    context.rollback();
    EXPECT_EQ(names(item), QStringList{"Blue"});
    EXPECT_EQ(names(other), QStringList{"Red"});

    item->setCategories({});
    ASSERT_FALSE(context.save());
    item->setCategories({red});
    context.rollback();
    EXPECT_TRUE(names(item).isEmpty());

    store.reopen();
    FetchDescriptor<Item> all(Predicate(), {{Item::Timestamp, true}});
    const auto items = store.context().fetch(all);
    ASSERT_TRUE(items && items->size() == 2);
    EXPECT_TRUE(names(items->at(0)).isEmpty());
    EXPECT_EQ(names(items->at(1)), QStringList{"Red"});
}
