/*
 * Fills a store with a fixed history, runs exports and imports to their end, and reads the outcome
 * back for comparison. fill() saves the items before it sets one aside, and returns just the live
 * ones. The job helpers turn an asynchronous run into a blocking call by waiting for its finished
 * signal. Problems are reported as test failures while the helpers still return, mostly with an
 * empty value, so a caller goes on running after one.
 */
#include "support/HistoryFixture.h"

#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QFile>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace HistoryFixture {

namespace {

// The texts end in Z and carry milliseconds; one that does not parse gives an invalid date, not an
// error.
QDateTime at(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

QUuid id(const char *text) {
    return QUuid::fromString(QString::fromLatin1(text));
}

// The fixed id lets separate runs produce the same collection. It is only inserted here; fill()
// saves it.
CategoryDefinitionPtr collection(ModelContext &context, const QString &name, const char *uuid) {
    CategoryDefinitionPtr made = CategoryDefinition::create(name, QStringLiteral("#FF3B30"), false);
    made->setId(id(uuid));
    context.insert(made);
    return made;
}

} // namespace

QList<ItemPtr> fill(ModelContext &context) {
    // The five names probe comparison and escaping: two differ only in letter case, one starts
    // with a non-ASCII letter, one contains a slash, and the last collection gets no items.
    const CategoryDefinitionPtr work =
        collection(context, QStringLiteral("Work"), "11111111-0000-4000-8000-000000000001");
    const CategoryDefinitionPtr lowerWork =
        collection(context, QStringLiteral("work"), "11111111-0000-4000-8000-000000000002");
    const CategoryDefinitionPtr accented =
        collection(context, QStringLiteral("Ärger"), "11111111-0000-4000-8000-000000000003");
    const CategoryDefinitionPtr slashed =
        collection(context, QStringLiteral("Notes/2025"), "11111111-0000-4000-8000-000000000004");
    collection(context, QStringLiteral("Empty"), "11111111-0000-4000-8000-000000000005");

    // The text mixes slashes, quotes, a backslash, a tab, a line break, a control character, an
    // accented letter and an emoji, which takes two UTF-16 units in a QString, so a writer that
    // escapes or encodes any of them wrongly changes the text.
    const ItemPtr text = Item::create({
        .id = id("a0000000-0000-4000-8000-00000000000a"),
        .contentType = QStringLiteral("text"),
        .textContent =
            QStringLiteral("Path /usr/bin \"quoted\" back\\slash\ttab\nline \x01 caf\u00e9 \U0001F600"),
        .sourceApp = QStringLiteral("Notes"),
        .timestamp = at("2025-01-31T09:05:00.750Z"),
        .fileSize = QStringLiteral("58 bytes"),
        .note = QStringLiteral("a note / with a slash"),
        .isPinned = true,
    });
    // Three collections on one item, given in another order than they were created in.
    text->setCategories({lowerWork, accented, work});
    const ItemPtr image = Item::create({
        .id = id("b0000000-0000-4000-8000-00000000000b"),
        .contentType = QStringLiteral("image"),
        // A picture of one pixel: the import keeps only image values that are pictures.
        .imageData = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                                            "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="),
        .sourceApp = QStringLiteral("Screenshot"),
        .timestamp = at("2025-01-31T09:04:00.000Z"),
        .fileSize = QStringLiteral("4 bytes"),
        .extractedText = QStringLiteral("recognised text"),
        .previewImageData = QByteArray::fromHex("ffee"),
    });
    image->setCategories({work});
    // The time is the last millisecond of a day, so rounding it up would change the date. The
    // preview bytes start with a zero, which would end a C string at once.
    const ItemPtr link = Item::create({
        .id = id("c0000000-0000-4000-8000-00000000000c"),
        .contentType = QStringLiteral("link"),
        .textContent = QStringLiteral("https://example.org/a/b?q=1&r=2"),
        .sourceApp = QStringLiteral("Browser"),
        .timestamp = at("2024-12-24T23:59:59.999Z"),
        .socialPreviewImageData = QByteArray::fromHex("00ff10"),
    });
    link->setCategories({slashed});
    // Leaves out text, source, size and note, to cover an item with hardly any values.
    const ItemPtr odd = Item::create({
        .id = id("d0000000-0000-4000-8000-00000000000d"),
        .contentType = QStringLiteral("Color"), // another letter case, kept as it is
        .timestamp = at("2001-01-01T00:00:00.000Z"),
    });
    const ItemPtr deleted = Item::create({
        .id = id("e0000000-0000-4000-8000-00000000000e"),
        .contentType = QStringLiteral("text"),
        .textContent = QStringLiteral("deleted"),
        .timestamp = at("2025-02-01T00:00:00.000Z"),
    });
    // A deletion date only marks the item: it is still inserted and saved below, but is not among
    // the items returned.
    deleted->setDeletedAt(at("2025-02-02T00:00:00.000Z"));
    const ItemPtr aside = Item::create({
        .id = id("f0000000-0000-4000-8000-00000000000f"),
        .contentType = QStringLiteral("code"),
        .textContent = QStringLiteral("set aside"),
        .timestamp = at("2025-02-03T00:00:00.000Z"),
    });
    for (const ItemPtr &item : {text, image, link, odd, deleted, aside})
        context.insert(item);
    // save() reports a failure as a true value, hence the expectation of false.
    EXPECT_FALSE(context.save());
    // Comes after the save because setting aside works on stored rows, found by their persistent
    // key.
    EXPECT_FALSE(context.setAsideRows(Item::entityIndex(), {aside->persistentKey()}));
    // Newest first, from January 2025 back to 2001; the deleted and the set-aside item are left
    // out.
    return {text, image, link, odd};
}

