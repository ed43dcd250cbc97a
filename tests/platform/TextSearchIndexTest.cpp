/*
 * Checks case-insensitive substring search over items and the move away from the old search index.
 * The same needles run against saved rows, where SQL does the matching, and against unsaved
 * objects, where the in-memory test does, and both must give the same texts. The bare SQL function
 * is also held against Qt's own comparison. The migration tests first make a store with an earlier
 * schema, close it, open it with the current plan, and wait for the background removal before they
 * expect the index tables to be gone.
 */
#include "SqlTextContains.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ObsoleteTableRemover.h"

#include "support/TestStore.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

ItemPtr makeItem(const QString &text, qint64 seconds, const QString &sourceApp = QStringLiteral("Tests")) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = QStringLiteral("text"),
                         .textContent = text,
                         .sourceApp = sourceApp,
                         .timestamp = testTime(seconds)});
}

// Texts of the items matching the predicate, oldest first; saved rows only (the SQL path) or with
// the unsaved ones (the in-memory path for those).
QStringList matchingTexts(ModelContext &context, const Predicate &predicate, bool includePending = false) {
    // Sorted by time, oldest first. The corpus takes its index as the second, so results come in
    // corpus order and can be compared with the expected lists directly.
    FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, true}});
    descriptor.includePendingChanges = includePending;
    const auto items = context.fetch(descriptor);
    EXPECT_TRUE(items.ok()) << (items ? "" : items.error().description().toStdString());
    QStringList texts;
    if (items) {
        for (const ItemPtr &item : *items)
            texts << item->textContent().value_or(QStringLiteral("<none>"));
    }
    return texts;
}

Predicate textOrApp(const QString &needle) {
    return Predicate::containsText({Item::TextContent, Item::SourceApp}, needle);
}

// Quotes, the star, the minus, the colon and words such as AND have a meaning in full-text query
// languages. Here they must be found as plain characters, so each has a text that contains it.
const QStringList corpus{
    QStringLiteral("Straße"),         QStringLiteral("ÉCOLE normale"), QStringLiteral("smile 😀 here"),
    QStringLiteral("say \"hi\" now"), QStringLiteral("a*b"),           QStringLiteral("this AND that"),
    QStringLiteral("x-ray -x"),       QStringLiteral("col:umn"),       QStringLiteral("plain words"),
};

struct ContainsCase {
    const char *needle;
    QStringList expected;
};

// Each needle against the corpus, through the SQL function and the in-memory test, which must agree.
const ContainsCase containsCases[] = {
    {"straße", {"Straße"}},
    {"STRAẞE", {"Straße"}}, // capital sharp s folds to ß
    {"ß", {"Straße"}},
    {"strasse", {}},
    {"école", {"ÉCOLE normale"}},
    {"É", {"ÉCOLE normale"}},
    {"é", {"ÉCOLE normale"}},
    {"😀", {"smile 😀 here"}},
    {"😀 h", {"smile 😀 here"}},
    {"\"", {"say \"hi\" now"}},
    {"\"hi\"", {"say \"hi\" now"}},
    {"hi\" n", {"say \"hi\" now"}},
    {"*", {"a*b"}},
    {"a*b", {"a*b"}},
    {"b*", {}},
    {"AND", {"this AND that"}},
    {"and", {"this AND that"}},
    {"-x", {"x-ray -x"}},
    {"y -x", {"x-ray -x"}},
    {"col:", {"col:umn"}},
    {"l:u", {"col:umn"}},
    {"NEAR(a b)", {}},
    {"plain OR words", {}},
    {"n w", {"plain words"}},
    {"zzz", {}},
    {"q", {}},
    {"qz", {}},
};

TEST(TextSearchIndexTest, ContainsTextAgreesInSqlAndInMemory) {
    TestStore saved;
    TestStore unsaved;
    for (int i = 0; i < corpus.size(); ++i) {
        // The search also covers the source app, so "Editor" must not contain any needle of the
        // table. A needle such as "ed" would match all rows and needs another app name.
        saved.context().insert(makeItem(corpus[i], i, QStringLiteral("Editor")));
        unsaved.context().insert(makeItem(corpus[i], i, QStringLiteral("Editor")));
    }
    ASSERT_FALSE(saved.context().save());
    for (const ContainsCase &c : containsCases) {
        const QString needle = QString::fromUtf8(c.needle);
        // The first store is saved and queried without pending changes, the second is left unsaved
        // and queried with them, so one table exercises both ways of matching.
        EXPECT_EQ(matchingTexts(saved.context(), textOrApp(needle)), c.expected) << c.needle;
        EXPECT_EQ(matchingTexts(unsaved.context(), textOrApp(needle), true), c.expected) << c.needle;
    }
}

