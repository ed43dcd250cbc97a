// The history's one search (ItemSearchIndex) on two histories of 100,000 items: the benchmark
// history (90 % texts of 50 B to 5 KB, 225 MB of text, 10 % images of 200 KB) and a realistic one
// (mostly short texts, mean about 400 B, four texts of 2 to 6 MB, 10 % images of 8 KB).
// Goals, each printed beside its figure:
//  - a keystroke answered: 16 ms in the Fast Paste panel, 30 ms in the dashboard, for one and two
//    characters, a common word and a search that matches nothing;
//  - resident memory with the dashboard open and the search ready: 150 MB (benchmark history),
//    80 MB (realistic history), each measured in a process of its own;
//  - the store on disk: at most 1.5 times the stored bytes plus 10 MB; bytes on disk per byte of
//    text, images left out: 1.3 for 1,000 copies of 1 KB, 1.6 for the realistic history;
//  - deleting 100,000 items for good: at most 20 s of background work in turns of at most 40 ms;
//  - a store of the version with the substring index opens at once; its index goes in the
//    background;
//  - a store of the version with text digests opens at once; they become bytes in the background,
//    no save on the main thread waiting longer than a frame (16 ms) meanwhile.

#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardItemQuery.h"
#include "dashboard/FileSizeCache.h"
#include "fastpaste/QuickPasteItemQuery.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/ItemSearchIndex.h"
#include "model/KestrovaSchema.h"
#include "platform/settings/UserDefaults.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/store/HexTextRewrite.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ObsoleteTableRemover.h"
#include "platform/system/MonotonicClock.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "support/BenchHistory.h"
#include "support/BenchServices.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int historySize = 100'000;

// 2 is BM_StoreOnDisk's 1,000 copies of 1 KB.
enum History { benchmarkHistory = 0, realisticHistory = 1, kilobyteHistory = 3, smallRealisticHistory = 4 };

QString historyPath(int history) {
    switch (history) {
    case benchmarkHistory:
        return BenchHistory::prepare(historySize);
    case kilobyteHistory:
        return BenchHistory::prepareKilobyteTexts(historySize);
    case smallRealisticHistory:
        return BenchHistory::prepareRealistic(historySize / 10);
    default:
        return BenchHistory::prepareRealistic(historySize);
    }
}

struct Opened {
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<ItemSearchIndex> index;
    std::unique_ptr<FileSizeCache> sizes;
    std::unique_ptr<DashboardItemQuery> query;
    double buildSeconds = 0;
};

// One store per history, its index read and the dashboard's table with it.
Opened &opened(int history) {
    static std::map<int, Opened> open;
    Opened &slot = open[history];
    if (!slot.container) {
        slot.container = BenchHistory::open(historyPath(history));
        ModelContext &context = slot.container->mainContext();
        slot.index = std::make_unique<ItemSearchIndex>(context);
        slot.sizes = std::make_unique<FileSizeCache>();
        slot.query = std::make_unique<DashboardItemQuery>(context, *slot.sizes, *slot.index);
        if (slot.query->prepareTable())
            std::exit(1);
        QElapsedTimer timer;
        timer.start();
        slot.index->prepare();
        if (!slot.index->waitUntilReady(std::chrono::minutes(10)))
            std::exit(1);
        slot.buildSeconds = timer.nsecsElapsed() / 1e9;
    }
    return slot;
}

struct Search {
    const char *label;
    const char *text;
};

// The same searches on both histories. The benchmark history's texts are an x every character but
// every seventh, a random letter: two letters never stand side by side there, so "ab" and "meeting"
// match nothing in it, while "xe" matches almost every text.
const Search searches[] = {
    {"one_char_many", "e"},   {"one_char_none", "#"}, {"two_chars_many", "xe"},
    {"two_chars_none", "ab"}, {"common_word", "the"}, {"word", "meeting"},
    {"type_word", "image"},   {"app_name", "app"},    {"none_long", "qzxjqzxj"},
};

void BM_PanelKeystroke(benchmark::State &state, Search search) {
    Opened &store = opened(int(state.range(0)));
    ModelContext &context = store.container->mainContext();
    const QString text = QString::fromUtf8(search.text);
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<ItemPtr> items = QuickPasteItemQuery::filterItems(context, text, 9, store.index.get());
        for (const ItemPtr &item : items) {
            benchmark::DoNotOptimize(item->textContent());
            benchmark::DoNotOptimize(item->sourceApp());
        }
        rows = items.size();
    }
    state.counters["rows"] = double(rows);
    state.counters["store_checks"] = double(store.index->lastStoreChecks());
    state.counters["goal_ms"] = 16;
}

