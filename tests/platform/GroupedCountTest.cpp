/*
 * Applies one kind of unsaved change at a time to a freshly saved set of items and collections,
 * then gathers the same four answers in two ways: from the context's count queries and by tallying
 * fetched objects. Both ways build string-keyed maps, so nulls, booleans and column order must be
 * spelled alike on each side. The tally taken while the change is pending is the reference. The
 * queries are compared with it before and after the save, and the tally itself is repeated at the
 * end.
 */
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"

#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

// Every grouped count (per lower-cased type, per exact values, per related collection, and the
// plain count) goes through one routine that merges unsaved changes into what the store counted.
// Each must answer what counting the fetched objects answers, with every kind of unsaved change,
// and the same once the changes are saved.

namespace {

using Groups = std::map<QString, qint64>;

// A null gets a visible key of its own; toString() alone would turn it into an empty string and
// merge it with real empty values.
QString show(const QVariant &value) {
    return value.isNull() ? QStringLiteral("<null>") : value.toString();
}

Groups counted(const QList<ModelContext::GroupCount> &groups) {
    Groups out;
    for (const auto &group : groups) {
        QStringList parts;
        for (const QVariant &value : group.values)
            parts << show(value);
        // Adds rather than assigns, so rows whose values render to the same key are summed and
        // none overwrites another.
        out[parts.join(QLatin1Char('|'))] += group.count;
    }
    return out;
}

struct Answers {
    Groups lowercasedTypes;
    Groups exactGroups;
    Groups collections;
    qint64 count = 0;

