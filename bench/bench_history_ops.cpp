// History operations on a history of 100,000 items (90% text of 50 B to 5 KB, 10% images of 200 KB).
// Goals: one retention pass with every type limited, when nothing is due, under 50 ms; one
// storage-budget run under the limit under 50 ms; deleting 1,000 items with snapshots and undoing
// the deletion under 1 s.

#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "model/RetentionManager.h"
#include "model/StorageBudgetManager.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/MonotonicClock.h"
#include "support/BenchHistory.h"

#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

// Settings of the benchmark's own, never the user's.
struct BenchSettings {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
};

qint64 liveCount(ModelContext &context) {
    return context.fetchCount(FetchDescriptor<Item>(Predicate::isNull(Item::DeletedAt))).value();
}

void BM_RetentionPassNothingDue(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("retention")));
    ModelContext &context = container->mainContext();
    BenchSettings settings;
    for (const QString &key : {SettingsKeys::textRetentionValue, SettingsKeys::linkRetentionValue,
                               SettingsKeys::codeRetentionValue, SettingsKeys::imageRetentionValue,
                               SettingsKeys::fileRetentionValue, SettingsKeys::colorRetentionValue})
        settings.defaults.setValue(key, 3.0); // one year
    StorageBudgetManager budget(settings.defaults, MonotonicClock::system());
    // A reference time at which the oldest item is just short of a year old: nothing is due.
    FetchDescriptor<Item> oldest(Predicate(), {{Item::Timestamp, true}});
    oldest.fetchLimit = 1;
    const QDateTime now = context.fetch(oldest)->first()->timestamp().addDays(365).addSecs(-3600);
    const qint64 before = liveCount(context);
    for (auto _ : state)
        RetentionManager::performCleanup(settings.defaults, now, budget, context);
    if (liveCount(context) != before)
        state.SkipWithError("retention removed items");
    state.counters["items"] = double(before);
}
BENCHMARK(BM_RetentionPassNothingDue)->Unit(benchmark::kMillisecond);

void BM_StorageBudgetRunUnderTheLimit(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("budget")));
    ModelContext &context = container->mainContext();
    BenchSettings settings;
    settings.defaults.setValue(SettingsKeys::storageBudgetMB, 5120.0);
    StorageBudgetManager budget(settings.defaults, MonotonicClock::system());
    const qint64 before = liveCount(context);
    for (auto _ : state)
        budget.performCleanup(context);
    if (liveCount(context) != before || context.hasChanges())
        state.SkipWithError("the budget run changed the history");
    const auto total = context.fetchSum(FetchDescriptor<Item>(), Item::StoredDataByteCount);
    state.counters["stored_MB"] = double(total.value()) / 1e6;
}
BENCHMARK(BM_StorageBudgetRunUnderTheLimit)->Unit(benchmark::kMillisecond);

// For comparison: a run just over the limit, which deletes the oldest item or two. The limit is
// one the Storage page offers (5 GB); a pinned item, never deleted, stands for the rest of a
// history that large and is sized before each run so that the total is one byte over.
void BM_StorageBudgetRunJustOverTheLimit(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("budget-over")));
    ModelContext &context = container->mainContext();
    BenchSettings settings;
    settings.defaults.setValue(SettingsKeys::storageBudgetMB, 5120.0);
    StorageBudgetManager budget(settings.defaults, MonotonicClock::system());
    const ItemPtr rest = Item::create({.id = QUuid::createUuid(),
                                       .contentType = QStringLiteral("text"),
                                       .textContent = QStringLiteral("the rest of the history"),
                                       .timestamp = QDateTime::currentDateTimeUtc()});
    rest->setPinned(true);
    context.insert(rest);
    if (context.save())
        state.SkipWithError("the history could not be saved");
    const qint64 before = liveCount(context);
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 total = context.fetchSum(FetchDescriptor<Item>(), Item::StoredDataByteCount).value();
        rest->setStoredDataByteCount(budget.budgetBytes() - (total - rest->storedDataByteCount()) + 1);
        if (context.save())
            state.SkipWithError("the history could not be saved");
        state.ResumeTiming();
        budget.performCleanup(context);
    }
    state.counters["items_deleted"] = double(before - liveCount(context));
}
BENCHMARK(BM_StorageBudgetRunJustOverTheLimit)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Delete1000WithSnapshotsAndUndo(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("undo")));
    ModelContext &context = container->mainContext();
    ClipboardDeletionUndo buffer(MonotonicClock::system());
    const qint64 before = liveCount(context);
    double imageMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The newest 1,000 items, as a selection in the dashboard would hold them (10% images).
        FetchDescriptor<Item> newest(Predicate::isNull(Item::DeletedAt), {{Item::Timestamp, false}});
        newest.fetchLimit = 1000;
        QList<ItemPtr> items = context.fetch(newest).value();
        state.ResumeTiming();
        if (!buffer.deleteItems(items, context))
            state.SkipWithError("delete failed");
        state.PauseTiming();
        imageMB = 0;
        for (const DeletedItemSnapshot &snapshot : buffer.snapshots())
            imageMB += double(snapshot.values.imageData.value_or(QByteArray()).size()) / 1e6;
        items.clear();
        state.ResumeTiming();
        if (!buffer.undo(context))
            state.SkipWithError("undo failed");
    }
    if (liveCount(context) != before)
        state.SkipWithError("undo did not restore every item");
    state.counters["image_MB_snapshotted"] = imageMB;
}
BENCHMARK(BM_Delete1000WithSnapshotsAndUndo)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
