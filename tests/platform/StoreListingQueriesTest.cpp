/*
 * Runs listing queries against a small saved store and compares what comes back with the objects
 * that were put in. The fixture saves seven texts with awkward letters and keeps the same objects
 * in a list; predicates go through SQL and through an in-memory check, and both results must match
 * the expected list. Other tests read column values as rows, walk through pages by key, fetch by a
 * list of keys and watch the version that another connection's writes change. Results are compared
 * as ordered lists, so insertion order and timestamps matter.
 */
#include "SqlTextContains.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"

#include "support/TestStore.h"

#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

ItemPtr makeListedItem(const QString &text, qint64 seconds) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = QStringLiteral("text"),
                         .textContent = text,
                         .sourceApp = QStringLiteral("Tests"),
                         .timestamp = testTime(seconds)});
}

class StoreListingQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList texts{QStringLiteral("Straße"),     QStringLiteral("İSTANBUL"),
                                QStringLiteral("ſun"),        QStringLiteral("plain sun"),
                                QStringLiteral("TAXİ"),       QStringLiteral("µm and μm"),
                                QStringLiteral("ΣΟΦΊΑ σοφία")};
        for (int i = 0; i < texts.size(); ++i) {
            // Seven texts take the seconds 10 down to 4 while they are inserted from index 0 up,
            // so sorting by time, oldest first, gives the reverse of the insertion order.
            items << makeListedItem(texts[i], 10 - i); // stored newest first
            context().insert(items.last());
        }
        ASSERT_FALSE(context().save());
    }
    ModelContext &context() { return store.context(); }

    // Texts found by the store (SQL) and by the in-memory test of the same predicate.
    std::pair<QStringList, QStringList> bothWays(const Predicate &predicate) {
        // No sort order is asked for, yet the callers compare the result with the order of items,
        // so rows have to come back in the order they were inserted.
        FetchRequest request;
        request.entity = Item::entityIndex();
        request.predicate = predicate;
        const auto rows = context().fetchValues(request, {{Item::TextContent}});
        EXPECT_TRUE(rows.ok());
        QStringList sql;
        for (qsizetype row = 0; rows && row < rows->size(); ++row)
            sql << rows->value(row, 0).toString();
        QStringList memory;
        for (const ItemPtr &item : items) {
            // The lambda plays the part of the stored row. It answers for the text alone and gives
            // null otherwise, so an in-memory check on another attribute needs it extended first.
            if (predicate.evaluate(item->entityDescription(), [&](int attribute) {
                    return attribute == Item::TextContent ? QVariant(*item->textContent()) : QVariant();
                }))
                memory << *item->textContent();
        }
        return {sql, memory};
    }

    // Declared before items and therefore destroyed after it: the list lets go of its objects
    // while their store still exists.
    TestStore store;
    QList<ItemPtr> items;
};

TEST_F(StoreListingQueriesTest, LowercasedSearchAgreesInSqlAndInMemory) {
    struct Case {
        const char *needle;
        QStringList expected;
    };
    // The two texts with a dotted capital differ because the extra dot follows the i. In "TAXİ" it
    // comes after the last letter of "taxi", so the match is already complete; in "İSTANBUL" it
    // breaks "istanbul" after the first letter.
    const Case cases[] = {
        {"STRASSE", {}},                        // no full case folding
        {"straße", {QStringLiteral("Straße")}}, // indexed needle
        {"is", {}}, // scanned needle; "İSTANBUL" lower-cases to "i̇stanbul", a dot between i and s
        {"i̇st", {QStringLiteral("İSTANBUL")}}, // the dotted capital lower-cases to two characters
        {"istanbul", {}},
        {"taxi", {QStringLiteral("TAXİ")}},     // a trailing i may be the dotted capital
        {"sun", {QStringLiteral("plain sun")}}, // the long s is not lower-cased to s
        {"μm", {QStringLiteral("µm and μm")}},  // the micro sign is not mu, but the text has both
        {"σοφία", {QStringLiteral("ΣΟΦΊΑ σοφία")}},
        {"zzz", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const QString needle = QString::fromUtf8(c.needle);
        SCOPED_TRACE(c.needle);
        const auto [sql, memory] = bothWays(Predicate::containsLowercasedText({Item::TextContent}, needle));
        // The empty list in the table is not used for the empty needle. Every text contains it, so
        // the expectation is built here from all items in their order.
        const QStringList expected = needle.isEmpty() ? [&] {
            QStringList all;
            for (const ItemPtr &item : items)
                all << *item->textContent();
            return all;
        }()
                                                      : c.expected;
        EXPECT_EQ(memory, expected);
        EXPECT_EQ(sql, expected);
    }
    const char *lowercased = SqliteTextContains::lowercaseFunctionName;
    EXPECT_TRUE(sqlTextContains(lowercased, "ABC", QStringLiteral("b")));
    // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
    // the e would become part of \x9f. The two bytes are ß in UTF-8, which must not match "ss".
    EXPECT_FALSE(sqlTextContains(lowercased,
                                 "Stra\xc3\x9f"
                                 "e",
                                 QStringLiteral("ss")));
}

TEST_F(StoreListingQueriesTest, FetchValuesReadsKeysValuesAndByteLengthsInOrder) {
    items[0]->setImageData(QByteArray(1234, 'i'));
    ASSERT_FALSE(context().save());
    FetchRequest request;
    request.entity = Item::entityIndex();
    request.sortBy = {{Item::Timestamp, true}};
    using Kind = FetchedColumn::Kind;
    // The checks below read values by position in this list, so a column added or moved here
    // shifts their indexes. A byte length is null, not 0, where the attribute has no value.
    const auto rows = context().fetchValues(request, {{Item::Id},
                                                      {Item::Timestamp, Kind::Stored},
                                                      {Item::TextContent, Kind::ByteLength},
                                                      {Item::ImageData, Kind::ByteLength},
                                                      {Item::Note, Kind::ByteLength}});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), items.size());
    for (qsizetype row = 0; row < rows->size(); ++row) {
        // Row 0 is items[6] at second 4 and row 6 is items[0] at second 10, the one with the
        // image.
        const ItemPtr &item = items[items.size() - 1 - row]; // oldest first
        EXPECT_EQ(rows->keys[row], item->persistentKey());
        EXPECT_EQ(rows->value(row, 0).toUuid(), item->id());
        EXPECT_EQ(rows->value(row, 2).toLongLong(), item->textContent()->toUtf8().size());
        EXPECT_TRUE(rows->value(row, 4).isNull());
        if (row > 0) {
            EXPECT_LT(rows->value(row - 1, 1).toDouble(), rows->value(row, 1).toDouble());
        }
    }
    EXPECT_EQ(rows->value(rows->size() - 1, 3).toLongLong(), 1234);
    EXPECT_TRUE(rows->value(0, 3).isNull());

    // Unsaved changes take no part.
    context().remove(items[0]);
    const auto saved = context().fetchValues(request, {{Item::Id}});
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), items.size());
    context().rollback();
}

