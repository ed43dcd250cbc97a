// Legacy-history recovery. Goals: the search when no legacy store exists (it runs at every launch)
// within 1 ms; finding and importing a legacy store of 10,000 items (90% texts of 50 B to 5 KB,
// 10% images of 200 KB) into an empty history within 2 s.

#include "model/HistoryStoreRecovery.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "support/BenchHistory.h"

#include <QDir>
#include <QTemporaryDir>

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
        auto result = HistoryStoreRecovery::prepare(candidates, current, container->mainContext());
        if (result.pending || result.error)
            state.SkipWithError("found something");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SearchWithoutLegacyStores)->Unit(benchmark::kMicrosecond);

void BM_FindAndImport10000Items(benchmark::State &state) {
    const QString legacy = BenchHistory::prepare(legacySize);
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<QTemporaryDir>();
        const QString current = root->filePath(QStringLiteral("Kestrova/History/default.store"));
        auto container = openCurrent(current);
        state.ResumeTiming();

        auto result = HistoryStoreRecovery::prepare({legacy}, current, container->mainContext());
        if (!result.pending || result.pending->missingItems != legacySize) {
            state.SkipWithError("nothing found");
            break;
        }
        if (HistoryStoreRecovery::perform(*result.pending, current, container->mainContext()))
            state.SkipWithError("import failed");

        state.PauseTiming();
        result.pending.reset();
        container.reset();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FindAndImport10000Items)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
