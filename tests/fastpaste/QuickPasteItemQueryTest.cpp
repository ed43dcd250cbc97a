/*
 * Runs the item queries of the quick paste panel against a TestStore: the filtered list of recent
 * items and the lookup of the previous text item. Items are inserted into the store's context,
 * usually saved, and then queried, with results compared as lists of texts because the ids are
 * random. Some tests leave changes unsaved on purpose, since the queries have to see the context's
 * current state and not just the saved rows. Two tests look beneath the results, one at the SQL
 * that is run and one at what is logged when a fetch fails.
 */
#include "fastpaste/QuickPasteItemQuery.h"

#include "platform/sqlite/SqliteDatabase.h"

#include "support/PersistenceFailures.h"
#include "support/TestStore.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// The seconds go through testTime and decide the order in the results, so each test places its
// items in time with this argument. Passing std::nullopt as sourceApp makes an item without an
// app, which the search has to cope with.
ItemPtr makeItem(const QString &text, qint64 seconds, const QString &contentType = QStringLiteral("text"),
                 const std::optional<QString> &sourceApp = QStringLiteral("Tests")) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = contentType,
                         .textContent = text,
                         .sourceApp = sourceApp,
                         .timestamp = testTime(seconds)});
}

QStringList textsOf(const QList<ItemPtr> &items) {
    QStringList texts;
    for (const ItemPtr &item : items)
        texts << item->textContent().value_or(QStringLiteral("<none>"));
    return texts;
}

// Keeps the order of the numbers given: numbered({9, 8}) is "item 9", "item 8". The tests rely on
// this to check that newer items come first.
QStringList numbered(std::initializer_list<int> numbers) {
    QStringList texts;
    for (int n : numbers)
        texts << QStringLiteral("item %1").arg(n);
    return texts;
}

// Twelve items, "item 0" the oldest; the newest two are deleted.
class QuickPasteFilterTest : public ::testing::Test {
protected:
    // The times run from 0 to 110 in steps of ten, which lets a test put a new item before,
    // between or after these by its seconds alone. Items 10 and 11 would be the newest, so a query
    // that forgot about deletion would show them first.
    void SetUp() override {
        for (int i = 0; i < 12; ++i) {
            ItemPtr item = makeItem(QStringLiteral("item %1").arg(i), i * 10);
            if (i >= 10)
                item->setDeletedAt(testTime(500));
            context().insert(item);
        }
        // Saving yields an error when it fails and nothing when it succeeds, hence the
        // ASSERT_FALSE.
        ASSERT_FALSE(context().save());
    }
    ModelContext &context() { return store.context(); }
    QStringList filter(const QString &search, int limit) {
        return textsOf(QuickPasteItemQuery::filterItems(context(), search, limit));
    }
    TestStore store;
};

// A limit of zero or less gives an empty list instead of an unlimited one. The limit counts live
// items: 3 gives items 9, 8 and 7, although items 11 and 10 are newer. A limit of 12 exceeds the
// ten live items and returns all ten.
TEST_F(QuickPasteFilterTest, LimitsAndDeletedItems) {
    const std::pair<int, QStringList> cases[] = {
        {-1, {}},
        {0, {}},
        {1, numbered({9})},
        {3, numbered({9, 8, 7})},
        {9, numbered({9, 8, 7, 6, 5, 4, 3, 2, 1})},
        {12, numbered({9, 8, 7, 6, 5, 4, 3, 2, 1, 0})},
    };
    for (const auto &[limit, expected] : cases)
        EXPECT_EQ(filter(QString(), limit), expected) << limit;
}

// The items added here have times from 200 to 230, after all of the fixture's, apart from the
// pinned one. Each is made to match by one property, so a wrong result shows which property was
// searched or skipped.
TEST_F(QuickPasteFilterTest, SearchTextAgainstTextAndSourceApp) {
    context().insert(makeItem(QStringLiteral("Safe and sound"), 200));
    context().insert(
        makeItem(QStringLiteral("from the browser"), 210, QStringLiteral("link"), QStringLiteral("Safari")));
    // This item has no source app, so a search that its text does not match meets a missing value
    // in the app comparison.
    context().insert(makeItem(QStringLiteral("nospace"), 220, QStringLiteral("text"), std::nullopt));
    // Neither the text "plain" nor the app "Tests" contains "saf", while the note and the
    // extracted text both do. The item appears in a "SAF" result only if one of those two is
    // searched.
    ItemPtr noted = makeItem(QStringLiteral("plain"), 230);
    noted->setNote(QStringLiteral("saf in the note"));
    noted->setExtractedText(QStringLiteral("safari in the picture"));
    context().insert(noted);
    // Second 1 puts this item between "item 0" at 0 and "item 1" at 10. If pinning moved it up, it
    // would lead the results for "SAF" instead of ending them.
    ItemPtr pinnedOld = makeItem(QStringLiteral("SAFE pinned"), 1);
    pinnedOld->setPinned(true);
    context().insert(pinnedOld);
    ASSERT_FALSE(context().save());

    // The single space shows that the limit of 9 applies after matching and sorting: two of the
    // new texts contain a space, then items 9 down to 3 fill the other seven places, and the older
    // matches drop out. "item 1" finds one item, since "item 10" and "item 11" also contain it but
    // are deleted.
    const struct {
        const char *search;
        QStringList expected;
    } cases[] = {
        // Text in any case, or else the app; the note and recognised text are not searched; a
        // pinned item keeps its place by time.
        {"SAF", {"from the browser", "Safe and sound", "SAFE pinned"}},
        {"safari", {"from the browser"}},
        {"sa", {"from the browser", "Safe and sound", "SAFE pinned"}},
        {" ",
         {"from the browser", "Safe and sound", "item 9", "item 8", "item 7", "item 6", "item 5", "item 4",
          "item 3"}},
        {"item 1", {"item 1"}},
        {"item 10", {}}, // deleted
        {"9", {"item 9"}},
        {"nothing like it", {}},
        {"x", {}},
        {"nospace ", {}}, // used as typed, not trimmed
    };
    for (const auto &c : cases)
        EXPECT_EQ(filter(QString::fromUtf8(c.search), 9), c.expected) << c.search;
}