TEST(TextSearchIndexTest, ContainsTextLooksOnlyAtTheNamedAttributes) {
    TestStore store;
    ItemPtr item = makeItem(QStringLiteral("body"), 1, QStringLiteral("Safari"));
    item->setNote(QStringLiteral("a note to self"));
    item->setExtractedText(QStringLiteral("recognised words"));
    store.context().insert(item);
    ASSERT_FALSE(store.context().save());
    // The item has one distinct word per attribute, so a match tells which attribute was read.
    // "saf" occurs in "Safari" alone: it fails on the text and succeeds once the source app is
    // named too. An empty needle matches, while an empty attribute list matches nothing.
    struct Case {
        QVector<int> attributes;
        const char *needle;
        bool matches;
    } cases[] = {
        {{Item::TextContent}, "saf", false},    {{Item::TextContent, Item::SourceApp}, "SAF", true},
        {{Item::SourceApp}, "sa", true},        {{Item::TextContent}, "note", false},
        {{Item::Note}, "NOTE", true},           {{Item::Note}, "n", true},
        {{Item::ExtractedText}, "recog", true}, {{Item::ContentType}, "TEX", true},
        {{Item::ContentType}, "te", true},      {{Item::FileSize}, "any", false}, // not indexed: the function
        {{Item::TextContent}, "", true},        {{}, "body", false},
    };
    for (const Case &c : cases) {
        const Predicate predicate = Predicate::containsText(c.attributes, QString::fromUtf8(c.needle));
        EXPECT_EQ(matchingTexts(store.context(), predicate).size(), c.matches ? 1 : 0) << c.needle;
    }
}

TEST(TextSearchIndexTest, FunctionComparesAsQtDoes) {
    struct Case {
        const char *text;
        const char *needle;
    } cases[] = {
        {"Hello World", "o w"}, {"Hello World", "WORLD"}, {"Hello", "hello!"}, {"x", ""},
        {"Kelvin K", "\u212a"}, // the Kelvin sign folds to k
        {"\u212a", "k"},        {"Straße", "SS"},         {"ÉCOLE", "éc"},     {"abc", "c"},
        {"abc", "abcd"},        {"AbAbAc", "abac"},       {"ﬁle", "FI"},       {"ς", "Σ"},
    };
    // No expected result is listed, as Qt's answer is the measure. "AbAbAc" with "abac" tests a
    // false start: from index 0 the fourth letter is b instead of c, and the match is found from
    // index 2, so the search must step back after a partial match.
    for (const Case &c : cases) {
        const QByteArray text = QByteArray(c.text);
        const QString needle = QString::fromUtf8(c.needle);
        EXPECT_EQ(sqlTextContains(SqliteTextContains::functionName, text, needle),
                  QString::fromUtf8(text).contains(needle, Qt::CaseInsensitive))
            << c.text << " / " << c.needle;
    }
}

// Opens a store made with one of the earlier schemas, holding two items, through the current plan.
std::unique_ptr<ModelContainer> openMigrated(const QString &path,
                                             const std::shared_ptr<const Schema> &earlier) {
    ModelContainer::Configuration configuration;
    configuration.path = path;
    {
        // A plan that knows just the earlier schema makes the new store in that version. The block
        // around it closes this container before the file is opened again with the current plan.
        const MigrationPlan earlierOnly{{earlier}, {}};
        StoreError error;
        auto old = ModelContainer::open(earlierOnly, configuration, &error);
        EXPECT_TRUE(old) << error.description().toStdString();
        // The function returns a value, so a fatal assertion cannot be used; callers have to test
        // the pointer for null.
        if (!old)
            return nullptr;
        // With autosave off, the rows reach the file through the explicit save and at no other
        // moment.
        old->mainContext().setAutosaveEnabled(false);
        ItemPtr noted = makeItem(QStringLiteral("kept from before"), 1, QStringLiteral("Terminal"));
        noted->setNote(QStringLiteral("old note"));
        old->mainContext().insert(noted);
        old->mainContext().insert(makeItem(QStringLiteral("second"), 2));
        EXPECT_FALSE(old->mainContext().save());
    }
    StoreError error;
    auto migrated = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    EXPECT_TRUE(migrated) << error.description().toStdString();
    if (migrated)
        migrated->mainContext().setAutosaveEnabled(false);
    return migrated;
}

// sqlite_master lists tables, indexes and triggers alike, so the name prefix catches the search
// table along with whatever was created under the same beginning. An empty list means that nothing
// of it is left.
QStringList schemaObjects(SqliteDatabase &db) {
    SqliteStatement names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'ZITEM_SEARCH%' "
                                             "ORDER BY name"));
    QStringList found;
    while (names.step() == SqliteStatement::StepResult::Row)
        found << names.columnText(0);
    return found;
}

// Takes the metadata row with the highest version number; without such a row the result is an
// empty string, which then fails the comparison.
QString storedVersion(SqliteDatabase &db) {
    SqliteStatement version(
        db, QStringLiteral("SELECT Z_SCHEMA FROM Z_METADATA ORDER BY Z_VERSION DESC LIMIT 1"));
    return version.step() == SqliteStatement::StepResult::Row ? version.columnText(0) : QString();
}

