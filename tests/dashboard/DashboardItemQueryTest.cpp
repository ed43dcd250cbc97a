#include "DashboardListRules.h"

#include "dashboard/DashboardItemQuery.h"
#include "dashboard/FileSizeCache.h"
#include "model/ItemSearchIndex.h"
#include "support/TestStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable labels in failure messages.
void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Sort = DashboardSortOption;

const QString bigFilePath = QStringLiteral("/files/big.bin");
// The ".txt" ending matters: it is what makes this file item match the two-character search "XT",
// since its type "file" does not.
const QString goneFilePath = QStringLiteral("/files/gone-report.txt");

// A small history with one item per case that matters; each has a label for the tables.
class DashboardFixture : public ::testing::Test {
protected:
    // Insertion order is part of the test data. Items that compare equal are expected in the order
    // they are added here, so moving an add() call can change the expected lists.
    void SetUp() override {
        // Collections in store order: "Work" twice (different ids), one literally named "col_x".
        work = addCollection(QStringLiteral("Work"));
        colX = addCollection(QStringLiteral("col_x"));
        // Only the item "code" belongs to this second "Work". The key "col_Work" must resolve to
        // the first one, so "code" must not show up there.
        otherWork = addCollection(QStringLiteral("Work"));
        archive = addCollection(QStringLiteral("Archive"));
        // Shares the id of "Archive": membership goes by id.
        archiveTwin = addCollection(QStringLiteral("Zeta"));
        // Done before the save, so both collections are stored with one id. The item "tie" is put
        // into this twin and is still expected under the key "col_Archive".
        archiveTwin->setId(archive->id());

        add("hello", text(QStringLiteral("Hello World"), 100, QStringLiteral("Terminal")));
        add("link",
            text(QStringLiteral("https://example.com/page"), 200, QStringLiteral("Web app_browser"),
                 QStringLiteral("link")),
            true);
        add("code", text(QStringLiteral("int main() { return 0; }"), 300, QStringLiteral("Editor"),
                         QStringLiteral("code")));
        // Ties on two counts: it shares second 300 with "code" and "sameSize", and its 4 bytes
        // with "upperType" and "sameSize". Both ties must fall back to insertion order.
        add("tie", text(QStringLiteral("abcd"), 300, QStringLiteral("Editor")));
        // 2000 bytes put the image between the 10 MiB file and the 42 bytes of "noted" when
        // sorting by size.
        add("image", image(2000, 400, QStringLiteral("Terminal")));
        add("bigFile", text(bigFilePath, 500, QStringLiteral("Files"), QStringLiteral("file")));
        auto gone = text(goneFilePath, 150, QStringLiteral("Files"), QStringLiteral("file"));
        gone->setNote(QStringLiteral("quarterly"));
        gone->refreshStoredDataByteCount(); // as every editor of a note does
        add("goneFile", gone);
        add("color", text(QStringLiteral("#FF0000"), 600, std::nullopt, QStringLiteral("color")), true);
        // Pinned, in the first "Work", from "Terminal" and with "image" in its text, so it would
        // surface in several of the expected lists if deletion were ignored in any of them.
        auto deleted = text(QStringLiteral("deleted secret image"), 700, QStringLiteral("Terminal"));
        deleted->setDeletedAt(testTime(710));
        add("deleted", deleted, true);
        // The capital T keeps this item out of "smart_Text", yet the search "XT" finds it, because
        // searching ignores case in the type as well.
        add("upperType",
            text(QStringLiteral("wxyz"), 50, QStringLiteral("Terminal"), QStringLiteral("Text")));
        // Carries a text, a note and recognised text, so that searches and sizes must take in all
        // three. The non-ASCII letters make its byte count differ from its character count.
        auto noted = text(QStringLiteral("ÄRGER Straße"), 800, QStringLiteral("Mail"));
        noted->setNote(QStringLiteral("Notes about IMAGES"));
        noted->setExtractedText(QStringLiteral("Recognised"));
        noted->refreshStoredDataByteCount();
        add("noted", noted);
        // Has neither text nor image, so its size is 0 and it comes last among the unpinned items
        // under largest first. It still counts as a code item.
        add("noText", textless(900, QStringLiteral("code")));
        add("sameSize", text(QStringLiteral("efgh"), 300, QStringLiteral("Editor")));
        // Characters whose lower-casing differs from simple case folding.
        add("unicode", text(QStringLiteral("İSTANBUL GROẞE ΟΔΟΣ µm TAXİ"), 20, QStringLiteral("Atlas")));

        // Membership is set after the items and collections are in the context, and one item may
        // be in several collections: "hello" is listed under both "col_Work" and "col_col_x".
        byLabel[QStringLiteral("hello")]->setCategories({work, colX});
        byLabel[QStringLiteral("code")]->setCategories({otherWork});
        byLabel[QStringLiteral("image")]->setCategories({work});
        byLabel[QStringLiteral("deleted")]->setCategories({work});
        byLabel[QStringLiteral("tie")]->setCategories({archiveTwin});
        // save() yields an error value, so false means success. A fatal failure in SetUp makes
        // GoogleTest skip the test body, so no test runs on a half-stored history.
        ASSERT_FALSE(context().save());
    }

