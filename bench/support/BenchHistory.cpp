/*
 * Builds SQLite stores of generated items for the benchmarks, keeps them in the benchmark data
 * folder and measures what they hold. The prepare functions each choose a file name and a fill
 * function and pass both to buildOnce, which builds the store under a temporary name unless the
 * finished file is already there. copyOf gives a run its own copy of a prepared history, so that
 * what the run writes stays out of the shared one. Failures to open or save while building end the
 * process.
 */
#include "support/BenchHistory.h"

#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "support/BenchItems.h"
#include "support/BenchText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace BenchHistory {

QString storePath(int itemCount) {
    // The layout's own digest is part of the name: a changed table or index builds a new file.
    const QByteArray layout =
        KestrovaSchema::current()->creationStatements().join(QLatin1Char('\n')).toUtf8();
    // Eight hex digits, the first four bytes of the hash, are enough to tell one layout from
    // another in a file name.
    const QString layoutDigest =
        QString::fromLatin1(QCryptographicHash::hash(layout, QCryptographicHash::Sha256).toHex().left(8));
    return QStringLiteral(KESTROVA_BENCH_DATA_DIR) + QStringLiteral("/history-%1-v%2-%3-%4.store")
                                                         .arg(itemCount)
                                                         .arg(KestrovaSchema::current()->versionIdentifier,
                                                              layoutDigest,
                                                              QLatin1String(BenchItems::pictureRevision));
}

// Never answers null: a store that cannot be opened ends the process, so callers use the container
// unchecked.
std::unique_ptr<ModelContainer> open(const QString &path, const MigrationPlan &plan) {
    ModelContainer::Configuration configuration;
    configuration.path = path;
    StoreError error;
    auto container = ModelContainer::open(plan, configuration, &error);
    if (!container) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(error.description()));
        std::exit(1);
    }
    // With autosave off, items reach the store at the explicit saves, which keeps the batches of
    // the fill functions as they are written.
    container->mainContext().setAutosaveEnabled(false);
    return container;
}

// The -wal and -shm files belong to the database beside them. A stale log left behind could be
// taken for the log of a new store with the same name. Removing a file that does not exist does
// nothing.
void removeStore(const QString &path) {
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// Exiting in the middle of a fill leaves only the .building file, which the next run removes
// before it starts again.
void saveOrExit(ModelContext &context) {
    if (auto error = context.save()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error->description()));
        std::exit(1);
    }
}

