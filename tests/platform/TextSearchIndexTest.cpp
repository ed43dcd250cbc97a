#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/sqlite/SqliteTextContains.h"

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

// The index's own check, which for an index over the table's columns also compares it with the rows.
bool indexIsConsistent(SqliteDatabase &db) {
    return !db.executeScript(
        QStringLiteral("INSERT INTO ZITEM_SEARCH (ZITEM_SEARCH, rank) VALUES ('integrity-check', 1)"));
}

QString queryPlan(SqliteDatabase &db, const QString &sql) {
    SqliteStatement statement(db, QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QStringList steps;
    while (statement.step() == SqliteStatement::StepResult::Row)
        steps << statement.columnText(3);
    return steps.join(QStringLiteral(" | "));
}

const QStringList corpus{
    QStringLiteral("Straße"),         QStringLiteral("ÉCOLE normale"), QStringLiteral("smile 😀 here"),
    QStringLiteral("say \"hi\" now"), QStringLiteral("a*b"),           QStringLiteral("this AND that"),
    QStringLiteral("x-ray -x"),       QStringLiteral("col:umn"),       QStringLiteral("plain words"),
};

struct ContainsCase {
    const char *needle;
    QStringList expected;
};

// Each needle against the corpus, through the index (three characters or more), the row-by-row
// function (fewer) and the in-memory test, which must all agree.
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
        saved.context().insert(makeItem(corpus[i], i, QStringLiteral("Editor")));
        unsaved.context().insert(makeItem(corpus[i], i, QStringLiteral("Editor")));
    }
    ASSERT_FALSE(saved.context().save());
    for (const ContainsCase &c : containsCases) {
        const QString needle = QString::fromUtf8(c.needle);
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

TEST(TextSearchIndexTest, LongNeedlesUseTheIndexAndShortOnesTheFunction) {
    TestStore store;
    SqliteDatabase &db = store.container().database();
    const EntityDescription &entity = store.context().schema().entities[Item::entityIndex()];
    auto sqlOf = [&](const QString &needle, QVector<QPair<AttributeType, QVariant>> &binds) {
        return textOrApp(needle).toSql(entity, binds);
    };
    QVector<QPair<AttributeType, QVariant>> binds;
    const QString indexed = sqlOf(QStringLiteral("a\"b"), binds);
    EXPECT_TRUE(indexed.contains(QStringLiteral("ZITEM_SEARCH MATCH ?"))) << indexed.toStdString();
    ASSERT_EQ(binds.size(), 1);
    // One quoted phrase limited to the two columns; the user's quote is doubled, nothing is spliced.
    EXPECT_EQ(binds[0].second.toString(), QStringLiteral("{ZTEXTCONTENT ZSOURCEAPP} : \"a\"\"b\""));
    EXPECT_FALSE(indexed.contains(QStringLiteral("a\"")));
    binds.clear();
    const QString scanned = sqlOf(QStringLiteral("ab"), binds);
    EXPECT_TRUE(scanned.startsWith(QLatin1String(SqliteTextContains::functionName))) << scanned.toStdString();
    EXPECT_EQ(binds.size(), 1);
    // An emoji is two UTF-16 units but one character: too short for trigrams.
    binds.clear();
    EXPECT_FALSE(sqlOf(QStringLiteral("😀😀"), binds).contains(QStringLiteral("MATCH")));

    const QString plan =
        queryPlan(db, QStringLiteral("SELECT Z_PK FROM ZITEM AS t WHERE t.ZDELETEDAT IS NULL "
                                     "AND Z_PK IN (SELECT rowid FROM ZITEM_SEARCH WHERE "
                                     "ZITEM_SEARCH MATCH 'abc') ORDER BY t.ZTIMESTAMP DESC "
                                     "LIMIT 9"));
    EXPECT_TRUE(plan.contains(QStringLiteral("VIRTUAL TABLE INDEX"))) << plan.toStdString();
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
    for (const Case &c : cases) {
        const QByteArray text = QByteArray(c.text);
        const QString needle = QString::fromUtf8(c.needle);
        EXPECT_EQ(SqliteTextContains::contains(text.constData(), int(text.size()), needle),
                  QString::fromUtf8(text).contains(needle, Qt::CaseInsensitive))
            << c.text << " / " << c.needle;
    }
}

TEST(TextSearchIndexTest, IndexFollowsInsertsChangesAndDeletions) {
    TestStore store(TestStore::Kind::File);
    ModelContext &context = store.context();
    SqliteDatabase &db = store.container().database();
    ItemPtr item = makeItem(QStringLiteral("alpha beta"), 1);
    context.insert(item);
    context.insert(makeItem(QStringLiteral("other"), 2));
    ASSERT_FALSE(context.save());
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("beta"))), QStringList{"alpha beta"});
    EXPECT_TRUE(indexIsConsistent(db));

    item->setTextContent(QStringLiteral("gamma"));
    ASSERT_FALSE(context.save());
    EXPECT_TRUE(matchingTexts(context, textOrApp(QStringLiteral("beta"))).isEmpty());
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("gamma"))), QStringList{"gamma"});
    EXPECT_TRUE(indexIsConsistent(db));

    item->setNote(QStringLiteral("remember this"));
    item->setPinned(true);
    ASSERT_FALSE(context.save());
    EXPECT_EQ(matchingTexts(context, Predicate::containsText({Item::Note}, QStringLiteral("REMEMBER"))),
              QStringList{"gamma"});
    EXPECT_TRUE(indexIsConsistent(db));

    // A soft delete leaves the entry: whether deleted items show is the query's business.
    item->setDeletedAt(testTime(10));
    ASSERT_FALSE(context.save());
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("gamma"))), QStringList{"gamma"});
    EXPECT_TRUE(
        matchingTexts(context, textOrApp(QStringLiteral("gamma")) && Predicate::isNull(Item::DeletedAt))
            .isEmpty());
    EXPECT_TRUE(indexIsConsistent(db));

    // An insert with a stored id replaces that row's values: the entry follows.
    ItemPtr replacement = makeItem(QStringLiteral("delta"), 3);
    replacement->setId(item->id());
    item.reset();
    context.insert(replacement);
    ASSERT_FALSE(context.save());
    EXPECT_TRUE(matchingTexts(context, textOrApp(QStringLiteral("gamma"))).isEmpty());
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("delta"))), QStringList{"delta"});
    EXPECT_TRUE(indexIsConsistent(db));

    context.remove(replacement);
    ASSERT_FALSE(context.save());
    EXPECT_TRUE(matchingTexts(context, textOrApp(QStringLiteral("delta"))).isEmpty());
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("other"))), QStringList{"other"});
    EXPECT_TRUE(indexIsConsistent(db));

    store.reopen();
    EXPECT_EQ(matchingTexts(store.context(), textOrApp(QStringLiteral("othe"))), QStringList{"other"});
}