TEST_F(StoreListingQueriesTest, FetchValuesPagesThroughStoringOrderByKey) {
    FetchRequest request;
    request.entity = Item::entityIndex();
    request.predicate = Predicate::isNotNull(Item::TextContent);
    request.fetchLimit = 3;
    QVector<qint64> seen;
    // Seven rows in pages of three come as 3, 3 and 1, and the short page ends the loop. If the
    // count were a multiple of three, an empty page would end it, before last() is called on an
    // empty list. The cap of five keeps a paging fault from looping forever.
    for (int page = 0; page < 5; ++page) {
        const auto rows = context().fetchValues(request, {{Item::TextContent}});
        ASSERT_TRUE(rows.ok());
        seen += rows->keys;
        if (rows->size() < request.fetchLimit)
            break;
        request.keysAbove = rows->keys.last();
    }
    QVector<qint64> all;
    for (const ItemPtr &item : items)
        all << item->persistentKey();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
}

TEST(StoreDataVersionTest, ChangesForWritesOfAnotherConnectionOnly) {
    // A store file is needed here, since the second container opens the same path to act as the
    // other connection.
    TestStore store(TestStore::Kind::File);
    ModelContext &context = store.context();
    const auto start = context.dataVersion();
    ASSERT_TRUE(start.ok());
    context.insert(makeListedItem(QStringLiteral("here"), 1));
    ASSERT_FALSE(context.save());
    EXPECT_EQ(*context.dataVersion(), *start);

    ModelContainer::Configuration configuration;
    configuration.path = store.path();
    auto other = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
    ASSERT_TRUE(other);
    other->mainContext().insert(makeListedItem(QStringLiteral("there"), 2));
    ASSERT_FALSE(other->mainContext().save());
    EXPECT_NE(*context.dataVersion(), *start);
}

TEST_F(StoreListingQueriesTest, FetchByKeysKeepsTheAskedOrderAndSkipsMissingRows) {
    // The keys are read out before the list is cleared below. Four keys give three results: 424242
    // has no row, and the repeated key is answered both times.
    const QVector<qint64> keys{items[3]->persistentKey(), 424242, items[0]->persistentKey(),
                               items[3]->persistentKey()};
    QList<std::weak_ptr<Item>> watched;
    for (const ItemPtr &item : items)
        watched << item;
    items.clear(); // the objects go, so that the fetch reads the rows
    const auto fetched = context().fetch<Item>(keys, QVector<int>{Item::Id, Item::TextContent});
    ASSERT_TRUE(fetched.ok());
    QStringList texts;
    for (const ItemPtr &item : *fetched)
        texts << *item->textContent();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("plain sun"), QStringLiteral("Straße"),
                                  QStringLiteral("plain sun")}));
    EXPECT_FALSE((*fetched)[0]->imageData().has_value());
}

TEST_F(StoreListingQueriesTest, HasRelatedMatchesMembersOfAnyCollectionWithTheValue) {
    auto first = CategoryDefinition::create(QStringLiteral("Work"), QStringLiteral("#000000"), false);
    auto twin = CategoryDefinition::create(QStringLiteral("Twin"), QStringLiteral("#000000"), false);
    twin->setId(first->id());
    auto other = CategoryDefinition::create(QStringLiteral("Other"), QStringLiteral("#000000"), false);
    for (const auto &collection : {first, twin, other})
        context().insert(collection);
    // The first and twin collections share an id. items[0] matches through one, items[2] through
    // the other despite also being in a third, and items[4] must stay out.
    items[0]->setCategories({first});
    items[2]->setCategories({twin, other});
    items[4]->setCategories({other});
    ASSERT_FALSE(context().save());
    const auto [sql, memory] =
        bothWays(Predicate::hasRelated(context().schema(), KestrovaSchemaV1::categoriesRelationship,
                                       CategoryDefinition::Id, QVariant::fromValue(first->id())));
    EXPECT_EQ(sql, (QStringList{QStringLiteral("Straße"), QStringLiteral("ſun")}));
    EXPECT_TRUE(memory.isEmpty()); // answered by the store only
    const auto [none, unused] =
        bothWays(Predicate::hasRelated(context().schema(), KestrovaSchemaV1::categoriesRelationship,
                                       CategoryDefinition::Id, QVariant::fromValue(QUuid::createUuid())));
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
