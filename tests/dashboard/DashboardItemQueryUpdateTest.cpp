#include "dashboard/DashboardItemQuery.h"
#include "dashboard/DashboardRowTable.h"
#include "dashboard/FileSizeCache.h"
#include "model/ItemSearchIndex.h"
#include "model/KestrovaSchema.h"
#include "platform/store/StoreWriter.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

// A query that lives through changes of the history answers as one made afresh after them.

namespace {

using Sort = DashboardSortOption;

std::optional<qint64> noFile(const QString &) {
    return std::nullopt;
}

QStringList labelsOf(const DashboardListing &listing, const QHash<QUuid, QString> &labelOf) {
    QStringList out;
    for (const QUuid &id : listing.ids)
        out << labelOf.value(id, QStringLiteral("?"));
    return out;
}

class LiveQueryFixture : public ::testing::Test {
public:
    explicit LiveQueryFixture(TestStore::Kind kind = TestStore::Kind::Memory)
        : store(kind) {}

    void SetUp() override {
        work = addCollection(QStringLiteral("Work"));
        later = addCollection(QStringLiteral("Later"));
        add("hello", QStringLiteral("Hello World"), 10, QStringLiteral("Terminal"));
        add("link", QStringLiteral("https://example.com"), 20, QStringLiteral("Browser"),
            QStringLiteral("link"));
        add("tieA", QStringLiteral("same time one"), 30, QStringLiteral("Editor"));
        add("tieB", QStringLiteral("same time two"), 30, QStringLiteral("Editor"));
        add("code", QStringLiteral("return worth;"), 40, QStringLiteral("Editor"), QStringLiteral("code"));
        add("file", QStringLiteral("/tmp/report.pdf"), 50, QStringLiteral("Files"), QStringLiteral("file"));
        byLabel[QStringLiteral("hello")]->setCategories({work});
        byLabel[QStringLiteral("code")]->setCategories({later});
        byLabel[QStringLiteral("link")]->setPinned(true);
        ASSERT_FALSE(context().save());
        liveIndex = std::make_unique<ItemSearchIndex>(context());
        live = std::make_unique<DashboardItemQuery>(context(), liveSizes, *liveIndex);
        // Read now, so that every later change reaches a complete table.
        ASSERT_FALSE(live->prepareTable());
        ASSERT_TRUE(live->isTableReady());
    }

    ModelContext &context() { return store.context(); }

    CategoryDefinitionPtr addCollection(const QString &name) {
        auto collection = CategoryDefinition::create(name, QStringLiteral("#336699"), false);
        context().insert(collection);
        return collection;
    }
    ItemPtr add(const char *label, const QString &text, qint64 seconds, const QString &app,
                const QString &type = QStringLiteral("text")) {
        auto item = Item::create({.id = QUuid::createUuid(),
                                  .contentType = type,
                                  .textContent = text,
                                  .sourceApp = app,
                                  .timestamp = testTime(seconds)});
        context().insert(item);
        byLabel.insert(QString::fromLatin1(label), item);
        labelOf.insert(item->id(), QString::fromLatin1(label));
        return item;
    }
    ItemPtr item(const char *label) { return byLabel.value(QString::fromLatin1(label)); }