// One item is inserted, one renamed and one deleted without another save. The stored rows still
// say "item 9" and a live "item 8", so a query that trusted them alone would return both and miss
// the new item.
TEST_F(QuickPasteFilterTest, UnsavedChangesTakePart) {
    context().insert(makeItem(QStringLiteral("fresh match"), 300));
    // The new item does not contain "item", so the result starts with item 9, and the two indexes
    // used below are certain to hit items 9 and 8.
    const auto saved = QuickPasteItemQuery::filterItems(context(), QStringLiteral("item"), 9);
    ASSERT_EQ(saved.size(), 9);
    saved[0]->setTextContent(QStringLiteral("renamed match")); // item 9
    saved[1]->setDeletedAt(testTime(400));                     // item 8
    // A search of two characters is checked beside the longer ones. The limit of 3 must still be
    // filled after the renamed and the deleted item have dropped out, which gives 7, 6 and 5
    // rather than item 7 alone.
    const auto twoCharacters = QuickPasteItemQuery::filterItems(context(), QStringLiteral("it"), 3);
    EXPECT_EQ(textsOf(twoCharacters), numbered({7, 6, 5}));
    EXPECT_EQ(filter(QStringLiteral("MATCH"), 9), (QStringList{"fresh match", "renamed match"}));
    EXPECT_EQ(filter(QStringLiteral("item"), 2), numbered({7, 6}));
    // The renamed item keeps its time of 90 seconds, so it stays behind the new one at 300 and
    // ahead of item 7 at 70.
    EXPECT_EQ(filter(QString(), 3), (QStringList{"fresh match", "renamed match", "item 7"}));
}

// Listing rows and reading what a row shows must not load image data. The proof is in the SQL: no
// statement run meanwhile may mention the column ZBYTES.
TEST(QuickPasteItemQueryTest, RowsNeverReadImageBytes) {
    TestStore store;
    ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                  .contentType = QStringLiteral("image"),
                                  .imageData = QByteArray(50'000, 'i'),
                                  .sourceApp = QStringLiteral("Photos"),
                                  .timestamp = testTime(1)});
    store.context().insert(image);
    store.context().insert(makeItem(QStringLiteral("a photo caption"), 2));
    ASSERT_FALSE(store.context().save());
    // Gives up the test's own reference, so that it does not itself keep alive the object that was
    // created with the bytes in memory.
    image.reset();

    QStringList statements;
    // SQLite calls back as each statement starts to run. The lambda captures nothing, as it must
    // convert to a plain C function pointer, so the list travels through the context argument and
    // has to live until tracing is switched off.
    sqlite3_trace_v2(
        store.container().database().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *collected, void *statement, void *) {
            char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
            static_cast<QStringList *>(collected)->append(QString::fromUtf8(sql));
            // The expanded SQL is allocated by SQLite for the caller and has to be released with
            // its own function.
            sqlite3_free(sql);
            return 0;
        },
        &statements);
    // No search, three characters and one character are each tried. Both items match every time,
    // the image by its app "Photos" and the other by its text, so the image row is part of each
    // result.
    for (const QString &search : {QString(), QStringLiteral("pho"), QStringLiteral("p")}) {
        const auto items = QuickPasteItemQuery::filterItems(store.context(), search, 9);
        ASSERT_EQ(items.size(), 2) << search.toStdString();
        for (const ItemPtr &item : items) {
            // The values are read for their side effect alone: if a getter has to fetch something,
            // its statement lands in the list as well. The byte count is included because it has
            // to come from somewhere other than the bytes.
            item->textContent();
            item->sourceApp();
            item->storedDataByteCount();
        }
    }
    // An empty mask and a null callback end the tracing, so nothing is appended to the local list
    // after this point.
    sqlite3_trace_v2(store.container().database().handle(), 0, nullptr, nullptr);
    // Without this check the loop below would pass on an empty list, for example if the trace had
    // never been attached.
    ASSERT_FALSE(statements.isEmpty());
    for (const QString &sql : std::as_const(statements))
        EXPECT_FALSE(sql.contains(QStringLiteral("ZBYTES"))) << sql.toStdString();
}