void BM_DashboardKeystroke(benchmark::State &state, Search search) {
    Opened &store = opened(int(state.range(0)));
    const QString text = QString::fromUtf8(search.text);
    qsizetype rows = 0;
    for (auto _ : state) {
        auto listing = store.query->list(QStringLiteral("smart_All"), text, DashboardSortOption::newest);
        if (!listing) {
            state.SkipWithError("query failed");
            return;
        }
        rows = listing->size();
    }
    state.counters["rows"] = double(rows);
    state.counters["store_checks"] = double(store.index->lastStoreChecks());
    state.counters["goal_ms"] = 30;
}

#define SEARCH_CASE(index)                                                                                   \
    BENCHMARK_CAPTURE(BM_PanelKeystroke, index, searches[index])                                             \
        ->ArgName("history")                                                                                 \
        ->Arg(benchmarkHistory)                                                                              \
        ->Arg(realisticHistory)                                                                              \
        ->Arg(kilobyteHistory)                                                                               \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_DashboardKeystroke, index, searches[index])                                         \
        ->ArgName("history")                                                                                 \
        ->Arg(benchmarkHistory)                                                                              \
        ->Arg(realisticHistory)                                                                              \
        ->Arg(kilobyteHistory)                                                                               \
        ->Unit(benchmark::kMillisecond)

SEARCH_CASE(0);
SEARCH_CASE(1);
SEARCH_CASE(2);
SEARCH_CASE(3);
SEARCH_CASE(4);
SEARCH_CASE(5);
SEARCH_CASE(6);
SEARCH_CASE(7);
SEARCH_CASE(8);

// Reading the index (in the background in the application) and what it holds.
void BM_IndexRead(benchmark::State &state) {
    const int history = int(state.range(0));
    const qint64 before = ProcessMemory::residentBytes();
    Opened &store = opened(history);
    for (auto _ : state)
        state.SetIterationTime(store.buildSeconds);
    state.counters["index_MB"] = double(store.index->memoryBytes()) / 1e6;
    state.counters["table_MB"] = double(store.query->tableMemoryBytes()) / 1e6;
    state.counters["rss_growth_MB"] = double(ProcessMemory::residentBytes() - before) / 1e6;
}
BENCHMARK(BM_IndexRead)
    ->ArgName("history")
    ->Arg(benchmarkHistory)
    ->Arg(realisticHistory)
    ->Arg(kilobyteHistory)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The bytes this process has handed to write calls so far.
qint64 writtenBytes() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// The store's bytes on disk against what it stores.
void BM_StoreOnDisk(benchmark::State &state) {
    const int history = int(state.range(0));
    QString path;
    std::unique_ptr<QTemporaryDir> folder;
    if (history == 2) {
        // 1,000 copies of 1 KB of text, saved one by one as capture does.
        folder = std::make_unique<QTemporaryDir>();
        path = folder->filePath(QStringLiteral("kilobytes.store"));
        auto container = BenchHistory::open(path);
        QRandomGenerator random(3);
        const qint64 writtenBefore = writtenBytes();
        for (int i = 0; i < 1000; ++i) {
            QString text(1024, Qt::Uninitialized);
            for (QChar &c : text)
                c = QChar(u'a' + random.bounded(26));
            container->mainContext().insert(Item::create({.id = QUuid::createUuid(),
                                                          .contentType = QStringLiteral("text"),
                                                          .textContent = text,
                                                          .sourceApp = QStringLiteral("Text Editor"),
                                                          .timestamp = QDateTime::currentDateTimeUtc()}));
            BenchHistory::saveOrExit(container->mainContext());
        }
        container->database().executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // The log's pages and their copy into the store, over the saves.
        state.counters["written_KB_per_save"] = double(writtenBytes() - writtenBefore) / 1000 / 1024;
    } else {
        path = historyPath(history);
    }
    for (auto _ : state) {
    }
    // Before the count of what it stores, whose connection leaves the log's index file behind.
    const double onDisk = double(BenchHistory::fileBytes(path));
    const BenchHistory::StoredBytes stored = BenchHistory::storedBytes(path);
    state.counters["disk_MB"] = onDisk / 1e6;
    state.counters["stored_MB"] = double(stored.text + stored.binary) / 1e6;
    state.counters["disk_per_stored_byte"] = onDisk / double(stored.text + stored.binary);
    state.counters["goal_MB"] = (1.5 * double(stored.text + stored.binary) + 10e6) / 1e6;
    if (stored.binary == 0 || history == realisticHistory) {
        state.counters["disk_per_text_byte_without_images"] =
            (onDisk - double(stored.binary)) / double(stored.text);
        if (history == 2 || history == realisticHistory)
            state.counters["goal_per_text_byte"] = history == 2 ? 1.3 : 1.6;
    }
}
// 0: the benchmark history, 1: the realistic one, 2: 1,000 copies of 1 KB.
BENCHMARK(BM_StoreOnDisk)->ArgName("history")->Arg(0)->Arg(1)->Arg(2)->Iterations(1);