// The presence of the file at path is the sign that it is complete, which is why the rename comes
// last. An interrupted build never has the final name. The path must therefore tell apart
// everything that shapes the content, since an existing file is returned without looking inside.
QString buildOnce(const QString &path, const QString &what, const MigrationPlan &plan,
                  const std::function<void(ModelContext &)> &fill, const QString &seed) {
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString building = path + QStringLiteral(".building");
    removeStore(building);
    std::fprintf(stderr, "building %s in %s (once)...\n", qPrintable(what), qPrintable(path));
    // The fill works on a copy of the seed, so the seed file itself stays as it was.
    if (!seed.isEmpty())
        QFile::copy(seed, building);
    {
        auto container = open(building, plan);
        if (fill)
            fill(container->mainContext());
        // Moves everything from the write-ahead log into the main file, because only that file is
        // renamed. The block then ends and closes the container before the side files are removed.
        container->database().executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    QFile::rename(building, path);
    return path;
}

QString prepare(int itemCount) {
    return buildOnce(storePath(itemCount), QStringLiteral("a history of %1 items").arg(itemCount),
                     KestrovaMigrationPlan::plan(), [itemCount](ModelContext &context) {
                         // The fixed seed repeats the same lengths and letters in every build; the
                         // ids and the start time still differ.
                         QRandomGenerator random(42);
                         const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
                         const char *types[] = {"text", "link", "code", "color", "file"};
                         for (int i = 0; i < itemCount; ++i) {
                             Item::Values values;
                             values.id = QUuid::createUuid();
                             // Five minutes apart: 100,000 items span about 347 days, so the
                             // newest still lies in the past. The 400 days are used up at 115,200
                             // items.
                             values.timestamp = start.addSecs(i * 300);
                             values.sourceApp = QStringLiteral("App %1").arg(i % 17);
                             if (i % 10 == 9) {
                                 values.contentType = QStringLiteral("image");
                                 values.imageData = BenchItems::pictureBytes(200'000, random);
                             } else {
                                 const int length = 50 + int(random.bounded(4951));
                                 QString text(length, QLatin1Char('x'));
                                 // Every seventh character is random and the rest stay x, which
                                 // makes texts differ at a seventh of the random draws.
                                 for (int c = 0; c < length; c += 7)
                                     text[c] = QChar(u'a' + random.bounded(26));
                                 // Images take the indexes ending in 9, so "file" is left with
                                 // those ending in 4: a tenth of the items, against a fifth for
                                 // each of the other four types.
                                 values.contentType = QString::fromLatin1(types[i % 5]);
                                 values.textContent = text;
                             }
                             context.insert(Item::create(values));
                             // Saving in batches limits the unsaved items to 1000. The second
                             // condition saves the remainder: 2500 items are saved after 1000,
                             // 2000 and 2500.
                             if (i % 1000 == 999 || i == itemCount - 1)
                                 saveOrExit(context);
                         }
                     });
}

QString prepareRealistic(int itemCount) {
    const QByteArray layout =
        KestrovaSchema::current()->creationStatements().join(QLatin1Char('\n')).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(layout, QCryptographicHash::Sha256).toHex().left(8));
    const QString path = QStringLiteral(KESTROVA_BENCH_DATA_DIR) +
                         QStringLiteral("/realistic-%1-%2-%3.store")
                             .arg(itemCount)
                             .arg(digest, QLatin1String(BenchItems::pictureRevision));
    return buildOnce(path, QStringLiteral("a realistic history of %1 items").arg(itemCount),
                     KestrovaMigrationPlan::plan(), [itemCount](ModelContext &context) {
                         QRandomGenerator random(42);
                         const QStringList words = BenchText::vocabulary();
                         const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
                         const int longTexts[] = {2, 3, 4, 6}; // MB
                         for (int i = 0; i < itemCount; ++i) {
                             Item::Values values = BenchItems::mixed(i, random, words, start, {});
                             // Picks the middle of each quarter. For 10,000 items these are 1250,
                             // 3750, 6250 and 8750, which get 2, 3, 4 and 6 MB. The count must be
                             // at least 4, or the remainder divides by zero; a multiple of 8 gives
                             // exactly four long texts.
                             if (i % (itemCount / 4) == itemCount / 8) {
                                 values.contentType = QStringLiteral("text");
                                 values.textContent = BenchText::sentenceText(
                                     random, words, longTexts[i / (itemCount / 4)] * 1024 * 1024);
                                 // The mixed item may have been a picture; as a long text it must
                                 // not carry image data as well.
                                 values.imageData.reset();
                             }
                             context.insert(Item::create(values));
                             if (i % 2000 == 1999 || i == itemCount - 1)
                                 saveOrExit(context);
                         }
                     });
}

QString prepareKilobyteTexts(int itemCount) {
    const QByteArray layout =
        KestrovaSchema::current()->creationStatements().join(QLatin1Char('\n')).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(layout, QCryptographicHash::Sha256).toHex().left(8));
    // No picture revision in this name, as the store holds only texts.
    const QString path = QStringLiteral(KESTROVA_BENCH_DATA_DIR) +
                         QStringLiteral("/kilobytes-%1-%2.store").arg(itemCount).arg(digest);
    return buildOnce(path, QStringLiteral("a history of %1 texts of 1 KB").arg(itemCount),
                     KestrovaMigrationPlan::plan(), [itemCount](ModelContext &context) {
                         QRandomGenerator random(5);
                         const QStringList words = BenchText::vocabulary();
                         const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
                         const char *apps[] = {"Text Editor", "Web Browser", "Mail", "Terminal", "Chat"};
                         for (int i = 0; i < itemCount; ++i) {
                             // Two minutes apart, so up to 144,000 items fit into the 200 days.
                             // The index is widened to 64 bits before it is multiplied.
                             context.insert(
                                 Item::create({.id = QUuid::createUuid(),
                                               .contentType = QStringLiteral("text"),
                                               .textContent = BenchText::sentenceText(random, words, 1024),
                                               .sourceApp = QString::fromLatin1(apps[i % 5]),
                                               .timestamp = start.addSecs(qint64(i) * 120)}));
                             if (i % 2000 == 1999 || i == itemCount - 1)
                                 saveOrExit(context);
                         }
                     });
}

StoredBytes storedBytes(const QString &path) {
    SqliteDatabase db;
    StoredBytes bytes;
    if (db.open(path, SqliteDatabase::OpenMode::ReadOnly))
        return bytes;
    // SQLite's length() counts characters for text and bytes for a blob, hence the casts: an é
    // counts as 2 in a UTF-8 store. total() gives 0.0 instead of NULL when there are no rows or
    // only nulls, and its result is a floating-point number.
    SqliteStatement text(db, QStringLiteral("SELECT total(length(CAST(ZTEXTCONTENT AS BLOB))), "
                                            "total(length(CAST(ZNOTE AS BLOB))), "
                                            "total(length(CAST(ZEXTRACTEDTEXT AS BLOB))) FROM ZITEM"));
    if (text.step() == SqliteStatement::StepResult::Row)
        bytes.text = qint64(text.columnDouble(0) + text.columnDouble(1) + text.columnDouble(2));
    // Adds up the recorded lengths, so the binary data itself is not read.
    SqliteStatement binary(db, QStringLiteral("SELECT total(ZLENGTH) FROM Z_BINARYDATA"));
    if (binary.step() == SqliteStatement::StepResult::Row)
        bytes.binary = qint64(binary.columnDouble(0));
    return bytes;
}

// Includes the log, where saved pages may wait before they reach the main file. A missing side
// file counts as 0.
qint64 fileBytes(const QString &path) {
    qint64 total = 0;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        total += QFileInfo(path + suffix).size();
    return total;
}

QString copyOf(int itemCount, const QString &name) {
    const QString source = prepare(itemCount);
    const QString target =
        QStringLiteral(KESTROVA_BENCH_DATA_DIR) + QLatin1Char('/') + name + QStringLiteral(".store");
    // QFile::copy does not overwrite, so an earlier copy has to go first. Two callers with the
    // same name share one target, and the later call replaces the store of the earlier.
    removeStore(target);
    QFile::copy(source, target);
    // On the disk before the run, as a store an application has used for a while is: a copy still
    // being written back would make the run wait for that writing.
    QFile copy(target);
    // ReadWrite keeps the content, where WriteOnly alone would truncate the fresh copy.
    if (copy.open(QIODevice::ReadWrite))
        ::fdatasync(copy.handle());
    return target;
}

} // namespace BenchHistory