    // Every key, a few searches and every sort: the live query against a fresh one, which answers
    // from SQL as its table is not read yet.
    void expectInStep() {
        const QStringList keys{QStringLiteral("All"),        QStringLiteral("smart_Text"),
                               QStringLiteral("sys_Pinned"), QStringLiteral("app_Editor"),
                               QStringLiteral("app_Mail"),   QStringLiteral("col_Work"),
                               QStringLiteral("col_Later"),  QStringLiteral("col_Fresh")};
        const QStringList searches{QString(), QStringLiteral("o"), QStringLiteral("wor"),
                                   QStringLiteral("moon"), QStringLiteral("TIME")};
        FileSizeCache freshSizes{noFile};
        ItemSearchIndex freshIndex(context());
        DashboardItemQuery fresh(context(), freshSizes, freshIndex);
        for (const QString &key : keys) {
            for (const QString &search : searches) {
                for (Sort sort : DashboardSortOptions::allCases()) {
                    SCOPED_TRACE((key + QLatin1Char('|') + search + QLatin1Char('|') +
                                  DashboardSortOptions::rawValue(sort))
                                     .toStdString());
                    const auto expected = fresh.list(key, search, sort);
                    const auto actual = live->list(key, search, sort);
                    ASSERT_TRUE(expected.ok());
                    ASSERT_TRUE(actual.ok());
                    EXPECT_EQ(labelsOf(*actual, labelOf), labelsOf(*expected, labelOf));
                    EXPECT_EQ(actual->keys, expected->keys);
                    EXPECT_EQ(actual->pinned, expected->pinned);
                }
            }
        }
    }
    // After a change the live query could not follow: the store answers until the table is read
    // again, then the table does.
    void expectInStepOnceReadAgain() {
        expectInStep();
        EXPECT_FALSE(live->isTableReady());
        ASSERT_FALSE(live->prepareTable());
        ASSERT_TRUE(live->isTableReady());
        expectInStep();
    }
    QStringList liveLabels(const QString &key, const QString &search, Sort sort = Sort::newest) {
        const auto listing = live->list(key, search, sort);
        EXPECT_TRUE(listing.ok());
        return listing ? labelsOf(*listing, labelOf) : QStringList();
    }

    TestStore store;
    FileSizeCache liveSizes{noFile};
    std::unique_ptr<ItemSearchIndex> liveIndex;
    std::unique_ptr<DashboardItemQuery> live;
    CategoryDefinitionPtr work, later;
    QHash<QString, ItemPtr> byLabel;
    QHash<QUuid, QString> labelOf;
};

struct ChangeCase {
    const char *name;
    std::function<void(LiveQueryFixture &)> change;
};

class LiveQueryChangeTest : public LiveQueryFixture {};

TEST_F(LiveQueryChangeTest, EachSavedChangeLeavesTheQueryAsAFreshOne) {
    using F = LiveQueryFixture;
    const std::vector<ChangeCase> cases{
        {"insert a newest item and one tied with older ones",
         [](F &f) {
             f.add("moon", QStringLiteral("Over the moon"), 60, QStringLiteral("Mail"));
             f.add("tieC", QStringLiteral("same time three"), 30, QStringLiteral("Mail"));
         }},
        {"edit a text", [](F &f) { f.item("hello")->setTextContent(QStringLiteral("Goodbye moon")); }},
        {"edit the app and the type",
         [](F &f) {
             f.item("tieA")->setSourceApp(QStringLiteral("Mail"));
             f.item("code")->setContentType(QStringLiteral("text"));
         }},
        {"pin and unpin",
         [](F &f) {
             f.item("tieB")->setPinned(true);
             f.item("link")->setPinned(false);
         }},
        {"move in and out of collections",
         [](F &f) {
             f.item("hello")->setCategories({});
             f.item("tieB")->setCategories({f.work, f.later});
         }},
        {"a note and recognised text are searched",
         [](F &f) {
             f.item("file")->setNote(QStringLiteral("Worthy note"));
             f.item("tieA")->setExtractedText(QStringLiteral("TIME recognised"));
             f.item("file")->refreshStoredDataByteCount();
             f.item("tieA")->refreshStoredDataByteCount();
         }},
        {"move an item in time", [](F &f) { f.item("hello")->setTimestamp(testTime(35)); }},
        {"delete to the bin and restore", [](F &f) { f.item("tieB")->setDeletedAt(testTime(99)); }},
        {"restore from the bin", [](F &f) { f.item("tieB")->setDeletedAt(std::nullopt); }},
        {"delete for good", [](F &f) { f.context().remove(f.item("code")); }},
        {"a new collection takes the name of the first",
         [](F &f) {
             auto fresh = f.addCollection(QStringLiteral("Fresh"));
             f.item("link")->setCategories({fresh});
         }},
        {"a collection takes another's id", [](F &f) { f.later->setId(f.work->id()); }},
        {"delete a collection", [](F &f) { f.context().remove(f.work); }},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*this);
        ASSERT_FALSE(context().save());
        expectInStep();
    }
}