    ModelContext &context() { return store.context(); }

    CategoryDefinitionPtr addCollection(const QString &name) {
        auto collection = CategoryDefinition::create(name, QStringLiteral("#336699"), false);
        context().insert(collection);
        return collection;
    }
    static ItemPtr text(const QString &content, qint64 seconds, const std::optional<QString> &app,
                        const QString &type = QStringLiteral("text")) {
        return Item::create({.id = QUuid::createUuid(),
                             .contentType = type,
                             .textContent = content,
                             .sourceApp = app,
                             .timestamp = testTime(seconds)});
    }
    static ItemPtr image(int bytes, qint64 seconds, const QString &app) {
        return Item::create({.id = QUuid::createUuid(),
                             .contentType = QStringLiteral("image"),
                             .imageData = QByteArray(bytes, 'x'),
                             .sourceApp = app,
                             .timestamp = testTime(seconds)});
    }
    static ItemPtr textless(qint64 seconds, const QString &type) {
        return Item::create({.id = QUuid::createUuid(),
                             .contentType = type,
                             .sourceApp = std::nullopt,
                             .timestamp = testTime(seconds)});
    }
    // Records the item in three ways: in insertion order for the reference answer, by label for
    // tests that need a certain item, and by id to turn results back into labels. Labels must be
    // unique, or a later item would replace an earlier one in byLabel.
    void add(const char *label, const ItemPtr &item, bool pinned = false) {
        item->setPinned(pinned);
        context().insert(item);
        order.append(item);
        byLabel.insert(QString::fromLatin1(label), item);
        labelOf.insert(item->id(), QString::fromLatin1(label));
    }

    // Stands in for the disk: 10 MiB for the big file and no size for other paths, which is how a
    // missing file looks to the rules.
    static std::optional<qint64> fakeFileSize(const QString &path) {
        if (path == bigFilePath)
            return 10 * 1024 * 1024;
        return std::nullopt;
    }

    QList<CategoryDefinitionPtr> collectionsByName() {
        // The empty predicate narrows nothing. The result includes both "Work" collections, so the
        // rules have to pick one of them themselves.
        FetchDescriptor<CategoryDefinition> all(Predicate(), {{CategoryDefinition::Name, true}});
        return *context().fetch(all);
    }

    // An item that was never added through add() gives an empty label, which makes the comparison
    // with an expected list fail visibly.
    QStringList labels(const QList<ItemPtr> &items) const {
        QStringList out;
        for (const ItemPtr &item : items)
            out << labelOf.value(item->id());
        return out;
    }
    QStringList labels(const DashboardListing &listing) const {
        QStringList out;
        for (const QUuid &id : listing.ids)
            out << labelOf.value(id);
        return out;
    }

