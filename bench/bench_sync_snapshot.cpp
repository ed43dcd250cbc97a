// The local half of a sync pass with nothing changed, on a history of 100,000 items (90% texts of
// 50 B to 5 KB, 10% images of 200 KB) with 20 collections and memberships: the snapshot of the
// store and the fold of it into a journal that already holds it. The pass goal is 2 s for the
// whole pass with nothing changed; this is the share of the two steps that look at every item.
// The first snapshot of a process reads every item (BM_SnapshotFullRead); later ones follow the
// store's saves and read only what changed (the others).
// Also: encoding the journal, writing it when its bytes are unchanged, and reading it back.

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "support/BenchHistory.h"
#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncJournalFile.h"
#include "sync/CloudSyncStoreBridge.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

// A private copy of the benchmark history with collections that a fifth of the items belong to.
std::unique_ptr<ModelContainer> historyWithCollections() {
    auto container = BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("sync-snapshot")));
    ModelContext &context = container->mainContext();
    if (context.fetchCount(FetchDescriptor<CategoryDefinition>()).value() == 0) {
        QList<CategoryDefinitionPtr> collections;
        for (int i = 0; i < 20; ++i) {
            collections.append(CategoryDefinition::create(QStringLiteral("Collection %1").arg(i),
                                                          QStringLiteral("#336699"), false));
            context.insert(collections.last());
        }
        const auto items = context.fetch(FetchDescriptor<Item>()).value();
        for (qsizetype i = 0; i < items.size(); i += 5)
            items[i]->setCategories({collections[i % 20], collections[(i / 5) % 20]});
        if (context.save())
            return nullptr;
    }
    return container;
}

struct SyncedHistory {
    std::unique_ptr<ModelContainer> container = historyWithCollections();
    CloudSyncJournal journal;
    CloudSyncStoreBridge bridge;
    SyncedHistory() {
        if (container)
            journal.update(bridge.localSnapshot(container->mainContext()).value(),
                           CloudSyncDate(760000000.0));
    }
};

void BM_SnapshotAndFoldNothingChanged(benchmark::State &state) {
    SyncedHistory history;
    if (!history.container) {
        state.SkipWithError("could not prepare the history");
        return;
    }
    ModelContext &context = history.container->mainContext();
    const CloudSyncJournal before = history.journal;
    qsizetype keys = 0;
    for (auto _ : state) {
        const auto snapshot = history.bridge.localSnapshot(context);
        history.journal.update(*snapshot, CloudSyncDate(760000100.0));
        keys = snapshot->size();
    }
    if (!(history.journal == before))
        state.SkipWithError("the fold changed an unchanged journal");
    state.counters["keys"] = double(keys);
}
BENCHMARK(BM_SnapshotAndFoldNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first snapshot of a process: every item read.
void BM_SnapshotFullRead(benchmark::State &state) {
    SyncedHistory history;
    if (!history.container) {
        state.SkipWithError("could not prepare the history");
        return;
    }
    for (auto _ : state) {
        CloudSyncStoreBridge fresh;
        benchmark::DoNotOptimize(fresh.localSnapshot(history.container->mainContext()));
    }
}
BENCHMARK(BM_SnapshotFullRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// A later snapshot after one item was edited and saved: only that item is read again.
void BM_SnapshotAfterOneEdit(benchmark::State &state) {
    SyncedHistory history;
    if (!history.container) {
        state.SkipWithError("could not prepare the history");
        return;
    }
    ModelContext &context = history.container->mainContext();
    FetchDescriptor<Item> first(Predicate::equal(Item::ContentType, QStringLiteral("text")));
    first.fetchLimit = 1;
    const ItemPtr item = context.fetch(first).value().value(0);
    if (!item) {
        state.SkipWithError("no text item");
        return;
    }
    const std::optional<QString> original = item->textContent();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        item->setNote(QStringLiteral("note %1").arg(++round));
        if (context.save())
            state.SkipWithError("save failed");
        state.ResumeTiming();
        const auto snapshot = history.bridge.localSnapshot(context);
        history.journal.update(*snapshot, CloudSyncDate(760000100.0 + round));
    }
    item->setNote(std::nullopt);
    if (context.save())
        state.SkipWithError("save failed");
    state.counters["full_reads"] = double(history.bridge.fullSnapshotCount());
}
BENCHMARK(BM_SnapshotAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JournalWriteUnchanged(benchmark::State &state) {
    SyncedHistory history;
    QTemporaryDir folder;
    CloudSyncJournalFile file(folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json")));
    if (!history.container || file.write(history.journal)) {
        state.SkipWithError("could not prepare the journal");
        return;
    }
    for (auto _ : state) {
        if (file.write(history.journal))
            state.SkipWithError("write failed");
    }
    if (file.replacementCount() != 1)
        state.SkipWithError("an unchanged journal was rewritten");
    state.counters["bytes"] = double(history.journal.toJson().size());
}
BENCHMARK(BM_JournalWriteUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JournalRead(benchmark::State &state) {
    SyncedHistory history;
    QTemporaryDir folder;
    CloudSyncJournalFile file(folder.filePath(QStringLiteral("KestrovaSync/journal-v1.json")));
    if (!history.container || file.write(history.journal)) {
        state.SkipWithError("could not prepare the journal");
        return;
    }
    for (auto _ : state) {
        const auto journal = file.read();
        if (!journal)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_JournalRead)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