TEST(TextSearchIndexTest, OpeningAStoreOfTheFirstSchemaBuildsTheIndex) {
    QTemporaryDir folder;
    ModelContainer::Configuration configuration;
    configuration.path = folder.filePath(QStringLiteral("old.store"));
    {
        const MigrationPlan firstSchemaOnly{{KestrovaSchemaV1::schema()}, {}};
        StoreError error;
        auto old = ModelContainer::open(firstSchemaOnly, configuration, &error);
        ASSERT_TRUE(old) << error.description().toStdString();
        old->mainContext().setAutosaveEnabled(false);
        ItemPtr noted = makeItem(QStringLiteral("kept from before"), 1, QStringLiteral("Terminal"));
        noted->setNote(QStringLiteral("old note"));
        old->mainContext().insert(noted);
        old->mainContext().insert(makeItem(QStringLiteral("second"), 2));
        ASSERT_FALSE(old->mainContext().save());
        SqliteStatement tables(
            old->database(),
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'ZITEM_SEARCH'"));
        ASSERT_EQ(tables.step(), SqliteStatement::StepResult::Row);
        ASSERT_EQ(tables.columnInt64(0), 0);
    }
    StoreError error;
    auto migrated = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    ASSERT_TRUE(migrated) << error.description().toStdString();
    migrated->mainContext().setAutosaveEnabled(false);
    SqliteStatement version(
        migrated->database(),
        QStringLiteral("SELECT Z_SCHEMA FROM Z_METADATA ORDER BY Z_VERSION DESC LIMIT 1"));
    ASSERT_EQ(version.step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(version.columnText(0), KestrovaSchemaV2::versionIdentifier);
    ModelContext &context = migrated->mainContext();
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("FROM BEFORE"))),
              QStringList{"kept from before"});
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("termin"))), QStringList{"kept from before"});
    EXPECT_EQ(matchingTexts(context, Predicate::containsText({Item::Note}, QStringLiteral("old"))),
              QStringList{"kept from before"});
    EXPECT_TRUE(indexIsConsistent(migrated->database()));

    context.insert(makeItem(QStringLiteral("after the move"), 3));
    ASSERT_FALSE(context.save());
    EXPECT_EQ(matchingTexts(context, textOrApp(QStringLiteral("the move"))), QStringList{"after the move"});
    EXPECT_TRUE(indexIsConsistent(migrated->database()));
}

} // namespace