    // The reference answer: every stored item in store order through the in-memory rules.
    QList<ItemPtr> reference(const QString &key, const QString &search, Sort sort) {
        // The list passed in still holds the deleted item, so leaving it out is the job of the
        // rules, not of this helper.
        return DashboardListRules::displayedItems(order, collectionsByName(), key, search, sort,
                                                  fakeFileSize);
    }
    // The store's answer, checked to be a consistent listing and the same from SQL (before the
    // table is read) and from the table.
    DashboardListing fromStore(const QString &key, const QString &search, Sort sort) {
        // A new index and query are built per call, so the first list() below cannot profit from a
        // table prepared by an earlier call.
        ItemSearchIndex queryIndex(context());
        DashboardItemQuery query(context(), fileSizes, queryIndex);
        auto bySql = query.list(key, search, sort);
        EXPECT_TRUE(bySql.ok());
        // Must stay between the two list() calls. Moved before the first, both answers would come
        // from the table and the SQL path would go unchecked. As with save(), false means no
        // error.
        EXPECT_FALSE(query.prepareTable());
        auto listing = query.list(key, search, sort);
        EXPECT_TRUE(listing.ok());
        // The checks above do not end the function, so a failed result must be caught here before
        // it is dereferenced. The empty listing then usually fails the caller's comparison too.
        if (!listing || !bySql)
            return {};
        EXPECT_EQ(listing->keys, bySql->keys);
        EXPECT_EQ(listing->pinned, bySql->pinned);
        // ids, keys and pinned are parallel lists: index i in each of them describes the same row,
        // which the loop below relies on.
        EXPECT_EQ(listing->keys.size(), listing->ids.size());
        EXPECT_EQ(listing->keys.size(), listing->pinned.size());
        // Ties each row to the item it came from. The SQL comparison above covers keys and pinned
        // flags, so this is what shows that the ids belong to those keys.
        for (qsizetype i = 0; i < listing->size(); ++i) {
            const ItemPtr item = byId(listing->ids[i]);
            EXPECT_TRUE(item);
            if (item) {
                EXPECT_EQ(listing->keys[i], item->persistentKey());
                EXPECT_EQ(listing->pinned[i], item->isPinned());
            }
        }
        return *listing;
    }
    // Searches linearly and gives null for an id that is not part of the fixture, which
    // fromStore() reports as a failed check.
    ItemPtr byId(const QUuid &id) const {
        for (const ItemPtr &item : order) {
            if (item->id() == id)
                return item;
        }
        return nullptr;
    }

    // Declared first and so destroyed last, after the cache and the item pointers below it.
    TestStore store;
    FileSizeCache fileSizes{fakeFileSize};
    CategoryDefinitionPtr work, colX, otherWork, archive, archiveTwin;
    QList<ItemPtr> order;
    QHash<QString, ItemPtr> byLabel;
    QHash<QUuid, QString> labelOf;
};

// One row of the listing table. The expected labels are in display order, and an empty list means
// that nothing is shown.
struct ListingCase {
    const char *name;
    QString key;
    QString search;
    Sort sort;
    QStringList expected;
};

// Pinned items lead (600, 200), then the others by falling time from 900 to 20. "code", "tie" and
// "sameSize" share second 300 and stand in the order they were added.
const QStringList newestLive =
    QStringLiteral("color link noText noted bigFile image code tie sameSize goneFile hello "
                   "upperType unicode")
        .split(QLatin1Char(' '));

