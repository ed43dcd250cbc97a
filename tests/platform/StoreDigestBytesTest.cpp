#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "platform/store/HexTextRewrite.h"
#include "platform/system/Sha256.h"

#include "support/TestStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The sample history: texts, and every fifth item an image, each with content of its own.
constexpr int imageEvery = 5;

QString sampleText(int i) {
    return QStringLiteral("  sample text %1\n").arg(i);
}

QByteArray sampleImage(int i) {
    return QByteArray(64, char(i % 251)) + QByteArray::number(i);
}

void insertSamples(ModelContext &context, int count) {
    for (int i = 0; i < count; ++i) {
        const bool image = i % imageEvery == imageEvery - 1;
        context.insert(Item::create({.id = QUuid::createUuid(),
                                     .contentType = image ? QStringLiteral("image") : QStringLiteral("text"),
                                     .textContent = image ? std::nullopt : std::optional(sampleText(i)),
                                     .imageData = image ? std::optional(sampleImage(i)) : std::nullopt,
                                     .timestamp = testTime(i)}));
    }
}

// How each row keeps a digest column: "blob:32", "text:64", "null", in key order.
QStringList digestForms(SqliteDatabase &db, const QString &column) {
    SqliteStatement forms(
        db, QStringLiteral("SELECT typeof(%1) || ':' || length(%1) FROM ZITEM ORDER BY Z_PK").arg(column));
    QStringList found;
    while (forms.step() == SqliteStatement::StepResult::Row)
        found << (forms.isNull(0) ? QStringLiteral("null") : forms.columnText(0));
    return found;
}

int rowsWithTextDigests(SqliteDatabase &db) {
    SqliteStatement count(db, QStringLiteral("SELECT count(*) FROM ZITEM WHERE typeof(ZTEXTDIGEST) = 'text' "
                                             "OR typeof(ZIMAGEDIGEST) = 'text'"));
    return count.step() == SqliteStatement::StepResult::Row ? int(count.columnInt64(0)) : -1;
}

int autocheckpointPages(SqliteDatabase &db) {
    SqliteStatement pages(db, QStringLiteral("PRAGMA wal_autocheckpoint"));
    return pages.step() == SqliteStatement::StepResult::Row ? int(pages.columnInt64(0)) : -1;
}

QString schemaVersion(SqliteDatabase &db) {
    SqliteStatement version(
        db, QStringLiteral("SELECT Z_SCHEMA FROM Z_METADATA ORDER BY Z_VERSION DESC LIMIT 1"));
    return version.step() == SqliteStatement::StepResult::Row ? version.columnText(0) : QString();
}

// Every sample is found by its own digest, alone, and reads it back as the digits the model
// computes, whichever form its row keeps.
void expectEverySampleFoundByItsDigest(ModelContext &context, int count) {
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const bool image = i % imageEvery == imageEvery - 1;
        const QString digest = image ? Item::imageDigest(sampleImage(i)) : Item::textDigest(sampleText(i));
        FetchDescriptor<Item> byDigest(
            Predicate::equal(image ? Item::ImageDigest : Item::TextDigest, digest));
        byDigest.includePendingChanges = false;
        const auto found = context.fetch(byDigest);
        ASSERT_TRUE(found.ok());
        ASSERT_EQ(found->size(), 1);
        const ItemPtr &item = found->first();
        if (image) {
            EXPECT_EQ(item->imageData(), sampleImage(i));
        } else {
            EXPECT_EQ(item->textContent(), sampleText(i));
        }
        EXPECT_EQ(image ? item->imageDigest() : item->textDigest(), digest);
    }
    // A list of digests finds rows of either form.
    const auto listed = context.fetchCount(FetchDescriptor<Item>(Predicate::inList(
        Item::TextDigest, {Item::textDigest(sampleText(0)), Item::textDigest(sampleText(1))})));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, 2);
}

} // namespace