// A store of 1.1.0 opens with its rows, and its substring index stops being fed at once (no
// trigger left) and is gone once the background removal has run; one of 1.0.0 never gets one.
TEST(TextSearchIndexTest, StoresOfEarlierSchemasMoveToTheCurrentOneWithoutASubstringIndex) {
    for (const auto &earlier : {KestrovaSchemaV2::schema(), KestrovaSchemaV1::schema()}) {
        SCOPED_TRACE(earlier->versionIdentifier.toStdString());
        // A new folder in each round keeps the two stores apart. It is declared before the
        // container, so the store is closed before its folder is deleted.
        QTemporaryDir folder;
        auto migrated = openMigrated(folder.filePath(QStringLiteral("old.store")), earlier);
        ASSERT_TRUE(migrated);
        SqliteDatabase &db = migrated->database();
        EXPECT_EQ(storedVersion(db), KestrovaSchema::current()->versionIdentifier);
        // Checked before waiting for the remover: tables may still be there at this point, but a
        // trigger left behind would go on feeding the index with each save.
        for (const QString &name : schemaObjects(db))
            EXPECT_FALSE(name.endsWith(QLatin1String("D"))) << name.toStdString(); // no trigger
        // The container may have no remover, so the pointer is tested; where there is one, the
        // tables are certain to be gone only after the wait.
        if (ObsoleteTableRemover *remover = migrated->obsoleteTableRemover())
            remover->wait();
        EXPECT_TRUE(schemaObjects(db).isEmpty());

        ModelContext &context = migrated->mainContext();
        EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("FROM BEFORE"))),
                  QStringList{"kept from before"});
        EXPECT_EQ(matchingTexts(context, Predicate::containsText({Item::Note}, QStringLiteral("old"))),
                  QStringList{"kept from before"});
        // A row saved after the move must be found too, which shows that saving and searching do
        // without the old index.
        context.insert(makeItem(QStringLiteral("after the move"), 3));
        ASSERT_FALSE(context.save());
        EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("the move"))),
                  QStringList{"after the move"});
    }
}

// The removal goes a slice of rows at a time and may stop anywhere: whatever it left, the next
// opening takes it on, and saves and deletions work meanwhile.
TEST(TextSearchIndexTest, AnInterruptedRemovalOfTheOldIndexGoesOnAtTheNextOpening) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("old.store"));
    ModelContainer::Configuration configuration;
    configuration.path = path;
    {
        const MigrationPlan secondOnly{{KestrovaSchemaV1::schema(), KestrovaSchemaV2::schema()}, {}};
        StoreError error;
        auto old = ModelContainer::open(secondOnly, configuration, &error);
        ASSERT_TRUE(old) << error.description().toStdString();
        old->mainContext().setAutosaveEnabled(false);
        // Enough text for the index to need many slices.
        for (int i = 0; i < 300; ++i) {
            // Each text has 60 words and no word occurs twice: item 0 starts with "w0x0 w0x919
            // w0x838", as 7919 and 15838 leave 919 and 838 when divided by 1000. Over 300 items
            // that makes 18,000 different words for the index.
            QString text;
            for (int w = 0; w < 60; ++w)
                text += QStringLiteral("w%1x%2 ").arg(i).arg(w * 7919 % 1000);
            old->mainContext().insert(makeItem(text, i));
        }
        ASSERT_FALSE(old->mainContext().save());
    }
    {
        StoreError error;
        auto migrated = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        ASSERT_TRUE(migrated) << error.description().toStdString();
        // Closed at once: the removal stops after the slice under way.
    }
    StoreError error;
    auto reopened = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    ASSERT_TRUE(reopened) << error.description().toStdString();
    reopened->mainContext().setAutosaveEnabled(false);
    ModelContext &context = reopened->mainContext();
    auto all = context.fetch(FetchDescriptor<Item>());
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 300);
    // One row goes and one comes while the removal may still be running, so the count at the end
    // is again 300. Both happen before the wait; after it they would no longer overlap with the
    // removal.
    context.remove(all->first());
    context.insert(makeItem(QStringLiteral("saved during the removal"), 1000));
    ASSERT_FALSE(context.save());
    if (ObsoleteTableRemover *remover = reopened->obsoleteTableRemover())
        remover->wait();
    EXPECT_TRUE(schemaObjects(reopened->database()).isEmpty());
    const auto count = context.fetchCount(FetchDescriptor<Item>());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 300);
    // SQLite answers this check with a single row "ok" when it finds no damage, so the first row
    // is enough to tell.
    SqliteStatement check(reopened->database(), QStringLiteral("PRAGMA integrity_check"));
    ASSERT_EQ(check.step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
}

} // namespace