// Skipping empty parts makes an empty string give an empty list instead of a list with one empty
// label.
QStringList split(const char *labels) {
    return QString::fromLatin1(labels).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The cases fall into three groups: keys without a search, searches mostly over all live items,
// and the other sort orders. Prefixes are taken off once: "col_x" asks for a collection named "x"
// and finds none, while "col_col_x" finds "col_x".
const std::vector<ListingCase> &listingCases() {
    using S = QString;
    // Matching lower-cases both sides without case folding. "TAXİ" becomes "taxi" plus a combining
    // dot, so "taxi" matches, but "istanbul" does not, as the dot stands between "i" and "s". For
    // sizes, largest first gives noted 42, unicode 36, goneFile 31, code 24, hello 11, then three
    // items of 4 bytes in insertion order, whichever way the sort runs.
    static const std::vector<ListingCase> cases{
        {"initial key lists every live item", S("All"), S(), Sort::newest, newestLive},
        {"smart_All", S("smart_All"), S(), Sort::newest, newestLive},
        {"unknown smart suffix keeps all", S("smart_Unknown"), S(), Sort::newest, newestLive},
        {"smart suffix is case-sensitive", S("smart_text"), S(), Sort::newest, newestLive},
        {"any other key keeps all", S("action_NewCollection"), S(), Sort::newest, newestLive},
        {"smart_Text: only lower-case type text", S("smart_Text"), S(), Sort::newest,
         split("noted tie sameSize hello unicode")},
        {"smart_Links", S("smart_Links"), S(), Sort::newest, split("link")},
        {"smart_Codes includes the textless code", S("smart_Codes"), S(), Sort::newest, split("noText code")},
        {"smart_Images", S("smart_Images"), S(), Sort::newest, split("image")},
        {"smart_Files", S("smart_Files"), S(), Sort::newest, split("bigFile goneFile")},
        {"smart_Colors", S("smart_Colors"), S(), Sort::newest, split("color")},
        {"sys_Pinned, deleted pinned left out", S("sys_Pinned"), S(), Sort::newest, split("color link")},
        {"app key", S("app_Terminal"), S(), Sort::newest, split("image hello upperType")},
        {"app name containing app_", S("app_Web app_browser"), S(), Sort::newest, split("link")},
        {"app name must match whole", S("app_Web"), S(), Sort::newest, {}},
        {"app key is case-sensitive", S("app_terminal"), S(), Sort::newest, {}},
        {"app without items", S("app_Nobody"), S(), Sort::newest, {}},
        {"collection: first of the name only", S("col_Work"), S(), Sort::newest, split("image hello")},
        {"collection named col_x", S("col_col_x"), S(), Sort::newest, split("hello")},
        {"collection key without the doubled prefix", S("col_x"), S(), Sort::newest, {}},
        {"unknown collection", S("col_Nothing"), S(), Sort::newest, {}},
        {"collection membership by id", S("col_Archive"), S(), Sort::newest, split("tie")},
        {"whitespace search narrows nothing", S("smart_All"), S(" \n\t "), Sort::newest, newestLive},
        {"search trims and ignores case", S("smart_All"), S("  hELLo\n"), Sort::newest, split("hello")},
        {"search for a type word", S("smart_All"), S("IMAGE"), Sort::newest, split("noted image")},
        {"search in source app", S("smart_All"), S("app_b"), Sort::newest, split("link")},
        {"search in note", S("smart_All"), S("quarter"), Sort::newest, split("goneFile")},
        {"search in recognised text", S("smart_All"), S("recog"), Sort::newest, split("noted")},
        {"search lower-cases non-ASCII", S("smart_All"), S("ärger"), Sort::newest, split("noted")},
        {"no folding of sharp s", S("smart_All"), S("strasse"), Sort::newest, {}},
        {"one-character search", S("smart_All"), S("#"), Sort::newest, split("color")},
        {"two-character search", S("smart_All"), S("XT"), Sort::newest,
         split("noted tie sameSize goneFile hello upperType unicode")},
        {"dotted capital I lower-cases to two characters", S("smart_All"), S("İst"), Sort::newest,
         split("unicode")},
        {"a trailing i may be a dotted capital I", S("smart_All"), S("taxi"), Sort::newest, split("unicode")},
        {"a leading combining dot may end a dotted capital I", S("smart_All"), S("\u0307stan"), Sort::newest,
         split("unicode")},
        {"dotless match of a dotted I is no match", S("smart_All"), S("istanbul"), Sort::newest, {}},
        {"capital sharp s", S("smart_All"), S("oße"), Sort::newest, split("unicode")},
        {"no final sigma rule", S("smart_All"), S("οδος"), Sort::newest, {}},
        {"lower sigma matches", S("smart_All"), S("οδοσ"), Sort::newest, split("unicode")},
        {"micro sign is not folded to mu", S("smart_All"), S("μm"), Sort::newest, {}},
        {"search matching nothing", S("smart_All"), S("qqqqzzz"), Sort::newest, {}},
        {"deleted text not found", S("smart_All"), S("secret"), Sort::newest, {}},
        {"search within a key", S("app_Terminal"), S("text"), Sort::newest, split("hello upperType")},
        {"oldest first, pinned first", S("smart_All"), S(), Sort::oldest,
         split("link color unicode upperType hello goneFile code tie sameSize image bigFile noted noText")},
        {"largest first", S("smart_All"), S(), Sort::largest,
         split("link color bigFile image noted unicode goneFile code hello tie upperType sameSize noText")},
        {"smallest first", S("smart_All"), S(), Sort::smallest,
         split("color link noText tie upperType sameSize hello code goneFile unicode noted image bigFile")},
    };
    return cases;
}

TEST_F(DashboardFixture, TheListingTableHoldsForTheRulesAndTheStore) {
    // Both sides are held to the written answer, so an error shared by the rules and the query
    // would still show up here.
    for (const ListingCase &c : listingCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(reference(c.key, c.search, c.sort)), c.expected);
        EXPECT_EQ(labels(fromStore(c.key, c.search, c.sort)), c.expected);
    }
}