// The injector is set after the save and fails fetches alone; for other operations it returns
// nothing and lets them go on. Both queries must then answer as if there were no items, an empty
// list and a null pointer, and leave one log entry each with the operation, the source file and
// the function.
TEST(QuickPasteItemQueryTest, FailedFetchIsLoggedAndShowsNothing) {
    TestStore store;
    store.context().insert(makeItem(QStringLiteral("one"), 1));
    ItemPtr other = makeItem(QStringLiteral("two"), 2);
    store.context().insert(other);
    ASSERT_FALSE(store.context().save());
    store.context().setFailureInjector([](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Fetch)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("disk gone"));
        return std::nullopt;
    });
    LogCapture capture;
    EXPECT_TRUE(QuickPasteItemQuery::filterItems(store.context(), QStringLiteral("one"), 9).isEmpty());
    EXPECT_EQ(QuickPasteItemQuery::previousTextItem(store.context(), *other), nullptr);
    EXPECT_EQ(persistenceFailures(capture), (QStringList{"fetch QuickPasteItemQuery.cpp filterItems",
                                                         "fetch QuickPasteItemQuery.cpp previousTextItem"}));
}

// The target of "Append to Previous Text Item".
TEST(QuickPasteItemQueryTest, PreviousTextItem) {
    // One row of a history. The text doubles as the name by which a case refers to the row, so
    // texts must be unique within a history.
    struct Entry {
        const char *text;
        qint64 seconds;
        const char *type;
        bool deleted;
    };
    // An older text item wins, and among older ones the newest: with "me" at 20, "old" at 10 beats
    // "older" at 5. With none older, the newest of the others is taken, so "me" at 5 gets "latest"
    // at 20 and not "later" at 10. The item asked about need not be text itself, as the case with
    // a link shows.
    const struct {
        const char *name;
        QVector<Entry> history;
        const char *item;     // the entry asked about
        const char *expected; // nullptr: none
    } cases[] = {
        {"the newest older text item wins over newer ones",
         {{"old", 10, "text", false},
          {"older", 5, "text", false},
          {"me", 20, "text", false},
          {"newer", 30, "text", false}},
         "me",
         "old"},
        {"none older: the newest other text item",
         {{"me", 5, "text", false}, {"later", 10, "text", false}, {"latest", 20, "text", false}},
         "me",
         "latest"},
        {"equal times are not older",
         {{"me", 10, "text", false}, {"same time", 10, "text", false}, {"oldest", 1, "TEXT", false}},
         "me",
         "oldest"},
        {"links, code and colours are never targets",
         {{"link", 5, "link", false},
          {"code", 6, "code", false},
          {"#fff", 7, "color", false},
          {"me", 10, "text", false}},
         "me",
         nullptr},
        {"any case of text is a text",
         {{"shouted", 5, "Text", false}, {"me", 10, "link", false}},
         "me",
         "shouted"},
        {"deleted items are never targets",
         {{"gone", 5, "text", true}, {"newer gone", 20, "text", true}, {"me", 10, "text", false}},
         "me",
         nullptr},
        {"deleted skipped, newer live one used",
         {{"gone", 5, "text", true}, {"newer", 20, "text", false}, {"me", 10, "text", false}},
         "me",
         "newer"},
        {"alone: none", {{"me", 10, "text", false}}, "me", nullptr},
        {"texts like \"text\" are not text",
         {{"a", 5, "texts", false}, {"b", 6, "rich text", false}, {"me", 10, "text", false}},
         "me",
         nullptr},
    };
    for (const auto &c : cases) {
        // Each history is run twice in a fresh store, once saved and once with the items merely
        // inserted, because both ways have to give the same target.
        for (bool saved : {true, false}) {
            TestStore store;
            ItemPtr asked;
            for (const Entry &entry : c.history) {
                ItemPtr item =
                    makeItem(QString::fromUtf8(entry.text), entry.seconds, QString::fromUtf8(entry.type));
                // The time of deletion plays no part in the cases; having one is what marks the
                // item as deleted.
                if (entry.deleted)
                    item->setDeletedAt(testTime(100));
                store.context().insert(item);
                if (QByteArray(entry.text) == c.item)
                    asked = item;
            }
            if (saved) {
                ASSERT_FALSE(store.context().save());
            }
            // Stops a case whose item name matches no row, before the null pointer would be
            // dereferenced in the next line.
            ASSERT_TRUE(asked);
            const ItemPtr target = QuickPasteItemQuery::previousTextItem(store.context(), *asked);
            // An expected nullptr means that no target may be found. Otherwise the target is
            // asserted first, since its text is read right after.
            if (c.expected) {
                ASSERT_TRUE(target) << c.name;
                EXPECT_EQ(target->textContent(), QString::fromUtf8(c.expected))
                    << c.name << " saved=" << saved;
            } else {
                EXPECT_EQ(target, nullptr) << c.name << " saved=" << saved;
            }
        }
    }
}

} // namespace