TEST_F(LiveQueryChangeTest, UnsavedAndRolledBackChangesTakeNoPart) {
    const QStringList before = liveLabels(QStringLiteral("All"), QStringLiteral("world"));
    item("hello")->setTextContent(QStringLiteral("Goodbye moon"));
    item("tieA")->setPinned(true);
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("world")), before);
    expectInStep();
    context().rollback();
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("world")), before);
    expectInStep();
}

TEST_F(LiveQueryChangeTest, ALongerSearchAfterASaveSeesTheSavedTexts) {
    // "wor" finds few items, so "worl" would only check what "wor" found: a save must end that.
    for (int i = 0; i < 20; ++i)
        add("filler", QStringLiteral("filler %1").arg(i), 1, QStringLiteral("Mail"));
    ASSERT_FALSE(context().save());
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("wor")), QStringList({"code", "hello"}));
    item("tieA")->setTextContent(QStringLiteral("world tour"));
    ASSERT_FALSE(context().save());
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("worl")), QStringList({"tieA", "hello"}));
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("world")), QStringList({"tieA", "hello"}));
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("wor")),
              QStringList({"code", "tieA", "hello"}));
}

TEST_F(LiveQueryChangeTest, ManyChangesAtOnceAreReadAgainInFull) {
    for (int i = 0; i < 2100; ++i)
        add("bulk", QStringLiteral("bulk %1").arg(i), 100 + i % 7, QStringLiteral("Mail"));
    ASSERT_FALSE(context().save());
    expectInStepOnceReadAgain();
    EXPECT_EQ(live->list(QStringLiteral("app_Mail"), QStringLiteral("bulk 20"), Sort::oldest)->size(), 111);
}

TEST_F(LiveQueryChangeTest, SavesWhileTheTableIsReadInTheBackgroundAreKept) {
    for (int i = 0; i < 2500; ++i)
        add("bulk", QStringLiteral("bulk %1").arg(i), 100 + i, QStringLiteral("Mail"));
    ASSERT_FALSE(context().save());
    FileSizeCache sizes{noFile};
    ItemSearchIndex backgroundIndex(context());
    DashboardItemQuery background(context(), sizes, backgroundIndex);
    const auto first = background.list(QStringLiteral("All"), QStringLiteral("world"), Sort::newest);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(labelsOf(*first, labelOf), QStringList{"hello"});
    EXPECT_FALSE(background.isTableReady());
    // Collections, then the first slice of items.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(background.isTableReady());
    // One change in the slice already read, one in a later one.
    item("hello")->setTextContent(QStringLiteral("Goodbye moon"));
    byLabel.value(QStringLiteral("bulk"))->setTextContent(QStringLiteral("last bulk moon"));
    ASSERT_FALSE(context().save());
    for (int turn = 0; turn < 50 && !background.isTableReady(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(background.isTableReady());
    live = std::make_unique<DashboardItemQuery>(context(), liveSizes, *liveIndex);
    ASSERT_FALSE(live->prepareTable());
    const auto answered = background.list(QStringLiteral("All"), QStringLiteral("moon"), Sort::newest);
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(labelsOf(*answered, labelOf), QStringList({"bulk", "hello"}));
    EXPECT_EQ(answered->keys, live->list(QStringLiteral("All"), QStringLiteral("moon"), Sort::newest)->keys);
}

class LiveQueryOtherConnectionTest : public LiveQueryFixture {
protected:
    LiveQueryOtherConnectionTest()
        : LiveQueryFixture(TestStore::Kind::File) {}
};

TEST_F(LiveQueryOtherConnectionTest, WritesOfAnotherConnectionAreReadAgain) {
    ModelContainer::Configuration configuration;
    configuration.path = store.path();
    StoreError error;
    auto other = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    ASSERT_TRUE(other) << error.description().toStdString();
    ModelContext &elsewhere = other->mainContext();
    elsewhere.setAutosaveEnabled(false);

    auto inserted = Item::create({.id = QUuid::createUuid(),
                                  .contentType = QStringLiteral("text"),
                                  .textContent = QStringLiteral("written elsewhere moon"),
                                  .sourceApp = QStringLiteral("Editor"),
                                  .timestamp = testTime(70)});
    labelOf.insert(inserted->id(), QStringLiteral("elsewhere"));
    elsewhere.insert(inserted);
    ASSERT_FALSE(elsewhere.save());
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("moon")), QStringList{"elsewhere"});
    expectInStepOnceReadAgain();

    // An edit there, then a save here: the save's own changes do not hide the other write.
    FetchDescriptor<Item> hello(Predicate::equal(Item::Id, item("hello")->id()));
    auto found = elsewhere.fetch(hello);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1);
    found->first()->setTextContent(QStringLiteral("hello moon"));
    ASSERT_FALSE(elsewhere.save());
    item("tieA")->setPinned(true);
    ASSERT_FALSE(context().save());
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QStringLiteral("moon")), QStringList({"elsewhere", "hello"}));
    expectInStepOnceReadAgain();
}