HistoryExport::Result exportTo(ModelContainer &container, const QString &path,
                               HistoryExport::FileMaker makeFile) {
    HistoryExport job(container.connectionSource());
    job.setFileMaker(std::move(makeFile));
    QSignalSpy finished(&job, &HistoryExport::finished);
    EXPECT_TRUE(job.start(path));
    // The wait runs an event loop and sees only signals that arrive during it, so a finished
    // emitted from inside start() would not end it. The limit is two minutes.
    if (!finished.wait(120'000)) {
        ADD_FAILURE() << "the export did not end";
        return {};
    }
    return finished.first().first().value<HistoryExport::Result>();
}

// Takes the caller's import object, so a test can set it up beforehand or look at it afterwards.
HistoryImport::Result importFrom(HistoryImport &import, const QString &path) {
    QSignalSpy finished(&import, &HistoryImport::finished);
    EXPECT_TRUE(import.start(path));
    if (!finished.wait(120'000)) {
        ADD_FAILURE() << "the import did not end";
        return {};
    }
    return finished.first().first().value<HistoryImport::Result>();
}

HistoryImport::Result importFrom(ModelContainer &container, const QString &path) {
    HistoryImport import(container);
    return importFrom(import, path);
}

QList<ItemPtr> storedItems(ModelContext &context) {
    QList<ItemPtr> items;
    FetchDescriptor<Item> every(Predicate(), {{Item::Timestamp, false}});
    // Unsaved changes in this context are left out, so the list shows what was really stored. The
    // empty predicate sets no condition on the deletion date.
    every.includePendingChanges = false;
    const auto live = context.fetch(every);
    EXPECT_TRUE(live.ok());
    if (live)
        items = *live;
    const auto asideKeys = context.setAsideKeys(Item::entityIndex());
    // Set-aside rows are fetched separately by key and appended after the live ones, so the list
    // as a whole need not be in time order.
    if (asideKeys && !asideKeys->isEmpty()) {
        const auto aside = context.fetch<Item>(*asideKeys);
        if (aside)
            items += *aside;
    }
    return items;
}

QStringList collectionDescriptions(ModelContext &context) {
    QStringList descriptions;
    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    EXPECT_TRUE(collections.ok());
    if (collections) {
        for (const CategoryDefinitionPtr &c : *collections)
            descriptions << c->name() + QLatin1Char(' ') + c->colorHex();
    }
    // Sorting makes the comparison independent of the fetch order; duplicates stay, so two
    // collections with the same name and colour give two entries.
    descriptions.sort();
    return descriptions;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // ASSERT needs a function returning void and leaves only this one, so the calling test carries
    // on after a failed write.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace HistoryFixture