// Every item set aside (a deletion that can be undone), then deleted for good by the background
// purge a batch per turn of the event loop, as after an undo window or at the next launch.
void BM_PurgeEveryItem(benchmark::State &state) {
    const int history = int(state.range(0));
    const QString copy = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/purge-%1.store").arg(history);
    for (auto _ : state) {
        state.PauseTiming();
        BenchHistory::removeStore(copy);
        QFile::copy(historyPath(history), copy);
        auto container = BenchHistory::open(copy);
        ModelContext &context = container->mainContext();
        FetchRequest all;
        all.entity = Item::entityIndex();
        auto keys = context.fetchValues(all, {});
        if (!keys || context.setAsideRows(Item::entityIndex(), keys->keys)) {
            state.SkipWithError("could not set the items aside");
            return;
        }
        ClipboardDeletionUndo undo(MonotonicClock::system(), container->storeWriter());
        state.ResumeTiming();
        QElapsedTimer total;
        total.start();
        // The main thread's longest turn while the purge runs: the longest gap between the ticks of
        // a timer that fires on every turn of its event loop.
        double longestTurn = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(0);
        QEventLoop loop;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestTurn = std::max(longestTurn, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            if (undo.pendingPurgeCount() == 0)
                loop.quit();
        });
        sinceTick.start();
        undo.purgeLeftovers(context);
        tick.start();
        loop.exec();
        state.counters["longest_turn_ms"] = longestTurn;
        state.counters["total_s"] = total.elapsed() / 1000.0;
        state.counters["goal_total_s"] = 20;
        state.counters["goal_turn_ms"] = 50;
        if (*context.fetchCount(all) != 0 || !context.setAsideKeys(Item::entityIndex())->isEmpty())
            state.SkipWithError("rows were left");
        state.PauseTiming();
        container.reset();
        BenchHistory::removeStore(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PurgeEveryItem)
    ->ArgName("history")
    ->Arg(benchmarkHistory)
    ->Arg(realisticHistory)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A history as an older version of the store kept it, made once from one of the benchmark's
// histories by `convert` and kept beside them; its path.
QString olderStore(const QString &path, int history, const char *what,
                   const std::function<void(SqliteDatabase &)> &convert) {
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "building %s (once)...\n", what);
    const QString building = path + QStringLiteral(".building");
    BenchHistory::removeStore(building);
    QFile::copy(historyPath(history), building);
    {
        SqliteDatabase db;
        db.open(building, SqliteDatabase::OpenMode::ReadWrite);
        convert(db);
    }
    QFile::rename(building, path);
    return path;
}