// Runs 9 keys with 9 searches in 4 orders, 324 combinations. It only demands agreement; the
// expected contents are fixed by the table test above.
TEST_F(DashboardFixture, TheStoreAgreesWithTheRulesForEveryKeySearchAndSort) {
    const QStringList keys{
        QStringLiteral("All"),       QStringLiteral("smart_Text"), QStringLiteral("smart_Files"),
        QStringLiteral("smart_Xyz"), QStringLiteral("sys_Pinned"), QStringLiteral("app_Editor"),
        QStringLiteral("col_Work"),  QStringLiteral("col_col_x"),  QStringLiteral("col_Zeta")};
    // The lengths run from none over one, two and three characters to longer ones. " a " must be
    // trimmed to "a", and "ERM" is found inside the app name "Terminal".
    const QStringList searches{QString(),
                               QStringLiteral("e"),
                               QStringLiteral("Te"),
                               QStringLiteral("xt"),
                               QStringLiteral("tex"),
                               QStringLiteral("ERM"),
                               QStringLiteral("code"),
                               QStringLiteral(" a "),
                               QStringLiteral("nothing-at-all")};
    for (const QString &key : keys) {
        for (const QString &search : searches) {
            for (Sort sort : DashboardSortOptions::allCases()) {
                SCOPED_TRACE((key + QLatin1Char('|') + search + QLatin1Char('|') +
                              DashboardSortOptions::rawValue(sort))
                                 .toStdString());
                EXPECT_EQ(labels(fromStore(key, search, sort)), labels(reference(key, search, sort)));
            }
        }
    }
}

// A file item takes the size of its file if there is one. Otherwise the bytes of its texts count,
// in UTF-8: "goneFile" has 22 for the path and 9 for the note, 31 in all, and "noted" has 14 + 18
// + 10 = 42.
TEST_F(DashboardFixture, SizesFollowTheFileThenTheImageThenTheTexts) {
    struct Case {
        const char *label;
        qint64 size;
    };
    const Case cases[] = {
        {"bigFile", 10 * 1024 * 1024},
        // The file is gone: its path text and note are measured.
        {"goneFile", qint64(goneFilePath.toUtf8().size() + QByteArray("quarterly").size())},
        {"image", 2000},
        {"noted", qint64(QStringLiteral("ÄRGER Straße").toUtf8().size() +
                         QByteArray("Notes about IMAGES").size() + QByteArray("Recognised").size())},
        {"noText", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DashboardListRules::itemStorageSize(*byLabel[QString::fromLatin1(c.label)], fakeFileSize),
                  c.size);
    }
}

TEST(DashboardSizeOrderTest, PreviewImagesAreLeftOutAndUncountedItemsAreMeasured) {
    TestStore store;
    auto make = [&](const QString &text, qint64 seconds) {
        auto item = Item::create({.id = QUuid::createUuid(),
                                  .contentType = QStringLiteral("link"),
                                  .textContent = text,
                                  .timestamp = testTime(seconds)});
        store.context().insert(item);
        return item;
    };
    // 10 + 300 social preview bytes; its 5,000 preview bytes do not count.
    auto previewed = make(QStringLiteral("https://a/"), 1);
    previewed->setPreviewImageData(QByteArray(5000, 'p'));
    previewed->setSocialPreviewImageData(QByteArray(300, 's'));
    previewed->refreshStoredDataByteCount();
    // Never counted: measured from its text, 200 bytes.
    auto uncounted = make(QString(200, QLatin1Char('u')), 2);
    // A stored count of 0 means not yet counted, not empty. Taken literally, this item would sort
    // behind the 10 bytes of "small" instead of ahead of it.
    uncounted->setStoredDataByteCount(0);
    auto small = make(QStringLiteral("https://b/"), 3);
    auto middle = make(QString(250, QLatin1Char('m')), 4);
    ASSERT_FALSE(store.context().save());
    const QList<ItemPtr> all{previewed, uncounted, small, middle};
    // By size: 310, 250, 200, 10. Without its social preview bytes the first item would have only
    // 10 and drop to the end, tied with "small".
    const QList<ItemPtr> expected{previewed, middle, uncounted, small};
    // None of these items is a file, so no file size function is needed.
    EXPECT_EQ(DashboardListRules::gridOrdered(all, Sort::largest, {}), expected);
    FileSizeCache sizes;
    ItemSearchIndex queryIndex(store.context());
    DashboardItemQuery query(store.context(), sizes, queryIndex);
    const auto listing = query.list(QStringLiteral("All"), QString(), Sort::largest);
    ASSERT_TRUE(listing.ok());
    // Compares ids because the listing holds ids and keys rather than item pointers.
    QVector<QUuid> ids;
    for (const ItemPtr &item : expected)
        ids << item->id();
    EXPECT_EQ(listing->ids, ids);
}

