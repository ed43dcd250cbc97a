// The Fast Paste panel's store queries on a history of 100,000 items (mixed types, mostly short
// texts with some long ones, 8% images of 20 KB). Goal: each search keystroke, rows included,
// within 16 ms, also when nothing matches; the rows of an empty search and the previous text item
// well within that. Searches go through the search index (read once, first); bench_search measures
// them on the larger histories too.

#include "fastpaste/QuickPasteItemQuery.h"
#include "model/Item.h"
#include "model/ItemSearchIndex.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchHistory.h"
#include "support/BenchItems.h"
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

QString dataPath(const QString &name, const Schema &schema) {
    const QByteArray layout = schema.creationStatements().join(QLatin1Char('\n')).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(layout, QCryptographicHash::Sha256).toHex().left(8));
    return QStringLiteral(KESTROVA_BENCH_DATA_DIR "/quickpaste-%1-%2-%3-%4.store")
        .arg(name)
        .arg(historySize)
        .arg(digest, QLatin1String(BenchItems::pictureRevision));
}

// A store of the first schema (no substring index), built once.
QString firstSchemaStore() {
    const MigrationPlan firstOnly{{KestrovaSchemaV1::schema()}, {}};
    return BenchHistory::buildOnce(
        dataPath(QStringLiteral("v1"), *KestrovaSchemaV1::schema()),
        QStringLiteral("a history of %1 items").arg(historySize), firstOnly, [](ModelContext &context) {
            QRandomGenerator random(42);
            const QStringList words = BenchText::vocabulary();
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
            for (int i = 0; i < historySize; ++i) {
                context.insert(Item::create(
                    BenchItems::mixed(i, random, words, start, {.imagePercent = 8, .imageBytes = 20'000})));
                if (i % 2000 == 1999 || i == historySize - 1)
                    BenchHistory::saveOrExit(context);
            }
        });
}

// The same history in the current schema: the first one, migrated.
QString currentStore() {
    return BenchHistory::buildOnce(dataPath(QStringLiteral("current"), *KestrovaSchema::current()),
                                   QStringLiteral("the migrated history"), KestrovaMigrationPlan::plan(), {},
                                   firstSchemaStore());
}

ModelContainer &sharedContainer() {
    static std::unique_ptr<ModelContainer> container = BenchHistory::open(currentStore());
    return *container;
}

ItemSearchIndex &sharedIndex() {
    static std::unique_ptr<ItemSearchIndex> index = [] {
        auto made = std::make_unique<ItemSearchIndex>(sharedContainer().mainContext());
        made->prepare();
        made->waitUntilReady(std::chrono::minutes(5));
        return made;
    }();
    return *index;
}

// One keystroke: the query and what the rows read of each item.
void BM_FilterItems(benchmark::State &state, const QString &search) {
    ModelContext &context = sharedContainer().mainContext();
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<ItemPtr> items = QuickPasteItemQuery::filterItems(context, search, 9, &sharedIndex());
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

} // namespace
