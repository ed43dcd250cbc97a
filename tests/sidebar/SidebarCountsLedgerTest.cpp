// The sidebar's running counts: after every kind of change they equal a full count of the store,
// and the common changes of single items take no full count.

#include "sidebar/SidebarCountsLedger.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContext.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

namespace {

struct LedgerFixture {
    TestStore store;
    ModelContext &context = store.context();
    CategoryDefinitionPtr red =
        CategoryDefinition::create(QStringLiteral("Red"), QStringLiteral("#FF0000"), false);
    CategoryDefinitionPtr blue =
        CategoryDefinition::create(QStringLiteral("Blue"), QStringLiteral("#0000FF"), false);
    QList<ItemPtr> items;

    LedgerFixture() {
        context.setAutosaveEnabled(false);
        context.insert(red);
        context.insert(blue);
        for (int i = 0; i < 6; ++i) {
            ItemPtr item = makeTextItem(QStringLiteral("item %1").arg(i), testTime(i),
                                        i % 2 ? QStringLiteral("link") : QStringLiteral("text"));
            item->setSourceApp(i % 3 ? QStringLiteral("Editor") : QStringLiteral("Terminal"));
            if (i < 3)
                item->setCategories({red});
            context.insert(item);
            items << item;
        }
        EXPECT_FALSE(context.save());
    }
};

// The pages the store's connection has asked for so far, from its cache or from the file.
qint64 pagesAsked(ModelContext &context) {
    qint64 pages = 0;
    for (const int kind : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(context.sharedDatabase()->handle(), kind, &current, &highest, 0);
        pages += current;
    }
    return pages;
}

} // namespace

TEST(SidebarCountsLedgerTest, EqualsAFullCountAfterEveryKindOfChange) {
    LedgerFixture f;
    SidebarCountsLedger ledger(f.context);
    ASSERT_EQ(ledger.counts().total, 6);
    const struct {
        const char *change;
        std::function<void(LedgerFixture &)> apply;
        bool fullCount; // the change cannot be followed item by item
    } cases[] = {
        {"pin", [](LedgerFixture &f) { f.items[0]->setPinned(true); }, false},
        {"content type", [](LedgerFixture &f) { f.items[1]->setContentType(QStringLiteral("Code")); }, false},
        {"application renamed", [](LedgerFixture &f) { f.items[2]->setSourceApp(QStringLiteral("  ")); },
         false},
        {"moved to the bin", [](LedgerFixture &f) { f.items[0]->setDeletedAt(testTime(50)); }, false},
        {"back from the bin", [](LedgerFixture &f) { f.items[0]->setDeletedAt(std::nullopt); }, false},
        {"membership added",
         [](LedgerFixture &f) {
             f.items[4]->setCategories({f.red, f.blue});
         },
         false},
        {"membership removed", [](LedgerFixture &f) { f.items[0]->setCategories({}); }, false},
        {"item inserted",
         [](LedgerFixture &f) {
             ItemPtr item = makeTextItem(QStringLiteral("new"), testTime(60));
             item->setSourceApp(QStringLiteral("Viewer"));
             item->setCategories({f.blue});
             f.context.insert(item);
             f.items << item;
         },
         false},
        {"item deleted", [](LedgerFixture &f) { f.context.remove(f.items[5]); }, false},
        {"collection renamed", [](LedgerFixture &f) { f.red->setName(QStringLiteral("Crimson")); }, false},
        {"collection deleted", [](LedgerFixture &f) { f.context.remove(f.blue); }, true},
        {"two changes in one save",
         [](LedgerFixture &f) {
             f.items[1]->setPinned(true);
             f.items[1]->setSourceApp(QStringLiteral("Terminal"));
             f.items[3]->setContentType(QStringLiteral("image"));
         },
         false},
    };
    for (const auto &c : cases) {
        const int fullBefore = ledger.fullCountCount();
        c.apply(f);
        ASSERT_FALSE(f.context.save()) << c.change;
        const auto expected = SidebarHistoryCounts::fetch(f.context);
        ASSERT_TRUE(expected) << c.change;
        EXPECT_EQ(ledger.counts(), *expected) << c.change;
        EXPECT_EQ(ledger.fullCountCount() > fullBefore, c.fullCount) << c.change;
    }
}

TEST(SidebarCountsLedgerTest, FailedSaveAndRollbackShowWhatTheStoreShows) {
    LedgerFixture f;
    SidebarCountsLedger ledger(f.context);
    (void)ledger.counts();
    f.context.setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save)
            return StoreError::make(StoreError::Kind::Injected, QStringLiteral("disk full"));
        return std::nullopt;
    });
    f.items[0]->setPinned(true);
    ASSERT_TRUE(f.context.save());
    // The unsaved change shows, as everywhere else.
    EXPECT_EQ(ledger.counts().pinned, 1);

    f.context.rollback();
    EXPECT_EQ(ledger.counts().pinned, 0);
    f.context.setFailureInjector({});
    f.items[2]->setPinned(true);
    ASSERT_FALSE(f.context.save());
    EXPECT_EQ(ledger.counts(), *SidebarHistoryCounts::fetch(f.context));
}

// A saved item's share is read without its row, whose 4 MB text SQLite would walk page by page (a
// thousand of them) to reach the columns after it: before the item's first change and once its
// save is through.
TEST(SidebarCountsLedgerTest, ASavedItemIsCountedWithoutReadingItsText) {
    LedgerFixture f;
    // What the ledger asks of the store while it follows a change: the pages asked for between a
    // probe connected before it and one connected after it.
    qint64 pagesBefore = 0;
    qint64 pagesWhenSaved = -1;
    qint64 pagesWhenChanged = -1;
    QObject::connect(&f.context, &ModelContext::didSave, [&] { pagesBefore = pagesAsked(f.context); });
    QObject::connect(&f.context, &ModelContext::objectDidChange,
                     [&] { pagesBefore = pagesAsked(f.context); });
    SidebarCountsLedger ledger(f.context);
    QObject::connect(&f.context, &ModelContext::didSave,
                     [&] { pagesWhenSaved = pagesAsked(f.context) - pagesBefore; });
    QObject::connect(&f.context, &ModelContext::objectDidChange,
                     [&] { pagesWhenChanged = pagesAsked(f.context) - pagesBefore; });
    (void)ledger.counts();

    ItemPtr large = makeTextItem(QString(4'000'000, QLatin1Char('x')), testTime(70));
    large->setSourceApp(QStringLiteral("Viewer"));
    large->setCategories({f.blue});
    f.context.insert(large);
    ASSERT_FALSE(f.context.save());
    EXPECT_LT(pagesWhenSaved, 20);
    EXPECT_EQ(ledger.counts(), *SidebarHistoryCounts::fetch(f.context));

    large->setPinned(true);
    EXPECT_LT(pagesWhenChanged, 20);
    ASSERT_FALSE(f.context.save());
    EXPECT_LT(pagesWhenSaved, 20);
    EXPECT_EQ(ledger.counts(), *SidebarHistoryCounts::fetch(f.context));
    EXPECT_EQ(ledger.counts().pinned, 1);
    EXPECT_EQ(ledger.fullCountCount(), 1);
}