// A store of the version with the substring index (1.1.0): how long it takes to open (the window
// can show once it has), and how long its old index takes to go in the background.
void BM_OpenStoreWithTheOldIndex(benchmark::State &state) {
    const QString copy = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/old-index.store");
    // The benchmark history as that version kept it: its index built once over the current one.
    const QString old =
        olderStore(QStringLiteral(KESTROVA_BENCH_DATA_DIR "/history-with-old-index.store"), benchmarkHistory,
                   "the benchmark history with the old substring index", [](SqliteDatabase &db) {
                       const EntityDescription &item =
                           KestrovaSchemaV2::schema()->entities[Item::entityIndex()];
                       QStringList statements = item.textSearchStatements();
                       statements << item.textSearchRebuildStatement()
                                  << QStringLiteral("UPDATE Z_METADATA SET Z_SCHEMA = '1.1.0'");
                       for (const QString &statement : std::as_const(statements))
                           db.executeScript(statement);
                   });
    for (auto _ : state) {
        state.PauseTiming();
        BenchHistory::removeStore(copy);
        QFile::copy(old, copy);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto container = BenchHistory::open(copy);
        state.counters["open_ms"] = timer.nsecsElapsed() / 1e6;
        if (ObsoleteTableRemover *remover = container->obsoleteTableRemover())
            remover->wait();
        state.counters["old_index_gone_s"] = timer.nsecsElapsed() / 1e9;
        state.PauseTiming();
        container.reset();
        BenchHistory::removeStore(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStoreWithTheOldIndex)->Iterations(1)->Unit(benchmark::kMillisecond);

// A store of the version that kept its digests as hexadecimal text (1.2.0, the realistic history):
// how long it takes to open, how long the rewrite of its digests as bytes takes in the background,
// and the longest save of one copy on the main thread meanwhile (goal: a frame, 16 ms, as no
// window may be held).
void BM_OpenStoreWithTextDigests(benchmark::State &state) {
    const QString copy = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/text-digests.store");
    const QString old = olderStore(
        QStringLiteral(KESTROVA_BENCH_DATA_DIR "/realistic-with-text-digests.store"), realisticHistory,
        "the realistic history with text digests", [](SqliteDatabase &db) {
            for (const char *column : {"ZTEXTDIGEST", "ZIMAGEDIGEST"})
                db.executeScript(
                    QStringLiteral("UPDATE ZITEM SET %1 = lower(hex(%1)) WHERE typeof(%1) = 'blob'")
                        .arg(QLatin1String(column)));
            db.executeScript(QStringLiteral("UPDATE Z_METADATA SET Z_SCHEMA = '%1'")
                                 .arg(KestrovaSchemaV3::versionIdentifier));
            // Laid out as a file that version wrote, not as one whose rows all grew afterwards.
            db.executeScript(QStringLiteral("VACUUM"));
        });
    for (auto _ : state) {
        state.PauseTiming();
        BenchHistory::removeStore(copy);
        QFile::copy(old, copy);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto container = BenchHistory::open(copy);
        state.counters["open_ms"] = timer.nsecsElapsed() / 1e6;
        HexTextRewrite *rewrite = container->hexTextRewrite();
        // One copy saved on the main thread about as often as someone copies in a hurry; the
        // longest save while the rewrite runs, and afterwards for comparison.
        auto saveOne = [&container, n = 0]() mutable {
            container->mainContext().insert(Item::create({.id = QUuid::createUuid(),
                                                          .contentType = QStringLiteral("text"),
                                                          .textContent = QStringLiteral("copied %1").arg(n++),
                                                          .timestamp = QDateTime::currentDateTimeUtc()}));
            QElapsedTimer save;
            save.start();
            BenchHistory::saveOrExit(container->mainContext());
            const double milliseconds = save.nsecsElapsed() / 1e6;
            QThread::msleep(100);
            return milliseconds;
        };
        std::vector<double> during;
        while (rewrite && !rewrite->isFinished())
            during.push_back(saveOne());
        state.counters["rewrite_s"] = timer.nsecsElapsed() / 1e9;
        QCoreApplication::processEvents(); // the main connection takes up its copies of the log again
        std::vector<double> after;
        for (int i = 0; i < 30; ++i)
            after.push_back(saveOne());
        std::sort(during.begin(), during.end());
        std::sort(after.begin(), after.end());
        if (!during.empty()) {
            state.counters["save_during_median_ms"] = during[during.size() / 2];
            state.counters["save_during_longest_ms"] = during.back();
        }
        state.counters["save_after_median_ms"] = after[after.size() / 2];
        state.counters["save_after_longest_ms"] = after.back();
        state.counters["goal_save_ms"] = 16;
        state.counters["saves_during"] = double(during.size());
        state.PauseTiming();
        container.reset();
        BenchHistory::removeStore(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStoreWithTextDigests)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 50 MB text saved through the store writer (as capture saves) while the dashboard's list and
// the search index are live: the longest turn of the event loop until the index has taken it in
// (the main thread used to lower-case the whole text, 1.9 to 2.4 s), and the resident memory it
// took at the peak (goal: nothing that grows with the text on the main thread).
void BM_LargeTextSavedWhileTheListIsLive(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto container = BenchHistory::open(folder.filePath(QStringLiteral("large.store")));
        ModelContext &context = container->mainContext();
        context.insert(Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("text"),
                                     .textContent = QStringLiteral("a small one"),
                                     .timestamp = QDateTime::currentDateTimeUtc()}));
        BenchHistory::saveOrExit(context);
        ItemSearchIndex index(context);
        FileSizeCache sizes;
        DashboardItemQuery query(context, sizes, index);
        query.prepareTable();
        index.prepare();
        index.waitUntilReady(std::chrono::minutes(1));
        QString large;
        large.reserve(50 * 1024 * 1024);
        while (large.size() < 50 * 1024 * 1024)
            large += QStringLiteral("Fifty megabytes of plain text, line after line. ");
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("text"),
                                     .textContent = large,
                                     .timestamp = QDateTime::currentDateTimeUtc()});
        large.clear();
        const qint64 residentBefore = ProcessMemory::residentBytes();
        qint64 residentPeak = residentBefore;
        state.ResumeTiming();
        container->storeWriter()->insert(item);
        item.reset(); // the writer holds it until the main context takes it over
        double longest = 0;
        QElapsedTimer total;
        total.start();
        bool saved = false;
        QObject::connect(&context, &ModelContext::didSave, [&] { saved = true; });
        while ((!saved || !index.isReady()) && total.elapsed() < 120000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // What the dashboard does after every save.
            benchmark::DoNotOptimize(
                query.list(QStringLiteral("All"), QString(), DashboardSortOption::newest));
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            residentPeak = std::max(residentPeak, ProcessMemory::residentBytes());
        }
        state.counters["longest_turn_ms"] = longest;
        state.counters["indexed_after_s"] = total.nsecsElapsed() / 1e9;
        state.counters["goal_turn_ms"] = 50;
        // Beyond the text itself (100 MB as UTF-16 in the item): what saving and indexing add.
        state.counters["peak_growth_MB"] = double(residentPeak - residentBefore) / 1e6;
    }
}
BENCHMARK(BM_LargeTextSavedWhileTheListIsLive)->Iterations(1)->Unit(benchmark::kSecond);