TEST(StoreDigestBytesTest, DigestsAreStoredAsTheirBytesAndReadBackAsTheirDigits) {
    TestStore store(TestStore::Kind::File);
    insertSamples(store.context(), imageEvery);
    ASSERT_FALSE(store.context().save());
    SqliteDatabase &db = store.container().database();
    EXPECT_EQ(digestForms(db, QStringLiteral("ZTEXTDIGEST")),
              (QStringList{"blob:32", "blob:32", "blob:32", "blob:32", "null"}));
    EXPECT_EQ(digestForms(db, QStringLiteral("ZIMAGEDIGEST")),
              (QStringList{"null", "null", "null", "null", "blob:32"}));
    // The bytes are the SHA-256 of the trimmed text's UTF-8.
    SqliteStatement first(db, QStringLiteral("SELECT ZTEXTDIGEST FROM ZITEM ORDER BY Z_PK LIMIT 1"));
    ASSERT_EQ(first.step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(first.columnBlob(0), Sha256::hash(sampleText(0).trimmed().toUtf8()));
    first.reset();

    store.reopen();
    EXPECT_EQ(store.container().hexTextRewrite(), nullptr);
    expectEverySampleFoundByItsDigest(store.context(), imageEvery);
}

// A store made now keeps in each digest's index only the rows that have that digest; a store of
// 1.3.0 opens as the current version at once and keeps its indexes whole. Every item is found by
// its digest in both.
TEST(StoreDigestBytesTest, StoresMadeNowIndexOnlyTheRowsWithADigest) {
    const MigrationPlan &current = KestrovaMigrationPlan::plan();
    const auto last = std::find(current.schemas.begin(), current.schemas.end(), KestrovaSchemaV4::schema());
    ASSERT_NE(last, current.schemas.end());
    const MigrationPlan upTo130{{current.schemas.begin(), last + 1}, {}};
    const struct {
        const char *name;
        const MigrationPlan &madeBy;
        QStringList partial; // of the image's and the text's digest index
    } cases[] = {
        {"a store made now", current, {"1", "1"}},
        {"a store of 1.3.0", upTo130, {"0", "0"}},
    };
    constexpr int samples = 3 * imageEvery;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        {
            ModelContainer::Configuration configuration;
            configuration.path = path;
            StoreError error;
            auto made = ModelContainer::open(c.madeBy, configuration, &error);
            ASSERT_TRUE(made) << error.description().toStdString();
            made->mainContext().setAutosaveEnabled(false);
            insertSamples(made->mainContext(), samples);
            ASSERT_FALSE(made->mainContext().save());
        }
        auto container = TestStore::openAt(path);
        ASSERT_TRUE(container);
        SqliteDatabase &db = container->database();
        EXPECT_EQ(schemaVersion(db), KestrovaSchema::current()->versionIdentifier);
        SqliteStatement partial(db,
                                QStringLiteral("SELECT partial FROM pragma_index_list('ZITEM') WHERE name "
                                               "LIKE 'ZITEM_%DIGEST_INDEX' ORDER BY name"));
        QStringList found;
        while (partial.step() == SqliteStatement::StepResult::Row)
            found << partial.columnText(0);
        EXPECT_EQ(found, c.partial);
        expectEverySampleFoundByItsDigest(container->mainContext(), samples);
        SqliteStatement check(db, QStringLiteral("PRAGMA integrity_check"));
        ASSERT_EQ(check.step(), SqliteStatement::StepResult::Row);
        EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
    }
}

// A store of 1.2.0 opens as the current version at once, its digests still text; they become
// bytes in the background. A store whose rewrite was killed half-way holds both forms, and the
// next opening goes on. Look-ups find every item whatever the form, before, during and after.
TEST(StoreDigestBytesTest, DigestsKeptAsTextAreRewrittenInTheBackgroundAndFoundMeanwhile) {
    constexpr int samples = 450; // more rows than one batch rewrites
    const struct {
        const char *name;
        TextDigestRows rows;
        bool readOnly;
    } cases[] = {
        {"a store of 1.2.0", TextDigestRows::all, false},
        {"a rewrite killed half-way", TextDigestRows::everyOther, false},
        {"the same read only, which rewrites nothing", TextDigestRows::everyOther, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("default.store"));
        writeStoreWithTextDigests(path, c.rows,
                                  [](ModelContext &context) { insertSamples(context, samples); });
        const int textRows = c.rows == TextDigestRows::all ? samples : samples / 2;
        {
            auto container = TestStore::openAt(path, c.readOnly);
            ASSERT_TRUE(container);
            SqliteDatabase &db = container->database();
            EXPECT_EQ(schemaVersion(db), KestrovaSchema::current()->versionIdentifier);
            // While the rewrite may be going on.
            expectEverySampleFoundByItsDigest(container->mainContext(), samples);
            HexTextRewrite *rewrite = container->hexTextRewrite();
            if (c.readOnly) {
                EXPECT_EQ(rewrite, nullptr);
                EXPECT_EQ(rowsWithTextDigests(db), textRows);
                continue;
            }
            ASSERT_NE(rewrite, nullptr);
            // The main connection leaves the log to the rewrite meanwhile, and takes it up again after.
            EXPECT_EQ(autocheckpointPages(db), 0);
            rewrite->wait();
            EXPECT_TRUE(rewrite->isFinished());
            EXPECT_TRUE(QTest::qWaitFor([&db] { return autocheckpointPages(db) == 1000; }, 30000));
            EXPECT_EQ(rowsWithTextDigests(db), 0);
            expectEverySampleFoundByItsDigest(container->mainContext(), samples);
            // A save meanwhile keeps bytes.
            container->mainContext().insert(makeTextItem(QStringLiteral("after")));
            ASSERT_FALSE(container->mainContext().save());
            EXPECT_EQ(digestForms(db, QStringLiteral("ZTEXTDIGEST")).constLast(), QStringLiteral("blob:32"));
        }
        auto reopened = TestStore::openAt(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->hexTextRewrite(), nullptr);
        EXPECT_EQ(*reopened->mainContext().fetchCount(FetchDescriptor<Item>()), samples + 1);
        SqliteStatement check(reopened->database(), QStringLiteral("PRAGMA integrity_check"));
        ASSERT_EQ(check.step(), SqliteStatement::StepResult::Row);
        EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
    }
}

