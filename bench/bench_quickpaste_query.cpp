// The Fast Paste panel's store queries on a history of 100,000 items (mixed types, mostly short
// texts with some long ones, 8% images of 20 KB). Goal: each search keystroke, rows included,
// within 16 ms, also when nothing matches; the rows of an empty search and the previous text item
// well within that. Also measured: opening a store of the first schema, which builds the substring
// index over all its items once.

#include "fastpaste/QuickPasteItemQuery.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int historySize = 100'000;

Item::Values itemValues(int i, QRandomGenerator &random, const QStringList &words, const QDateTime &start) {
    static const char *apps[] = {
        "Firefox", "Chromium", "Terminal", "Text Editor", "Files",   "Thunderbird", "LibreOffice Writer",
        "Code",    "Slack",    "Signal",   "GIMP",        "Settings"};
    Item::Values values;
    values.id = QUuid::createUuid();
    values.timestamp = start.addSecs(qint64(i) * 120);
    values.sourceApp = QString::fromLatin1(apps[random.bounded(int(std::size(apps)))]);
    const int roll = int(random.bounded(100));
    if (roll < 8) {
        QByteArray image(20'000, Qt::Uninitialized);
        for (char &b : image)
            b = char(random.bounded(256));
        values.contentType = QStringLiteral("image");
        values.imageData = image;
    } else if (roll < 18) {
        values.contentType = QStringLiteral("link");
        values.textContent =
            QStringLiteral("https://www.%1.com/%2/%3?id=%4")
                .arg(words[random.bounded(words.size())], words[random.bounded(words.size())],
                     words[random.bounded(words.size())])
                .arg(random.bounded(100000));
    } else if (roll < 26) {
        values.contentType = QStringLiteral("code");
        values.textContent =
            QStringLiteral("function %1(%2) {\n    return %3;\n}\n")
                .arg(words[random.bounded(words.size())], words[random.bounded(words.size())],
                     BenchText::sentenceText(random, words, 100 + int(random.bounded(1200))));
    } else if (roll < 29) {
        values.contentType = QStringLiteral("color");
        values.textContent = QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'));
    } else if (roll < 31) {
        values.contentType = QStringLiteral("file");
        values.textContent =
            QStringLiteral("/home/user/Documents/%1.pdf").arg(words[random.bounded(words.size())]);
    } else {
        values.contentType = QStringLiteral("text");
        values.textContent = BenchText::sentenceText(random, words, BenchText::textLength(random));
    }
    return values;
}

QString dataPath(const QString &name, const Schema &schema) {
    const QByteArray layout = schema.creationStatements().join(QLatin1Char('\n')).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(layout, QCryptographicHash::Sha256).toHex().left(8));
    return QStringLiteral(KESTROVA_BENCH_DATA_DIR "/quickpaste-%1-%2-%3.store")
        .arg(name)
        .arg(historySize)
        .arg(digest);
}

std::unique_ptr<ModelContainer> openWith(const MigrationPlan &plan, const QString &path) {
    ModelContainer::Configuration configuration;
    configuration.path = path;
    StoreError error;
    auto container = ModelContainer::open(plan, configuration, &error);
    if (!container) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(error.description()));
        std::exit(1);
    }
    container->mainContext().setAutosaveEnabled(false);
    return container;
}

void removeStore(const QString &path) {
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// A store of the first schema (no substring index), built once.
QString firstSchemaStore() {
    const MigrationPlan firstOnly{{KestrovaSchemaV1::schema()}, {}};
    const QString path = dataPath(QStringLiteral("v1"), *KestrovaSchemaV1::schema());
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString building = path + QStringLiteral(".building");
    removeStore(building);
    std::fprintf(stderr, "building a history of %d items in %s (once)...\n", historySize, qPrintable(path));
    {
        auto container = openWith(firstOnly, building);
        ModelContext &context = container->mainContext();
        QRandomGenerator random(42);
        const QStringList words = BenchText::vocabulary();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
        for (int i = 0; i < historySize; ++i) {
            context.insert(Item::create(itemValues(i, random, words, start)));
            if (i % 2000 == 1999 || i == historySize - 1) {
                if (auto error = context.save()) {
                    std::fprintf(stderr, "save failed: %s\n", qPrintable(error->description()));
                    std::exit(1);
                }
            }
        }
        container->database().executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    QFile::rename(building, path);
    return path;
}

// The same history in the current schema: the first one, migrated.
QString currentStore() {
    const QString path = dataPath(QStringLiteral("current"), *KestrovaSchema::current());
    if (QFileInfo::exists(path))
        return path;
    const QString building = path + QStringLiteral(".building");
    removeStore(building);
    QFile::copy(firstSchemaStore(), building);
    {
        auto container = openWith(KestrovaMigrationPlan::plan(), building);
        container->database().executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    QFile::rename(building, path);
    return path;
}

ModelContainer &sharedContainer() {
    static std::unique_ptr<ModelContainer> container =
        openWith(KestrovaMigrationPlan::plan(), currentStore());
    return *container;
}

// One keystroke: the query and what the rows read of each item.
void BM_FilterItems(benchmark::State &state, const QString &search) {
    ModelContext &context = sharedContainer().mainContext();
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<ItemPtr> items = QuickPasteItemQuery::filterItems(context, search, 9);
        for (const ItemPtr &item : items) {
            benchmark::DoNotOptimize(item->textContent());
            benchmark::DoNotOptimize(item->sourceApp());
        }
        rows = items.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK_CAPTURE(BM_FilterItems, empty, QString())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, word_many, QStringLiteral("the"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, phrase_some, QStringLiteral("meeting and"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, app_name, QStringLiteral("thunder"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, long_none, QStringLiteral("qzxj"))->Unit(benchmark::kMicrosecond);
// Common pieces in an order no item has: the index has to weigh every item holding them.
BENCHMARK_CAPTURE(BM_FilterItems, common_pieces_none, QStringLiteral("the meeting and then"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, three_none, QStringLiteral("zqa"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, one_many, QStringLiteral("e"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, one_none, QStringLiteral("q"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, one_none_non_ascii, QStringLiteral("ß"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, two_many, QStringLiteral("th"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, two_none, QStringLiteral("zq"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterItems, space, QStringLiteral(" "))->Unit(benchmark::kMicrosecond);

void BM_PreviousTextItem(benchmark::State &state) {
    ModelContext &context = sharedContainer().mainContext();
    const QList<ItemPtr> newest = QuickPasteItemQuery::filterItems(context, QString(), 9);
    if (newest.isEmpty()) {
        state.SkipWithError("empty history");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(QuickPasteItemQuery::previousTextItem(context, *newest.first()));
}
BENCHMARK(BM_PreviousTextItem)->Unit(benchmark::kMicrosecond);

// Opening a store of the first schema: the migration builds the index over every item.
void BM_MigrationBuildsIndex(benchmark::State &state) {
    const QString source = firstSchemaStore();
    const QString target = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/quickpaste-migrating.store");
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(target);
        QFile::copy(source, target);
        state.ResumeTiming();
        auto container = openWith(KestrovaMigrationPlan::plan(), target);
        benchmark::DoNotOptimize(container.get());
    }
    state.counters["file_MB_before"] = double(QFileInfo(source).size()) / 1e6;
    {
        auto container = openWith(KestrovaMigrationPlan::plan(), target);
        container->database().executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    state.counters["file_MB_after"] = double(QFileInfo(target).size()) / 1e6;
    removeStore(target);
}
BENCHMARK(BM_MigrationBuildsIndex)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