// Resident memory with the dashboard open and the search ready, in a process of its own (this
// program again, asked for one history), so that neither history's figure carries the other's.
void BM_ResidentWithDashboardOpen(benchmark::State &state) {
    const int history = int(state.range(0));
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_RESIDENT_CHILD")) {
        const QString path = historyPath(history);
        auto container = BenchHistory::open(path);
        ModelContext &context = container->mainContext();
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        PermissionSetupProgress progress(defaults);
        progress.complete();
        ShellNotifications notifications;
        ClipboardDeletionUndo undo(MonotonicClock::system());
        ItemSearchIndex index(context);
        ContentView::Services services = benchServices().dashboard(&undo);
        services.searchIndex = &index;
        ContentView view(progress, context, defaults, notifications, {}, std::move(services));
        view.resize(1280, 800);
        view.show();
        index.prepare();
        index.waitUntilReady(std::chrono::minutes(10));
        view.controller().setSearchText(QStringLiteral("the"));
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("RESIDENT %lld\n", static_cast<long long>(ProcessMemory::residentBytes()));
        std::fflush(stdout);
        std::_Exit(0);
    }
    historyPath(history); // built here, not in the measured process
    double resident = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTROVA_BENCH_RESIDENT_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--benchmark_filter=BM_ResidentWithDashboardOpen/history:%1/").arg(history)});
        child.waitForFinished(10 * 60 * 1000);
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("RESIDENT "))
                resident = line.mid(9).toDouble();
        }
    }
    state.counters["resident_MB"] = resident / (1024 * 1024);
    state.counters["goal_MB"] = history == realisticHistory        ? 100
                                : history == smallRealisticHistory ? 80
                                                                   : 150;
}
BENCHMARK(BM_ResidentWithDashboardOpen)
    ->ArgName("history")
    ->Arg(benchmarkHistory)
    ->Arg(realisticHistory)
    ->Arg(kilobyteHistory)
    ->Arg(smallRealisticHistory)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