TEST_F(DashboardFixture, SelectedItemsFollowTheGridOrderAndIgnoreHiddenOnes) {
    const QList<ItemPtr> grid = reference(QStringLiteral("smart_All"), QStringLiteral("e"), Sort::oldest);
    // A set has no useful order, so the order of the result can only come from the grid. The
    // deleted item and the random id are not in the grid and must be dropped silently.
    const QSet<QUuid> selected{byLabel[QStringLiteral("noted")]->id(), byLabel[QStringLiteral("hello")]->id(),
                               byLabel[QStringLiteral("color")]->id(), // hidden by the search
                               byLabel[QStringLiteral("deleted")]->id(), QUuid::createUuid()};
    // The grid is sorted oldest first, so "hello" at 100 comes before "noted" at 800.
    EXPECT_EQ(labels(DashboardListRules::selectedItems(grid, selected)), split("hello noted"));
}

TEST_F(DashboardFixture, ItemsComeInTheAskedOrderWithoutImageBytes) {
    ItemSearchIndex queryIndex(context());
    DashboardItemQuery query(context(), fileSizes, queryIndex);
    const DashboardListing listing = fromStore(QStringLiteral("smart_All"), QString(), Sort::largest);
    ASSERT_GE(listing.size(), 4);
    // The positions are mixed on purpose, so that an answer in listing or key order would fail.
    // 999999 is a key that no item of this small store has.
    QVector<qint64> keys{listing.keys[3], listing.keys[0], 999999, listing.keys[2]};
    const auto items = query.items(keys);
    ASSERT_TRUE(items.ok());
    // The unknown key is skipped without an error or a null placeholder, so items after it move up
    // by one: result 2 is listing row 2. Callers must not match results to keys by index.
    ASSERT_EQ(items->size(), 3);
    EXPECT_EQ((*items)[0]->id(), listing.ids[3]);
    EXPECT_EQ((*items)[1]->id(), listing.ids[0]);
    EXPECT_EQ((*items)[2]->id(), listing.ids[2]);
    EXPECT_EQ(listing.indexOf(listing.ids[2]), 2);
    EXPECT_EQ(listing.indexOf(QUuid::createUuid()), -1);
}

// The cache is cleared by a save in the context while a query using it is alive. The inner block
// exists to end the life of that query before the last save.
TEST_F(DashboardFixture, FileSizesAreReadOncePerChangeOfTheHistory) {
    int reads = 0;
    FileSizeCache counting([&](const QString &path) {
        ++reads;
        return fakeFileSize(path);
    });
    {
        ItemSearchIndex queryIndex(context());
        DashboardItemQuery query(context(), counting, queryIndex);
        ASSERT_TRUE(query.list(QStringLiteral("All"), QString(), Sort::largest).ok());
        // Needs the same two paths in another key and sort order, so it must be answered from the
        // cache. The missing file counts as cached too.
        ASSERT_TRUE(query.list(QStringLiteral("smart_Files"), QString(), Sort::smallest).ok());
        EXPECT_EQ(reads, 2); // two file paths, each read once
        byLabel[QStringLiteral("hello")]->setPinned(true);
        ASSERT_FALSE(context().save());
        // Changing a pin has nothing to do with file sizes, yet the save empties the whole cache.
        // The next listing by size therefore reads both paths again, which takes the count from 2
        // to 4.
        EXPECT_EQ(counting.cachedPathCount(), 0);
        ASSERT_TRUE(query.list(QStringLiteral("All"), QString(), Sort::largest).ok());
        EXPECT_EQ(reads, 4);
    }
    // A query that is gone no longer clears the cache.
    byLabel[QStringLiteral("hello")]->setPinned(false);
    ASSERT_FALSE(context().save());
    // The two entries come from the last listing inside the block and survive this save.
    EXPECT_EQ(counting.cachedPathCount(), 2);
}

