/*
 * Opens history stores with the application's migration plan, in memory or in a temporary file,
 * and reads their texts back in a fixed order. Autosave is turned off on each container opened
 * here, so that changes reach the store when a test saves them. Two further functions craft store
 * files: they change the database directly through SQLite, beneath the model, to reach states that
 * the model would not write.
 */
#include "support/TestStore.h"

#include "model/KestrovaSchema.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>

#include <sqlite3.h>

TestStore::TestStore(Kind kind)
    : m_kind(kind) {
    ModelContainer::Configuration configuration;
    if (kind == Kind::File) {
        m_folder = std::make_unique<QTemporaryDir>();
        m_path = m_folder->filePath(QStringLiteral("default.store"));
        configuration.path = m_path;
    } else {
        configuration.location = ModelContainer::Configuration::Location::Memory;
    }
    StoreError error;
    // A failure is recorded without leaving the constructor, since the fatal assertions of
    // GoogleTest cannot be used in one; the container is then null. For a memory store m_path
    // stays empty.
    m_container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    if (!m_container)
        ADD_FAILURE() << "could not open the test store: " << error.description().toStdString();
    else
        m_container->mainContext().setAutosaveEnabled(false);
}

std::unique_ptr<ModelContainer> TestStore::openFile(bool readOnly) const {
    EXPECT_EQ(m_kind, Kind::File);
    return openAt(m_path, readOnly);
}

std::unique_ptr<ModelContainer> TestStore::openAt(const QString &path, bool readOnly) {
    ModelContainer::Configuration configuration;
    configuration.path = path;
    configuration.readOnly = readOnly;
    StoreError error;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    EXPECT_TRUE(container) << error.description().toStdString();
    if (container)
        container->mainContext().setAutosaveEnabled(false);
    return container;
}

void TestStore::reopen() {
    ASSERT_EQ(m_kind, Kind::File);
    // The old container goes first, so that the file is closed before it is opened again and what
    // is read afterwards comes from disk.
    m_container.reset();
    m_container = openFile(false);
    ASSERT_TRUE(m_container);
}

std::unique_ptr<ModelContainer> TestStore::openReadOnly() const {
    return openFile(true);
}

ItemPtr makeTextItem(const QString &text, const QDateTime &timestamp, const QString &contentType) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = contentType,
                         .textContent = text,
                         .sourceApp = QStringLiteral("Tests"),
                         .timestamp = timestamp});
}

namespace {

QStringList textsOf(ModelContext &context, const Predicate &predicate, const QString &absentText) {
    FetchDescriptor<Item> descriptor(predicate, {{Item::Timestamp, true}});
    // Unsaved changes in the context are left out, so a test sees what a save really wrote.
    descriptor.includePendingChanges = false;
    const auto items = context.fetch(descriptor);
    EXPECT_TRUE(items.ok());
    QStringList texts;
    if (items) {
        for (const ItemPtr &item : *items)
            texts << item->textContent().value_or(absentText);
    }
    return texts;
}

} // namespace

QStringList savedTexts(ModelContext &context, const QString &absentText) {
    return textsOf(context, Predicate(), absentText);
}

QStringList liveTexts(ModelContext &context, const QString &absentText) {
    return textsOf(context, Predicate::isNull(Item::DeletedAt), absentText);
}

// Counts from 1,700,000,000 seconds after the Unix epoch: testTime(60) is 1,700,000,060, and a
// negative argument gives an earlier time.
QDateTime testTime(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

void writeStoreWithTextDigests(const QString &path, TextDigestRows rows,
                               const std::function<void(ModelContext &)> &fill) {
    {
        // Made by the plan that ends at 1.2.0, so that its tables are as that version made them.
        const MigrationPlan &current = KestrovaMigrationPlan::plan();
        // The schemas are kept up to and including this one, hence last + 1 below: the end of a
        // range is exclusive. The assertion that follows checks that the shortened plan does end
        // there.
        const auto last =
            std::find(current.schemas.begin(), current.schemas.end(), KestrovaSchemaV3::schema());
        const MigrationPlan earlier{{current.schemas.begin(), last + 1}, {}};
        ASSERT_EQ(earlier.currentSchema()->versionIdentifier, KestrovaSchemaV3::versionIdentifier);
        ModelContainer::Configuration configuration;
        configuration.path = path;
        StoreError error;
        auto container = ModelContainer::open(earlier, configuration, &error);
        ASSERT_TRUE(container) << error.description().toStdString();
        container->mainContext().setAutosaveEnabled(false);
        fill(container->mainContext());
        // save() gives back an error, if any, so false means that it succeeded.
        ASSERT_FALSE(container->mainContext().save());
    }
    // The items went in with this version's digests: their bytes, written back as their digits.
    QString which = QStringLiteral("typeof(%1) = 'blob'");
    // Odd keys only: rows 1, 3 and 5 turn to text while 2 and 4 keep their bytes. The typeof test
    // leaves null digests alone.
    if (rows == TextDigestRows::everyOther)
        which += QStringLiteral(" AND Z_PK % 2 = 1");
    QStringList statements;
    // The inner arg() puts the column into the condition before the outer one fills the statement.
    // The bytes AB 01 become the text 'ab01'.
    for (const char *column : {"ZTEXTDIGEST", "ZIMAGEDIGEST"})
        statements << QStringLiteral("UPDATE ZITEM SET %1 = lower(hex(%1)) WHERE %2")
                          .arg(QLatin1String(column), which.arg(QLatin1String(column)));
    // The half-converted store must also count as current, so a metadata row is written under the
    // number of schemas in the full plan; with `all` the metadata stays as the shortened plan left
    // it.
    if (rows == TextDigestRows::everyOther)
        statements << QStringLiteral("INSERT OR REPLACE INTO Z_METADATA VALUES (%1, 'x', '%2')")
                          .arg(KestrovaMigrationPlan::plan().schemas.size())
                          .arg(KestrovaSchema::current()->versionIdentifier);
    // The container went out of scope with the block above, so the raw connection does not compete
    // with it for the file.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    for (const QString &statement : std::as_const(statements))
        EXPECT_EQ(sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    sqlite3_close(db);
}

void writeStoreWithEndlessItemView(const QString &path) {
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // Creating the view does not run its query. Reading it does, and sorting by a random text
    // needs every row before the first can be returned, so even a query with a limit gets nothing
    // back.
    sqlite3_exec(db,
                 "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR, Z_SCHEMA VARCHAR);"
                 "INSERT INTO Z_METADATA VALUES (2, 'x', '1.1.0');"
                 "CREATE VIEW ZITEM AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                 "SELECT i AS Z_PK, randomblob(16) AS ZID, 'text' AS ZCONTENTTYPE, hex(randomblob(64)) AS "
                 "ZTEXTCONTENT, NULL AS ZDELETEDAT FROM n ORDER BY ZTEXTCONTENT;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
