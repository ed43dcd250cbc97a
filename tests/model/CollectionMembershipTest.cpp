/*
 * Covers changing which collections a group of items belongs to, in two stages. A
 * CollectionMembershipDraft holds each item's original collection ids and a map of decisions from
 * collection id to wanted membership; CollectionMembership::apply carries such a map out on the
 * items and saves. Apply is all or nothing: an unknown collection id stops it before an item
 * changes, and a failed save puts the old lists back.
 */
#include "model/CollectionMembership.h"

#include "model/CollectionMembershipDraft.h"

#include "support/AttachedSync.h"
#include "support/FailureScript.h"
#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using State = CollectionMembershipState;

const QUuid x = QUuid::createUuid();
// draftWith puts this id into each item, so no membership set is empty and a toggle that recorded
// the wrong id would show.
const QUuid other = QUuid::createUuid();

// A draft over `itemCount` items of which the first `inX` belong to X.
CollectionMembershipDraft draftWith(int itemCount, int inX) {
    CollectionMembershipDraft draft;
    for (int i = 0; i < itemCount; ++i)
        draft.originalIDs.append(i < inX ? QSet<QUuid>{x, other} : QSet<QUuid>{other});
    return draft;
}

// Toggling a mixed collection goes to all, then none, then all, and each stage stays recorded
// because neither equals the mixed start. From a uniform start the second toggle returns to the
// original state and its entry disappears: with 3 of 3 items in X the records run 0, no entry, 0.
// With no items the state stays none and nothing is recorded.
TEST(CollectionMembershipDraftTest, TogglingNeverBringsTheMixedStateBackAndRecordsNoIdleDecision) {
    const struct {
        int items;
        int inX;
        State initial;
        // After each of three toggles: the state, and the recorded change (-1: no entry).
        State states[3];
        int recorded[3];
    } cases[] = {
        {3, 2, State::some, {State::all, State::none, State::all}, {1, 0, 1}},
        {3, 3, State::all, {State::none, State::all, State::none}, {0, -1, 0}},
        {3, 0, State::none, {State::all, State::none, State::all}, {1, -1, 1}},
        {0, 0, State::none, {State::none, State::none, State::none}, {-1, -1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, " << c.inX << " in X");
        CollectionMembershipDraft draft = draftWith(c.items, c.inX);
        EXPECT_EQ(draft.state(x), c.initial);
        for (int step = 0; step < 3; ++step) {
            draft.toggle(x);
            EXPECT_EQ(draft.state(x), c.states[step]) << "toggle " << step + 1;
            // Tells a missing entry from a recorded false; value() alone would read as 0 for both.
            const int recorded = draft.changes.contains(x) ? int(draft.changes.value(x)) : -1;
            EXPECT_EQ(recorded, c.recorded[step]) << "toggle " << step + 1;
        }
        EXPECT_FALSE(draft.changes.contains(other));
    }
}

class CollectionMembershipTest : public ::testing::Test {
protected:
    CategoryDefinitionPtr addCollection(const QString &name) {
        collections << CategoryDefinition::create(name, QStringLiteral("#123456"), false);
        context.insert(collections.last());
        return collections.last();
    }
    // Leaves the item unsaved, so a test saves before it expects a context without pending
    // changes. The time comes from the list size before the item joins it: 0 for the first, 1 for
    // the second.
    ItemPtr addItem(const QString &text, const QList<CategoryDefinitionPtr> &in) {
        ItemPtr item = makeTextItem(text, testTime(items.size()));
        context.insert(item);
        item->setCategories(in);
        items << item;
        return item;
    }
    static QStringList names(const ItemPtr &item) {
        QStringList out;
        for (const CategoryDefinitionPtr &collection : item->categories())
            out << collection->name();
        return out;
    }

    TestStore store;
    ModelContext &context = store.context();
    QList<CategoryDefinitionPtr> collections;
    QList<ItemPtr> items;
    // Sync as the application has it: it hears the context's saves (never allowed to run a pass).
    CloudSyncService sync{[] { return false; }, [] { return false; }};
    QSignalSpy notices{attachedTo(sync, context), &CloudSyncService::changeNoticeReceived};
};

TEST_F(CollectionMembershipTest, DraftOfItemsHoldsTheirCollectionIds) {
    CategoryDefinitionPtr a = addCollection(QStringLiteral("A"));
    CategoryDefinitionPtr b = addCollection(QStringLiteral("B"));
    addItem(QStringLiteral("one"), {a, b});
    addItem(QStringLiteral("two"), {});
    const CollectionMembershipDraft draft = CollectionMembershipDraft::forItems(items);
    // One entry per item in the given order. The item without collections keeps its place with an
    // empty set, which is why A comes out as some and not all.
    EXPECT_EQ(draft.originalIDs, (QList<QSet<QUuid>>{{a->id(), b->id()}, {}}));
    EXPECT_TRUE(draft.changes.isEmpty());
    EXPECT_EQ(draft.state(a->id()), State::some);
}

TEST_F(CollectionMembershipTest, AddsAndRemovesKeepingEachItemsOrder) {
    CategoryDefinitionPtr a = addCollection(QStringLiteral("A"));
    CategoryDefinitionPtr xs = addCollection(QStringLiteral("X"));
    CategoryDefinitionPtr y = addCollection(QStringLiteral("Y"));
    ItemPtr inY = addItem(QStringLiteral("in Y"), {y, a});
    ItemPtr inNothing = addItem(QStringLiteral("in nothing"), {});
    ItemPtr inX = addItem(QStringLiteral("in X"), {a, xs});
    ASSERT_FALSE(context.save());
    notices.clear();

    // One call adds X and drops Y. The first item goes from Y, A to A and then gets X at the end;
    // the second gains X; the third has X already and doesn't get it twice.
    ASSERT_TRUE(
        CollectionMembership::apply({{xs->id(), true}, {y->id(), false}}, items, collections, context));
    EXPECT_EQ(names(inY), (QStringList{"A", "X"}));
    EXPECT_EQ(names(inNothing), (QStringList{"X"}));
    EXPECT_EQ(names(inX), (QStringList{"A", "X"}));
    EXPECT_TRUE(y->items().isEmpty());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(CollectionMembershipTest, AChangeForACollectionThatIsGoneChangesNothing) {
    CategoryDefinitionPtr a = addCollection(QStringLiteral("A"));
    ItemPtr item = addItem(QStringLiteral("item"), {a});
    ASSERT_FALSE(context.save());
    notices.clear();
    FailureScript script;
    script.install(context);
    LogCapture log;
    // Removing A would be possible by itself, but the new id matches no collection in the list, so
    // the removal isn't carried out either.
    EXPECT_FALSE(CollectionMembership::apply({{a->id(), false}, {QUuid::createUuid(), true}}, items,
                                             collections, context));
    EXPECT_EQ(names(item), (QStringList{"A"}));
    EXPECT_EQ(script.saves(), 0);
    EXPECT_TRUE(persistenceFailures(log).isEmpty());
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(CollectionMembershipTest, CollectionsSharingAnIdAddOnlyTheFirstOfThem) {
    CategoryDefinitionPtr first = addCollection(QStringLiteral("First"));
    CategoryDefinitionPtr second = addCollection(QStringLiteral("Second"));
    // Both collections now answer to one id, and the list order settles which of them the change
    // adds.
    second->setId(first->id());
    ItemPtr item = addItem(QStringLiteral("item"), {});
    ASSERT_FALSE(context.save());
    notices.clear();
    ASSERT_TRUE(CollectionMembership::apply({{first->id(), true}}, items, collections, context));
    EXPECT_EQ(names(item), (QStringList{"First"}));
}

TEST_F(CollectionMembershipTest, AFailedSaveWritesEveryItemsCollectionsBack) {
    CategoryDefinitionPtr a = addCollection(QStringLiteral("A"));
    CategoryDefinitionPtr b = addCollection(QStringLiteral("B"));
    ItemPtr one = addItem(QStringLiteral("one"), {b, a});
    ItemPtr two = addItem(QStringLiteral("two"), {});
    ASSERT_FALSE(context.save());
    notices.clear();
    FailureScript script;
    script.failSave(1).install(context);
    LogCapture log;
    EXPECT_FALSE(
        CollectionMembership::apply({{a->id(), false}, {b->id(), false}}, items, collections, context));
    EXPECT_EQ(persistenceFailures(log), (QStringList{"save CollectionMembership.cpp apply"}));
    // Removing A and B had emptied this item, so the list has to come back in its old order, B
    // before A.
    EXPECT_EQ(names(one), (QStringList{"B", "A"}));
    EXPECT_TRUE(names(two).isEmpty());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(notices.count(), 0);
}

} // namespace
