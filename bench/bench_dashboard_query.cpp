// The dashboard's listing queries on histories of 100,000 and 10,000 items (mixed types, mostly
// short texts with some long ones, 10% images of 8 KB, 2% files, 1% pinned, 5% in collections).
// Goals at 100,000 items: each search keystroke within 30 ms (16 ms at 10,000), a search that finds
// nothing included; a sidebar key switch within 30 ms; each sort option within 100 ms. Also measured:
// reading the in-memory table (time, the table's memory and the growth of the resident memory), a word typed
// one key at a time, the light items of a page of 100 and the previous text items of 100 visible cards.

#include "dashboard/DashboardItemQuery.h"
#include "dashboard/FileSizeCache.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/ItemSearchIndex.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchHistory.h"
#include "support/BenchItems.h"
#include "support/BenchText.h"
#include "support/ProcessMemory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

QString storePath(int itemCount) {
    const QByteArray layout =
        KestrovaSchema::current()->creationStatements().join(QLatin1Char('\n')).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(layout, QCryptographicHash::Sha256).toHex().left(8));
    return QStringLiteral(KESTROVA_BENCH_DATA_DIR "/dashboard-%1-%2-%3.store")
        .arg(itemCount)
        .arg(digest, QLatin1String(BenchItems::pictureRevision));
}