    // Maps compare their keys too, so a group reported with count 0 is not equal to a group left
    // out.
    bool operator==(const Answers &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Answers for a failed comparison to print the groups.
void PrintTo(const Answers &answers, std::ostream *os) {
    auto print = [&](const char *name, const Groups &groups) {
        *os << name << " {";
        for (const auto &[key, count] : groups)
            *os << " " << key.toStdString() << "=" << count;
        *os << " } ";
    };
    print("types", answers.lowercasedTypes);
    print("exact", answers.exactGroups);
    print("collections", answers.collections);
    *os << "count " << answers.count;
}

// Both sides filter with this one predicate, so an item whose DeletedAt is set drops out of the
// queries and the tally alike.
const Predicate live = Predicate::isNull(Item::DeletedAt);

Answers storeAnswers(ModelContext &context) {
    Answers answers;
    const auto types = context.fetchLowercasedGroupCounts(FetchDescriptor<Item>(live), Item::ContentType);
    EXPECT_TRUE(types.ok());
    for (auto it = types->cbegin(); it != types->cend(); ++it)
        answers.lowercasedTypes[it.key().isNull() ? QStringLiteral("<null>") : it.key()] += it.value();
    // The column order fixes the order of the parts in each key and must match the list joined in
    // countedAnswers.
    const auto exact = context.fetchGroupCounts(FetchDescriptor<Item>(live),
                                                {Item::ContentType, Item::SourceApp, Item::IsPinned});
    EXPECT_TRUE(exact.ok());
    answers.exactGroups = counted(*exact);
    const auto related =
        context.fetchRelatedGroupCounts(FetchDescriptor<Item>(live), 0, CategoryDefinition::Name);
    EXPECT_TRUE(related.ok());
    answers.collections = counted(*related);
    answers.count = *context.fetchCount(FetchDescriptor<Item>(live));
    return answers;
}

Answers countedAnswers(ModelContext &context) {
    Answers answers;
    const auto items = context.fetch(FetchDescriptor<Item>(live));
    EXPECT_TRUE(items.ok());
    for (const ItemPtr &item : *items) {
        answers.lowercasedTypes[item->contentType().toLower()] += 1;
        // Item 2, once pinned, gives "link|Terminal|true"; a missing source app is spelled as
        // show() spells a null.
        answers.exactGroups[QStringList{item->contentType(),
                                        item->sourceApp() ? *item->sourceApp() : QStringLiteral("<null>"),
                                        item->isPinned() ? QStringLiteral("true") : QStringLiteral("false")}
                                .join(QLatin1Char('|'))] += 1;
        QSet<QString> names; // an item counts once per distinct collection name
        // An item in no collection, like items 3 and 4, adds no key here, so the related query
        // must not report a null group for it.
        for (const CategoryDefinitionPtr &collection : item->categories())
            names.insert(collection->name());
        for (const QString &name : std::as_const(names))
            answers.collections[name] += 1;
        answers.count += 1;
    }
    return answers;
}

// Handles to the saved objects, so that a case can change them directly.
struct Fixture {
    QList<ItemPtr> items;
    CategoryDefinitionPtr work;
    CategoryDefinitionPtr home;
};

// The change must leave its work unsaved, because the first comparison is about pending changes.
struct Case {
    const char *name;
    std::function<void(ModelContext &, Fixture &)> change;
};

TEST(GroupedCountTest, EveryGroupedCountAgreesWithCountingTheFetchedObjects) {
    const QList<Case> cases = {
        {"nothing pending", [](ModelContext &, Fixture &) {}},
        {"an item inserted into a collection",
         [](ModelContext &context, Fixture &f) {
             // "Link" joins the lower-cased group "link", making it 2, but forms an exact group
             // apart from item 2's "link".
             ItemPtr item = makeTextItem(QStringLiteral("new"), testTime(50), QStringLiteral("Link"));
             item->setCategories({f.work});
             context.insert(item);
         }},
        {"type, source and pin changed",
         [](ModelContext &, Fixture &f) {
             // Only the letter case changes: the lower-cased "text" group stays at 3 while the
             // item moves to another exact group.
             f.items[0]->setContentType(QStringLiteral("TEXT"));
             f.items[1]->setSourceApp(QStringLiteral("Editor"));
             f.items[2]->setPinned(true);
         }},
        {"an item marked deleted",
         [](ModelContext &, Fixture &f) { f.items[3]->setDeletedAt(testTime(99)); }},
        {"an item deleted", [](ModelContext &context, Fixture &f) { context.remove(f.items[1]); }},
        {"an item moved to another collection",
         [](ModelContext &, Fixture &f) { f.items[0]->setCategories({f.home}); }},
        {"an item in a second collection of the same name",
         [](ModelContext &context, Fixture &f) {
             // Item 1 is now in two collections named "Work" but counts once: with item 0 the
             // group is 2, not 3.
             CategoryDefinitionPtr other =
                 CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#445566"), false);
             context.insert(other);
             f.items[1]->setCategories({f.work, other});
         }},
        {"a collection renamed", [](ModelContext &, Fixture &f) { f.home->setName(QStringLiteral("Work")); }},
        {"a collection deleted", [](ModelContext &context, Fixture &f) { context.remove(f.work); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store{TestStore::Kind::File};
        ModelContext &context = store.context();
        // Keeps the change pending until the explicit save below; an earlier save would leave
        // nothing to merge.
        context.setAutosaveEnabled(false);
        Fixture f;
        f.work = CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#112233"), false);
        f.home = CategoryDefinition::create(QStringLiteral("Home"), QStringLiteral("#223344"), false);
        const QStringList types = {"text", "Text", "link", "code", "text"};
        for (int i = 0; i < types.size(); ++i) {
            f.items << makeTextItem(QStringLiteral("t%1").arg(i), testTime(i), types[i]);
            // Items 0, 2 and 4 get a source app and the others do not, so the exact groups include
            // null values.
            if (i % 2 == 0)
                f.items.last()->setSourceApp(QStringLiteral("Terminal"));
            context.insert(f.items.last());
        }
        f.items[0]->setCategories({f.work});
        f.items[1]->setCategories({f.work, f.home});
        f.items[2]->setCategories({f.home});
        // Saving here leaves the case's own change as the only pending one.
        ASSERT_FALSE(context.save());

        c.change(context, f);
        // Taken before the save, so that both later comparisons use the answer the pending state
        // gave.
        const Answers expected = countedAnswers(context);
        EXPECT_EQ(storeAnswers(context), expected) << "pending";
        ASSERT_FALSE(context.save());
        EXPECT_EQ(storeAnswers(context), expected) << "saved";
        EXPECT_EQ(countedAnswers(context), expected) << "saved, counted";
    }
}

} // namespace