// A long text written by the store writer (as capture saves) joins the table with the values it
// was saved with, and the table is not read again in full while the writer still has the row to
// hand over: SQLite would step over the whole text to reach the row's columns stored after it.
TEST_F(LiveQueryOtherConnectionTest, ALongTextFromTheStoreWriterJoinsTheTableWithoutAFullRead) {
    StoreWriter *writer = store.container().storeWriter();
    ASSERT_TRUE(writer);
    const QStringList before = liveLabels(QStringLiteral("All"), QString());
    const auto version = context().dataVersion();
    ASSERT_TRUE(version.ok());
    auto inserted =
        Item::create({.id = QUuid::createUuid(),
                      .contentType = QStringLiteral("text"),
                      .textContent = QString(1024 * 1024, QLatin1Char('w')) + QStringLiteral(" moon"),
                      .sourceApp = QStringLiteral("Mail"),
                      .timestamp = testTime(25)}); // amid the others: the time orders tell
    labelOf.insert(inserted->id(), QStringLiteral("long"));
    writer->insert(inserted);

    // Committed, not yet handed over: that waits for this thread's event loop.
    const auto committed = [&] {
        const auto now = context().dataVersion();
        return now.ok() && *now != *version;
    };
    QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!committed() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_TRUE(committed()) << "the writer did not commit";
    EXPECT_EQ(liveLabels(QStringLiteral("All"), QString()), before);
    EXPECT_TRUE(live->isTableReady()) << "the table was read again for the writer's row";

    ASSERT_TRUE(writer->waitUntilIdle(std::chrono::minutes(1)));
    EXPECT_EQ(liveLabels(QStringLiteral("app_Mail"), QString()), QStringList{"long"});
    EXPECT_TRUE(live->isTableReady());
    expectInStep();
}

