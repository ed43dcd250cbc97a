// The history store with 100,000 items (90% text of 50 B to 5 KB, 10% images of 200 KB).
// Goals: open and fetch the newest 100 under 10 ms; count per content type under 20 ms; insert
// and save one item under 2 ms; fetch every item's scalar fields without reading image bytes;
// resident memory after fetching the 20,000 text items and dropping them within 5 MB of before.

#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "support/BenchHistory.h"
#include "support/ProcessMemory.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>

namespace {

constexpr int historySize = 100'000;

void BM_OpenAndFetchNewest100(benchmark::State &state) {
    const QString path = BenchHistory::prepare(historySize);
    for (auto _ : state) {
        auto container = BenchHistory::open(path);
        FetchDescriptor<Item> newest(Predicate::isNull(Item::DeletedAt), {{Item::Timestamp, false}});
        newest.fetchLimit = 100;
        auto items = container->mainContext().fetch(newest);
        if (!items || items->size() != 100)
            state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_OpenAndFetchNewest100)->Unit(benchmark::kMillisecond);

void BM_CountPerContentType(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::prepare(historySize));
    for (auto _ : state) {
        auto counts = container->mainContext().fetchLowercasedGroupCounts(
            FetchDescriptor<Item>(Predicate::isNull(Item::DeletedAt)), Item::ContentType);
        if (!counts || counts->value(QStringLiteral("image")) != historySize / 10)
            state.SkipWithError("count failed");
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_CountPerContentType)->Unit(benchmark::kMillisecond);

void BM_InsertAndSaveOneItem(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("insert")));
    ModelContext &context = container->mainContext();
    int i = 0;
    for (auto _ : state) {
        context.insert(Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("text"),
                                     .textContent = QStringLiteral("copied text %1").arg(i++),
                                     .sourceApp = QStringLiteral("Terminal"),
                                     .timestamp = QDateTime::currentDateTimeUtc()}));
        if (context.save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_InsertAndSaveOneItem)->Unit(benchmark::kMicrosecond);

void BM_FetchAllScalarFields(benchmark::State &state) {
    const QString path = BenchHistory::prepare(historySize);
    qint64 residentAdded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = BenchHistory::open(path);
        const qint64 before = ProcessMemory::residentBytes();
        state.ResumeTiming();
        FetchDescriptor<Item> all(Predicate(), {{Item::Timestamp, false}});
        all.propertiesToFetch = QVector<int>{Item::Id,        Item::ContentType,         Item::SourceApp,
                                             Item::Timestamp, Item::StoredDataByteCount, Item::IsPinned,
                                             Item::DeletedAt};
        auto items = container->mainContext().fetch(all);
        if (!items || items->size() != historySize)
            state.SkipWithError("fetch failed");
        qint64 imageBytes = 0;
        for (const ItemPtr &item : *items)
            imageBytes += item->imageDataByteCount().value_or(0);
        state.PauseTiming();
        residentAdded = std::max(residentAdded, ProcessMemory::residentBytes() - before);
        state.counters["resident_MB_added"] = double(residentAdded) / 1e6;
        state.counters["image_MB_not_loaded"] = double(imageBytes) / 1e6;
        items = QList<ItemPtr>();
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FetchAllScalarFields)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory after freed blocks went back to the system, so that only what is still held counts.
qint64 heldResidentBytes() {
    malloc_trim(0);
    return ProcessMemory::residentBytes();
}

// Objects nobody holds any more must not stay in memory: a list that fetched every text and let
// it go leaves the process about as large as before.
void BM_FetchTextsThenDrop(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::prepare(historySize));
    ModelContext &context = container->mainContext();
    // Every fifth item of the history is a plain text.
    const FetchDescriptor<Item> texts(Predicate::equal(Item::ContentType, QStringLiteral("text")),
                                      {{Item::Timestamp, false}});
    // A short fetch first, so that code pages and first-use tables are part of "before".
    {
        FetchDescriptor<Item> few = texts;
        few.fetchLimit = 100;
        const auto warmUp = context.fetch(few);
        for (const ItemPtr &item : *warmUp)
            benchmark::DoNotOptimize(item->textContent());
    }
    const qint64 before = heldResidentBytes();
    const qint64 sqliteBefore = sqlite3_memory_used();
    qint64 residentWhileHeld = 0;
    for (auto _ : state) {
        auto items = context.fetch(texts);
        if (!items || items->size() != historySize / 5)
            state.SkipWithError("fetch failed");
        qint64 textBytes = 0;
        for (const ItemPtr &item : *items)
            textBytes += item->textContent().value_or(QString()).size();
        benchmark::DoNotOptimize(textBytes);
        state.PauseTiming();
        residentWhileHeld = std::max(residentWhileHeld, ProcessMemory::residentBytes() - before);
        state.ResumeTiming();
    }
    state.counters["resident_MB_while_held"] = double(residentWhileHeld) / 1e6;
    state.counters["resident_MB_kept_after_drop"] = double(heldResidentBytes() - before) / 1e6;
    // Part of what is kept: SQLite's page cache filling up to its limit.
    state.counters["sqlite_MB_added"] = double(sqlite3_memory_used() - sqliteBefore) / 1e6;
    state.counters["objects_in_context"] = double(context.registeredObjectCount());
}
BENCHMARK(BM_FetchTextsThenDrop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