// Text that spells no bytes (never written by Kestrova) stays as it is, wherever it sorts, and so
// do the digits of a row too long to write again at once; the rewrite still reaches every row
// after them, and each is still found.
TEST(StoreDigestBytesTest, TextThatSpellsNoBytesAndRowsOfLongTextsKeepTheirDigits) {
    constexpr int samples = 450;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("default.store"));
    const QString longText(HexTextRewrite::largeRowBytes + 1, QLatin1Char('x'));
    writeStoreWithTextDigests(path, TextDigestRows::all, [&](ModelContext &context) {
        insertSamples(context, samples);
        context.insert(makeTextItem(longText, testTime(samples)));
    });
    {
        SqliteDatabase db;
        ASSERT_FALSE(db.open(path, SqliteDatabase::OpenMode::ReadWrite));
        // "abc" sorts among the digits, "not digits" after every one of them.
        ASSERT_FALSE(
            db.executeScript(QStringLiteral("UPDATE ZITEM SET ZTEXTDIGEST = 'abc' WHERE Z_PK = 2; "
                                            "UPDATE ZITEM SET ZTEXTDIGEST = 'not digits' WHERE Z_PK = 3")));
    }
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        auto container = TestStore::openAt(path);
        ASSERT_TRUE(container);
        // What is left is looked at again by every opening, and left again.
        ASSERT_NE(container->hexTextRewrite(), nullptr);
        container->hexTextRewrite()->wait();
        const QStringList forms = digestForms(container->database(), QStringLiteral("ZTEXTDIGEST"));
        EXPECT_EQ(forms.count(QStringLiteral("text:3")), 1);
        EXPECT_EQ(forms.count(QStringLiteral("text:10")), 1);
        EXPECT_EQ(forms.constLast(), QStringLiteral("text:64"));
        EXPECT_EQ(forms.count(QStringLiteral("blob:32")), samples - samples / imageEvery - 2);
        ModelContext &context = container->mainContext();
        const auto odd = context.fetch(
            FetchDescriptor<Item>(Predicate::equal(Item::TextDigest, QStringLiteral("not digits"))));
        ASSERT_TRUE(odd.ok());
        ASSERT_EQ(odd->size(), 1);
        EXPECT_EQ(odd->first()->textDigest(), QStringLiteral("not digits"));
        EXPECT_EQ(odd->first()->textContent(), sampleText(2));
        const auto longOne = context.fetchCount(
            FetchDescriptor<Item>(Predicate::equal(Item::TextDigest, Item::textDigest(longText))));
        ASSERT_TRUE(longOne.ok());
        EXPECT_EQ(*longOne, 1);
    }
}

// A process killed while it rewrites leaves a sound store in which every committed batch is bytes
// and the rest still text; the next opening finishes the rewrite.
TEST(StoreDigestBytesTest, ARewriteKilledHalfWayGoesOnAtTheNextOpening) {
    constexpr int samples = 3000;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("default.store"));
    writeStoreWithTextDigests(path, TextDigestRows::all,
                              [](ModelContext &context) { insertSamples(context, samples); });
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(started[0]);
        ModelContainer::Configuration configuration;
        configuration.path = path;
        auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
        if (!container || !container->hexTextRewrite())
            ::_exit(3);
        const char opened = 1;
        if (::write(started[1], &opened, 1) != 1)
            ::_exit(4);
        container->hexTextRewrite()->wait();
        ::_exit(0);
    }
    ::close(started[1]);
    char opened = 0;
    ASSERT_EQ(::read(started[0], &opened, 1), 1);
    ::close(started[0]);
    {
        // Killed once the first batch is in.
        SqliteDatabase watcher;
        ASSERT_FALSE(watcher.open(path, SqliteDatabase::OpenMode::ReadOnly));
        SqliteStatement rewritten(watcher, QStringLiteral("SELECT EXISTS (SELECT 1 FROM ZITEM WHERE "
                                                          "typeof(ZTEXTDIGEST) = 'blob')"));
        for (;;) {
            ASSERT_EQ(rewritten.step(), SqliteStatement::StepResult::Row);
            const bool some = rewritten.columnInt64(0) != 0;
            rewritten.reset();
            if (some)
                break;
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child ended before rewriting";
            ::usleep(1000);
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    auto container = TestStore::openAt(path);
    ASSERT_TRUE(container);
    SqliteDatabase &db = container->database();
    ::testing::Test::RecordProperty("rows_left_as_text", rowsWithTextDigests(db));
    if (HexTextRewrite *rewrite = container->hexTextRewrite())
        rewrite->wait();
    EXPECT_EQ(rowsWithTextDigests(db), 0);
    SqliteStatement check(db, QStringLiteral("PRAGMA integrity_check"));
    ASSERT_EQ(check.step(), SqliteStatement::StepResult::Row);
    EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
    check.reset();
    EXPECT_EQ(*container->mainContext().fetchCount(FetchDescriptor<Item>()), samples);
    expectEverySampleFoundByItsDigest(container->mainContext(), samples);
}