// The raw value and the title of an option are the same string, so rewording a title also changes
// what fromRawValue() accepts.
TEST(DashboardSortOptionTest, RawValuesAreTitlesAndParseExactly) {
    EXPECT_EQ(DashboardSortOptions::allCases(),
              (QList<Sort>{Sort::newest, Sort::oldest, Sort::largest, Sort::smallest}));
    const QStringList titles{QStringLiteral("Newest First"), QStringLiteral("Oldest First"),
                             QStringLiteral("Largest First"), QStringLiteral("Smallest First")};
    for (int i = 0; i < titles.size(); ++i) {
        const Sort option = DashboardSortOptions::allCases()[i];
        EXPECT_EQ(DashboardSortOptions::rawValue(option), titles[i]);
        EXPECT_EQ(DashboardSortOptions::title(option), titles[i]);
        EXPECT_EQ(DashboardSortOptions::fromRawValue(titles[i]), option);
    }
    // Parsing neither trims, ignores case nor accepts a prefix, and an unknown string gives no
    // value rather than a default order.
    for (const char *other : {"newest first", "Newest First ", "", "Newest"})
        EXPECT_FALSE(DashboardSortOptions::fromRawValue(QString::fromLatin1(other)).has_value()) << other;
}

TEST(FileSizeCacheTest, ReadsEachPathOnceUntilCleared) {
    int reads = 0;
    // The return type is spelled out so that a found size and a missing one both come back as an
    // optional.
    FileSizeCache cache([&](const QString &path) -> std::optional<qint64> {
        ++reads;
        return path == QLatin1String("/a") ? std::optional<qint64>(5) : std::nullopt;
    });
    EXPECT_EQ(cache.size(QStringLiteral("/a")), 5);
    EXPECT_EQ(cache.size(QStringLiteral("/a")), 5);
    EXPECT_EQ(cache.size(QStringLiteral("/missing")), std::nullopt);
    // A path without a size is remembered as well. If only found sizes were kept, this call would
    // read again and the count would be 3.
    EXPECT_EQ(cache.size(QStringLiteral("/missing")), std::nullopt);
    EXPECT_EQ(reads, 2);
    cache.clear();
    // After clear() the path is read anew, so the count goes from 2 to 3.
    EXPECT_EQ(cache.size(QStringLiteral("/a")), 5);
    EXPECT_EQ(reads, 3);
}

TEST(FileSizeCacheTest, ReadsTheFileSystemByDefault) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'a'));
    // QFile buffers its writes, so the file must be closed before its size on disk is sure to be
    // 1234.
    file.close();
    FileSizeCache cache;
    EXPECT_EQ(cache.size(file.fileName()), 1234);
    EXPECT_EQ(cache.size(folder.filePath(QStringLiteral("absent"))), std::nullopt);
    EXPECT_EQ(cache.size(folder.path()), std::nullopt); // a folder has no size of its own
}

} // namespace