// Built once per size and layout into the build folder.
QString prepare(int itemCount) {
    return BenchHistory::buildOnce(
        storePath(itemCount), QStringLiteral("a history of %1 items").arg(itemCount),
        KestrovaMigrationPlan::plan(), [itemCount](ModelContext &context) {
            QList<CategoryDefinitionPtr> collections;
            for (const char *name : {"Work", "Recipes", "Snippets", "Travel", "Work"}) {
                collections << CategoryDefinition::create(QString::fromLatin1(name),
                                                          QStringLiteral("#3366CC"), false);
                context.insert(collections.last());
            }
            QRandomGenerator random(42);
            const QStringList words = BenchText::vocabulary();
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
            for (int i = 0; i < itemCount; ++i) {
                ItemPtr item = Item::create(BenchItems::mixed(
                    i, random, words, start, {.imagePercent = 10, .imageBytes = 8'000, .pinnedOneIn = 100}));
                if (random.bounded(20) == 0)
                    item->setCategories({collections[random.bounded(int(collections.size()))]});
                context.insert(item);
                if (i % 2000 == 1999 || i == itemCount - 1)
                    BenchHistory::saveOrExit(context);
            }
        });
}

ModelContainer &container(int itemCount) {
    static std::map<int, std::unique_ptr<ModelContainer>> open;
    auto &slot = open[itemCount];
    if (!slot)
        slot = BenchHistory::open(prepare(itemCount));
    return *slot;
}

// One search index per history, read once (in the application it is read in the background when
// a window first opens).
ItemSearchIndex &readIndex(int itemCount) {
    static std::map<int, std::unique_ptr<ItemSearchIndex>> indexes;
    auto &slot = indexes[itemCount];
    if (!slot) {
        slot = std::make_unique<ItemSearchIndex>(container(itemCount).mainContext());
        slot->prepare();
        if (!slot->waitUntilReady(std::chrono::minutes(5)))
            std::exit(1);
    }
    return *slot;
}

struct ListCase {
    QString key;
    QString search;
    DashboardSortOption sort;
};

void BM_List(benchmark::State &state, ListCase c) {
    ModelContext &context = container(int(state.range(0))).mainContext();
    FileSizeCache fileSizes;
    DashboardItemQuery query(context, fileSizes, readIndex(int(state.range(0))));
    // The table is read at once here; its reading is measured apart (BM_ReadTable).
    if (query.prepareTable()) {
        state.SkipWithError("query failed");
        return;
    }
    qsizetype rows = 0;
    for (auto _ : state) {
        if (!c.search.isEmpty()) {
            // A search unrelated to the measured one, so that each is a fresh keystroke.
            state.PauseTiming();
            benchmark::DoNotOptimize(query.list(c.key, QStringLiteral("\u00b6unrelated"), c.sort));
            state.ResumeTiming();
        }
        auto listing = query.list(c.key, c.search, c.sort);
        if (!listing) {
            state.SkipWithError("query failed");
            return;
        }
        rows = listing->size();
        benchmark::DoNotOptimize(listing->keys.data());
    }
    state.counters["rows"] = double(rows);
}

// Reading every live item into the table at once (the dashboard reads it in slices of 1,024
// items on the event loop instead, the store answering meanwhile).
void BM_ReadTable(benchmark::State &state) {
    ModelContext &context = container(int(state.range(0))).mainContext();
    FileSizeCache fileSizes;
    double tableMegabytes = 0;
    double residentGrowth = 0;
    for (auto _ : state) {
        const double before = ProcessMemory::residentBytes() / 1e6;
        ItemSearchIndex queryIndex(context);
        DashboardItemQuery query(context, fileSizes, queryIndex);
        if (query.prepareTable()) {
            state.SkipWithError("query failed");
            return;
        }
        tableMegabytes = double(query.tableMemoryBytes()) / 1e6;
        residentGrowth = ProcessMemory::residentBytes() / 1e6 - before;
    }
    state.counters["table_MB"] = tableMegabytes;
    state.counters["rss_growth_MB"] = residentGrowth;
}
// The first listing of a new query: the store answers while the table is read.
void BM_FirstListing(benchmark::State &state) {
    ModelContext &context = container(int(state.range(0))).mainContext();
    FileSizeCache fileSizes;
    for (auto _ : state) {
        ItemSearchIndex queryIndex(context);
        DashboardItemQuery query(context, fileSizes, queryIndex);
        auto listing = query.list(QStringLiteral("smart_All"), QString(), DashboardSortOption::newest);
        benchmark::DoNotOptimize(listing);
    }
}
BENCHMARK(BM_FirstListing)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReadTable)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// "meeting" typed a key at a time under "All", then erased a key at a time.
void BM_TypeWord(benchmark::State &state) {
    ModelContext &context = container(int(state.range(0))).mainContext();
    FileSizeCache fileSizes;
    DashboardItemQuery query(context, fileSizes, readIndex(int(state.range(0))));
    if (query.prepareTable()) {
        state.SkipWithError("query failed");
        return;
    }
    const QString word = QStringLiteral("meeting");
    QStringList keystrokes;
    for (qsizetype length = 1; length <= word.size(); ++length)
        keystrokes << word.left(length);
    for (qsizetype length = word.size() - 1; length >= 1; --length)
        keystrokes << word.left(length);
    for (auto _ : state) {
        for (const QString &text : std::as_const(keystrokes)) {
            auto listing = query.list(QStringLiteral("smart_All"), text, DashboardSortOption::newest);
            benchmark::DoNotOptimize(listing);
        }
    }
    state.counters["ms_per_key"] =
        benchmark::Counter(double(keystrokes.size()) / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeWord)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

#define LIST_CASE(name, key, search, sort)                                                                   \
    BENCHMARK_CAPTURE(BM_List, name,                                                                         \
                      ListCase{QStringLiteral(key), QStringLiteral(search), DashboardSortOption::sort})      \
        ->Arg(10'000)                                                                                        \
        ->Arg(100'000)                                                                                       \
        ->Unit(benchmark::kMillisecond)

// Key switches (newest first, no search).
LIST_CASE(key_All, "smart_All", "", newest);
LIST_CASE(key_Text, "smart_Text", "", newest);
LIST_CASE(key_Images, "smart_Images", "", newest);
LIST_CASE(key_unknown_smart, "smart_Other", "", newest);
LIST_CASE(key_Pinned, "sys_Pinned", "", newest);
LIST_CASE(key_app, "app_Terminal", "", newest);
LIST_CASE(key_collection, "col_Work", "", newest);
LIST_CASE(key_collection_none, "col_Nothing", "", newest);
// Keystrokes of a search under "All".
LIST_CASE(search_1_many, "smart_All", "e", newest);
LIST_CASE(search_2_many, "smart_All", "th", newest);
LIST_CASE(search_3_many, "smart_All", "the", newest);
LIST_CASE(search_word, "smart_All", "meeting", newest);
LIST_CASE(search_phrase, "smart_All", "meeting and", newest);
LIST_CASE(search_type_word, "smart_All", "image", newest);
LIST_CASE(search_1_none, "smart_All", "q", newest);
LIST_CASE(search_2_none, "smart_All", "zq", newest);
LIST_CASE(search_3_none, "smart_All", "zqx", newest);
LIST_CASE(search_long_none, "smart_All", "qzxjqzxj", newest);
LIST_CASE(search_in_key, "smart_Text", "meet", newest);
// Sort options.
LIST_CASE(sort_newest, "smart_All", "", newest);
LIST_CASE(sort_oldest, "smart_All", "", oldest);
LIST_CASE(sort_largest, "smart_All", "", largest);
LIST_CASE(sort_smallest, "smart_All", "", smallest);
LIST_CASE(sort_largest_search, "smart_All", "the", largest);

// The light items of one page of 100, as the grid asks for them when it scrolls.
void BM_ItemsPage(benchmark::State &state) {
    ModelContext &context = container(int(state.range(0))).mainContext();
    FileSizeCache fileSizes;
    ItemSearchIndex queryIndex(context);
    DashboardItemQuery query(context, fileSizes, queryIndex);
    const auto listing = query.list(QStringLiteral("smart_All"), QString(), DashboardSortOption::newest);
    if (!listing || listing->size() < 600) {
        state.SkipWithError("no listing");
        return;
    }
    const QVector<qint64> page = listing->keys.mid(500, 100);
    for (auto _ : state) {
        auto items = query.items(page);
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_ItemsPage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_PreviousTextItems(benchmark::State &state) {
    ModelContext &context = container(int(state.range(0))).mainContext();
    FileSizeCache fileSizes;
    ItemSearchIndex queryIndex(context);
    DashboardItemQuery query(context, fileSizes, queryIndex);
    const auto listing = query.list(QStringLiteral("smart_All"), QString(), DashboardSortOption::newest);
    if (!listing) {
        state.SkipWithError("no listing");
        return;
    }
    const auto visible = query.items(listing->keys.mid(0, 100));
    if (!visible) {
        state.SkipWithError("no items");
        return;
    }
    qsizetype entries = 0;
    for (auto _ : state) {
        auto map = query.previousTextItems(*visible);
        entries = map ? map->size() : 0;
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_PreviousTextItems)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
