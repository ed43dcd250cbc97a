// Legacy-history recovery. Goals: the search when no legacy store exists (it runs at every launch)
// within 1 ms; finding and importing a legacy store of 10,000 items into an empty history within
// 2 s. Two legacy stores: 10,000 texts of 50 B to 5 KB, and the benchmarks' usual mix (90% such
// texts, 10% images of 200 KB, about 230 MB), where copying the bytes dominates. The search and the
// import run as the application runs them on their own thread: over a connection of their own to
// the current store, while its main context is open.

#include "model/HistoryStoreRecovery.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "support/BenchHistory.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr int legacySize = 10'000;

std::unique_ptr<ModelContainer> openCurrent(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ModelContainer::Configuration configuration;
    configuration.path = path;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
    if (container)
        container->mainContext().setAutosaveEnabled(false);
    return container;
}

void BM_SearchWithoutLegacyStores(benchmark::State &state) {
    QTemporaryDir root;
    const QString current = root.filePath(QStringLiteral("Kestrova/History/default.store"));
    auto container = openCurrent(current);
    const QStringList candidates{
        root.filePath(QStringLiteral("default.store")),
        root.filePath(QStringLiteral(".var/app/app.kestrova.Kestrova/data/default.store"))};
    for (auto _ : state) {
        auto result = HistoryStoreRecovery::prepare(candidates, current, container->database());
        if (result.pending || result.error)
            state.SkipWithError("found something");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SearchWithoutLegacyStores)->Unit(benchmark::kMicrosecond);

// 10,000 texts of 50 B to 5 KB in a store of the benchmark's own, built once per run.
QString textOnlyLegacyStore(const QTemporaryDir &folder) {
    const QString path = folder.filePath(QStringLiteral("texts.store"));
    ModelContainer::Configuration configuration;
    configuration.path = path;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
    if (!container)
        return QString();
    ModelContext &context = container->mainContext();
    context.setAutosaveEnabled(false);
    for (int i = 0; i < legacySize; ++i) {
        const int length = 50 + (i * 7919) % 4950;
        context.insert(Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("text"),
                                     .textContent = QString(length, QLatin1Char('a' + i % 26)),
                                     .sourceApp = QStringLiteral("Terminal"),
                                     .timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i)}));
    }
    return context.save() ? QString() : path;
}

// Reports the search (copy, check, count) and the restore (backup, import, save) apart.
void findAndImport(benchmark::State &state, const QString &legacy) {
    double searchMs = 0;
    double importMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<QTemporaryDir>();
        const QString current = root->filePath(QStringLiteral("Kestrova/History/default.store"));
        auto container = openCurrent(current);
        state.ResumeTiming();

        QElapsedTimer phase;
        phase.start();
        auto connection = ModelContainer::openConnection(current, nullptr);
        auto result = HistoryStoreRecovery::prepare({legacy}, current, *connection);
        searchMs += phase.restart();
        if (!result.pending || result.pending->missingItems != legacySize) {
            state.SkipWithError("nothing found");
            break;
        }
        if (HistoryStoreRecovery::perform(*result.pending, current, *connection))
            state.SkipWithError("import failed");
        importMs += phase.elapsed();
        connection.reset();

        state.PauseTiming();
        result.pending.reset();
        container.reset();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["search_ms"] = benchmark::Counter(searchMs, benchmark::Counter::kAvgIterations);
    state.counters["restore_ms"] = benchmark::Counter(importMs, benchmark::Counter::kAvgIterations);
}

void BM_FindAndImport10000Texts(benchmark::State &state) {
    QTemporaryDir folder;
    findAndImport(state, textOnlyLegacyStore(folder));
}
BENCHMARK(BM_FindAndImport10000Texts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindAndImport10000MixedItems(benchmark::State &state) {
    findAndImport(state, BenchHistory::prepare(legacySize));
}
BENCHMARK(BM_FindAndImport10000MixedItems)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