namespace {

// The label doubles as the text of the item. The two flags have defaults, so a row names them only
// for an item without text or a deleted one.
struct PreviousTextEntry {
    const char *label;
    const char *type;
    qint64 seconds;
    bool hasText = true;
    bool deleted = false;
};

// An item missing from the expected map must have no previous text at all, since the maps are
// compared as a whole.
struct PreviousTextCase {
    const char *name;
    std::vector<PreviousTextEntry> items; // in store order
    QMap<QString, QString> expected;      // visible label -> previous text item label
};

// A sorted map makes the comparison independent of the order in which results arrive and keeps
// failure messages in a steady order.
QMap<QString, QString> pairs(std::initializer_list<std::pair<const char *, const char *>> list) {
    QMap<QString, QString> map;
    for (const auto &[from, to] : list)
        map.insert(QString::fromLatin1(from), QString::fromLatin1(to));
    return map;
}

// The previous text is the newest live text strictly older than the item. If there is none, it is
// the newest live text other than the item itself; if that is missing too, the item gets no entry.
const std::vector<PreviousTextCase> &previousTextCases() {
    // With X and Y at 5 and O at 1, both X and Y get O, and O falls back to Y, the later added of
    // the two newest. In the types case "Text" counts as a text, unlike under "smart_Text": K at 0
    // has nothing older and falls back to U at 2.
    static const std::vector<PreviousTextCase> cases{
        {"the oldest text wraps to the newest",
         {{"A", "text", 1}, {"B", "text", 2}, {"C", "text", 3}},
         pairs({{"B", "A"}, {"C", "B"}, {"A", "C"}})},
        {"a single text has none; links on both sides get it",
         {{"linkBefore", "link", 0}, {"T", "text", 5}, {"linkAfter", "link", 10}},
         pairs({{"linkBefore", "T"}, {"linkAfter", "T"}})},
        {"a deleted text is never the previous one",
         {{"A", "text", 1}, {"B", "text", 2}, {"D", "text", 3, true, true}},
         pairs({{"A", "B"}, {"B", "A"}})},
        {"equal times are not older; the fallback decides",
         {{"X", "text", 5}, {"Y", "text", 5}},
         pairs({{"X", "Y"}, {"Y", "X"}})},
        {"equal times with an older text",
         {{"X", "text", 5}, {"Y", "text", 5}, {"O", "text", 1}},
         pairs({{"X", "O"}, {"Y", "O"}, {"O", "Y"}})},
        {"types: only text is a candidate, only textual items with text get one",
         {{"K", "code", 0},
          {"T1", "text", 1},
          {"U", "Text", 2},
          {"I", "image", 3, false},
          {"F", "file", 4},
          {"N", "code", 5, false},
          {"C", "color", 6},
          {"L", "link", 7}},
         pairs({{"K", "U"}, {"T1", "U"}, {"U", "T1"}, {"C", "U"}, {"L", "U"}})},
        {"no text items at all", {{"L", "link", 1}, {"K", "code", 2}}, {}},
    };
    return cases;
}

TEST(DashboardPreviousTextTest, TheMapHoldsForTheRulesAndTheStore) {
    for (const PreviousTextCase &c : previousTextCases()) {
        SCOPED_TRACE(c.name);
        // A new store per case keeps the texts of one case from becoming candidates in the next.
        TestStore store;
        QList<ItemPtr> all;
        QList<ItemPtr> visible;
        QHash<QUuid, QString> labelOf;
        for (const PreviousTextEntry &entry : c.items) {
            const QString type = QString::fromLatin1(entry.type);
            auto item = Item::create(
                {.id = QUuid::createUuid(),
                 .contentType = type,
                 .textContent =
                     entry.hasText ? std::optional<QString>(QString::fromLatin1(entry.label)) : std::nullopt,
                 .imageData =
                     type == QLatin1String("image") ? std::optional<QByteArray>("png") : std::nullopt,
                 .timestamp = testTime(entry.seconds)});
            if (entry.deleted)
                item->setDeletedAt(testTime(100));
            store.context().insert(item);
            // Deleted items stay in this list but not in the visible one, so the rules themselves
            // must refuse them as candidates.
            all.append(item);
            if (!entry.deleted)
                visible.append(item);
            labelOf.insert(item->id(), QString::fromLatin1(entry.label));
        }
        ASSERT_FALSE(store.context().save());
        // Turns ids and items into labels on both sides of the map, so that one expected map
        // serves the rules and the store alike.
        auto labelled = [&](const QHash<QUuid, ItemPtr> &map) {
            QMap<QString, QString> out;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                out.insert(labelOf.value(it.key()), labelOf.value(it.value()->id()));
            return out;
        };
        EXPECT_EQ(labelled(DashboardListRules::previousTextItems(visible, all)), c.expected);
        FileSizeCache sizes;
        ItemSearchIndex queryIndex(store.context());
        DashboardItemQuery query(store.context(), sizes, queryIndex);
        // The query gets only the visible items and must find the candidate texts in the store,
        // whereas the rules were handed the full list.
        const auto fromStore = query.previousTextItems(visible);
        ASSERT_TRUE(fromStore.ok());
        EXPECT_EQ(labelled(*fromStore), c.expected);
    }
}

} // namespace