// A large copy saved while the dashboard's list is live leaves no copy of its text in the list's
// table, and nothing in the search index beyond what its budget keeps: lower-casing and summing
// it up happen off the main thread.
TEST(DashboardLargeTextTest, ALargeTextSavedAddsOnlyItsBudgetToMemory) {
    TestStore store(TestStore::Kind::File);
    store.context().insert(makeTextItem(QStringLiteral("small"), testTime(1)));
    ASSERT_FALSE(store.context().save());
    ItemSearchIndex index(store.context());
    FileSizeCache sizes;
    DashboardItemQuery query(store.context(), sizes, index);
    ASSERT_FALSE(query.prepareTable());
    index.prepare();
    ASSERT_TRUE(index.waitUntilReady(std::chrono::seconds(30)));
    const qint64 tableBefore = query.tableMemoryBytes();
    const qint64 indexBefore = index.memoryBytes();

    QString large(8 * 1024 * 1024, QLatin1Char('L'));
    large += QStringLiteral(" needle");
    store.context().insert(makeTextItem(large, testTime(2)));
    ASSERT_FALSE(store.context().save());
    // The save hands the text to the index's worker; the main thread kept no copy.
    EXPECT_LT(index.memoryBytes() - indexBefore, 64 * 1024);
    ASSERT_TRUE(query.list(QStringLiteral("All"), QString(), DashboardSortOption::newest).ok());
    EXPECT_LT(query.tableMemoryBytes() - tableBefore, 64 * 1024);
    ASSERT_TRUE(index.waitUntilReady(std::chrono::seconds(60)));
    EXPECT_LT(index.memoryBytes() - indexBefore, 512 * 1024);
    const auto found = index.lowercasedMatches(QStringLiteral("needle"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->size(), 1);
}

// A search typed while the index is still read (held after its first batch) lists the top of the
// whole list, pinned items of any age first: the three newest pages of matches while the table is
// not read either, every match read so far once it is. The whole list follows the index.
TEST(DashboardHalfReadIndexTest, ASearchWhileTheIndexIsReadListsTheTopOfTheWholeList) {
    TestStore store(TestStore::Kind::File);
    QList<ItemPtr> items;
    for (int i = 0; i < 5000; ++i) {
        const QString text =
            i % 3 == 0 ? QStringLiteral("Apple %1").arg(i) : QStringLiteral("pear %1").arg(i);
        items.append(makeTextItem(text, testTime(i)));
        store.context().insert(items.last());
    }
    items[30]->setPinned(true); // an old match
    items[31]->setPinned(true); // an old item that does not match
    ASSERT_FALSE(store.context().save());
    FileSizeCache sizes{noFile};
    ItemSearchIndex index(store.context());
    index.setReadPaused(true);
    DashboardItemQuery query(store.context(), sizes, index);
    auto list = [&] { return query.list(QStringLiteral("All"), QStringLiteral("apple"), Sort::newest); };
    // The first listing starts the table's and the index's reads; the store answers it whole.
    const auto byStore = list();
    ASSERT_TRUE(byStore.ok());
    ASSERT_EQ(byStore->size(), 1667);
    EXPECT_EQ(byStore->keys.first(), items[30]->persistentKey());
    auto expectTopOfWhole = [&](const DashboardListing &listing) {
        ASSERT_GT(listing.size(), 1);
        ASSERT_LT(listing.size(), byStore->size());
        EXPECT_EQ(listing.keys, byStore->keys.mid(0, listing.size()));
    };

    // The index's first batch is taken in alone: the table's read, a slice per turn of the event
    // loop, does not move meanwhile. The batch comes back through the index's mailbox, a child of it.
    QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!index.partialLowercasedMatches(QStringLiteral("apple")) && !deadline.hasExpired()) {
        for (QObject *child : index.children())
            QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
        QThread::yieldCurrentThread();
    }
    ASSERT_FALSE(query.isTableReady());
    const auto capped = list();
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->size(), 301); // three pages and the pinned match
    expectTopOfWhole(*capped);
    ASSERT_FALSE(query.prepareTable());
    const auto readSoFar = list();
    ASSERT_TRUE(readSoFar.ok());
    expectTopOfWhole(*readSoFar);
    EXPECT_GT(readSoFar->size(), 600); // the first batch's matches

    index.setReadPaused(false);
    ASSERT_TRUE(index.waitUntilReady(std::chrono::minutes(1)));
    const auto whole = list();
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->keys, byStore->keys);
}

} // namespace
