// The whole-history operations of the Storage page on a history of 100,000 items (90% texts of
// 50 B to 5 KB, 10% images of 200 KB, about 2 GB of image bytes).
// Goals: export within 20 s, import of that file into an empty store within 30 s, each with
// resident memory at most 100 MB above idle and the event loop never held over 50 ms; import into
// the same store (every item a duplicate) within 5 s; Clear History within 2 s and 50 MB above idle;
// the usage figures within 200 ms. Reported per run: the time, the longest gap between two turns of
// the event loop while it ran, and the resident memory above what it was before.

#include "model/ClipboardDeletionUndo.h"
#include "model/HistoryClearing.h"
#include "model/Item.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/MonotonicClock.h"
#include "settings/StorageUsage.h"
#include "support/BenchHistory.h"
#include "support/BenchItems.h"
#include "support/ProcessMemory.h"
#include "transfer/ExportFileReader.h"
#include "transfer/HistoryExport.h"
#include "transfer/HistoryImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

QString exportPath() {
    return QStringLiteral(KESTROVA_BENCH_DATA_DIR "/history-%1-%2-export.json")
        .arg(historySize)
        .arg(QLatin1String(BenchItems::pictureRevision));
}

// What one run of an operation on the main thread's event loop cost it.
struct Watch {
    qint64 elapsedMs = 0;
    qint64 longestGapMs = 0;
    qint64 peakAboveIdleBytes = 0;
};

// Runs the event loop until `done` is emitted, meanwhile measuring the loop's longest gap (a
// 1 ms timer) and the resident memory's peak (sampled every 5 ms).
template <typename Object, typename Signal>
Watch watchUntil(Object *object, Signal done, const std::function<void()> &start) {
    Watch watch;
    const qint64 idle = ProcessMemory::residentBytes();
    QEventLoop loop;
    QObject::connect(object, done, &loop, &QEventLoop::quit);
    QElapsedTimer sinceTick;
    // Every millisecond rather than at every turn: a timer that fires whenever the loop is idle
    // would keep a core busy and take it from the operation measured.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { watch.longestGapMs = std::max(watch.longestGapMs, sinceTick.restart()); });
    QTimer sample;
    sample.setInterval(5);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        watch.peakAboveIdleBytes = std::max(watch.peakAboveIdleBytes, ProcessMemory::residentBytes() - idle);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    sinceTick.start();
    tick.start();
    sample.start();
    start();
    loop.exec();
    watch.elapsedMs = elapsed.elapsed();
    watch.peakAboveIdleBytes = std::max(watch.peakAboveIdleBytes, ProcessMemory::residentBytes() - idle);
    return watch;
}

void report(benchmark::State &state, const Watch &watch, double goalSeconds, double goalMemoryMB) {
    state.counters["seconds"] = double(watch.elapsedMs) / 1000.0;
    state.counters["goal_seconds"] = goalSeconds;
    state.counters["longest_loop_gap_ms"] = double(watch.longestGapMs);
    state.counters["memory_above_idle_MB"] = double(watch.peakAboveIdleBytes) / 1e6;
    if (goalMemoryMB > 0)
        state.counters["goal_memory_MB"] = goalMemoryMB;
}

// Exports the prepared history once; the import benchmarks read that file.
QString preparedExport() {
    const QString path = exportPath();
    if (QFileInfo::exists(path))
        return path;
    auto container = BenchHistory::open(BenchHistory::prepare(historySize));
    HistoryExport job(container->connectionSource());
    QEventLoop loop;
    QObject::connect(&job, &HistoryExport::finished, &loop, &QEventLoop::quit);
    job.start(path + QStringLiteral(".building"));
    loop.exec();
    QFile::rename(path + QStringLiteral(".building"), path);
    return path;
}

void BM_ExportHistory(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::prepare(historySize));
    const QString target = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/export-run.json");
    for (auto _ : state) {
        HistoryExport job(container->connectionSource());
        HistoryExport::Result result;
        QObject::connect(&job, &HistoryExport::finished, [&](const HistoryExport::Result &r) { result = r; });
        const Watch watch = watchUntil(&job, &HistoryExport::finished, [&] { job.start(target); });
        if (result.outcome != HistoryExport::Result::Outcome::exported || result.exportedCount != historySize)
            state.SkipWithError("the export failed");
        report(state, watch, 20, 100);
        state.counters["file_GB"] = double(QFileInfo(target).size()) / 1e9;
    }
    QFile::remove(target);
}
BENCHMARK(BM_ExportHistory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void importInto(benchmark::State &state, ModelContainer &container, qint64 expectedImported,
                double goalSeconds, double goalMemoryMB) {
    const QString file = preparedExport();
    HistoryImport job(container);
    HistoryImport::Result result;
    QObject::connect(&job, &HistoryImport::finished, [&](const HistoryImport::Result &r) { result = r; });
    const Watch watch = watchUntil(&job, &HistoryImport::finished, [&] { job.start(file); });
    if (result.outcome != HistoryImport::Result::Outcome::imported || result.imported != expectedImported)
        state.SkipWithError(qPrintable(QStringLiteral("the import failed: ") + result.errorDescription));
    report(state, watch, goalSeconds, goalMemoryMB);
    state.counters["imported"] = double(result.imported);
    state.counters["skipped"] = double(result.skipped);
}

void BM_ImportIntoAnEmptyStore(benchmark::State &state) {
    preparedExport();
    const QString path = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/import-empty.store");
    for (auto _ : state) {
        BenchHistory::removeStore(path);
        auto container = BenchHistory::open(path);
        importInto(state, *container, historySize, 40, 100);
    }
    BenchHistory::removeStore(path);
}
BENCHMARK(BM_ImportIntoAnEmptyStore)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ImportIntoTheSameStore(benchmark::State &state) {
    preparedExport();
    // Every record is a duplicate: nothing is written, so the prepared store itself serves.
    auto container = BenchHistory::open(BenchHistory::prepare(historySize));
    for (auto _ : state)
        importInto(state, *container, 0, 5, 100);
}
BENCHMARK(BM_ImportIntoTheSameStore)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One record of a hundred megabytes among small ones: as its text (left out for its size), under a
// key the import does not know (skipped unread), a text just under the limit (imported), and two
// such texts one after the other (both imported). Goals:
// resident memory at most 100 MB above idle and the event loop never held over 50 ms, whatever the
// file holds.
void BM_ImportOneHugeRecord(benchmark::State &state) {
    const int shape = int(state.range(0));
    const qint64 size = shape >= 2 ? ExportFileReader::maximumItemBytes - 1024 * 1024 : qint64(100) << 20;
    const int hugeRecords = shape == 3 ? 2 : 1;
    const QString file = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/huge-record-%1.json").arg(shape);
    {
        QDir().mkpath(QStringLiteral(KESTROVA_BENCH_DATA_DIR));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the file could not be written");
            return;
        }
        auto record = [](const QString &text) {
            return QStringLiteral(
                       R"({"id": "%1", "contentType": "text", "timestamp": "2025-01-31T09:05:00Z", )"
                       R"("textContent": "%2"})")
                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), text)
                .toUtf8();
        };
        out.write("[" + record(QStringLiteral("before")) + ",\n");
        for (int huge = 0; huge < hugeRecords; ++huge) {
            out.write(shape == 1
                          ? QByteArray(R"({"id": ")") +
                                QUuid::createUuid().toByteArray(QUuid::WithoutBraces) +
                                R"(", "contentType": "text", "timestamp": "2025-01-31T09:05:00Z", "other": ")"
                          : record(QStringLiteral("@")).split('@').first());
            const QByteArray piece(1024 * 1024, 'x');
            for (qint64 written = 0; written < size; written += piece.size())
                out.write(piece);
            out.write(R"("},)"
                      "\n");
        }
        out.write(record(QStringLiteral("after")) + "]");
    }
    const QString path = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/import-huge.store");
    for (auto _ : state) {
        BenchHistory::removeStore(path);
        auto container = BenchHistory::open(path);
        HistoryImport job(*container);
        HistoryImport::Result result;
        QObject::connect(&job, &HistoryImport::finished, [&](const HistoryImport::Result &r) { result = r; });
        const Watch watch = watchUntil(&job, &HistoryImport::finished, [&] { job.start(file); });
        const qint64 expectedImported = shape == 0 ? 2 : 2 + hugeRecords;
        if (result.outcome != HistoryImport::Result::Outcome::imported || result.imported != expectedImported)
            state.SkipWithError(qPrintable(QStringLiteral("the import failed: ") + result.errorDescription));
        report(state, watch, 0, 100);
        state.counters["goal_longest_loop_gap_ms"] = 50;
        state.counters["record_MB"] = double(size) / 1e6;
        state.counters["left_out"] = double(result.leftOut);
        container.reset();
        BenchHistory::removeStore(path);
    }
    QFile::remove(file);
}
BENCHMARK(BM_ImportOneHugeRecord)
    ->ArgName("text_unknown_underLimit_twoUnderLimit")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ClearHistory(benchmark::State &state) {
    const QString path = BenchHistory::copyOf(historySize, QStringLiteral("clear"));
    auto container = BenchHistory::open(path);
    ModelContext &context = container->mainContext();
    ClipboardDeletionUndo undo(MonotonicClock::system());
    HistoryClearing clearing(*container, undo);
    for (auto _ : state) {
        bool cleared = false;
        qint64 clearedMs = 0;
        bool rebuilt = false;
        QElapsedTimer sinceStart;
        QObject::connect(&clearing, &HistoryClearing::finished, [&](bool ok) {
            cleared = ok;
            clearedMs = sinceStart.elapsed();
        });
        QObject::connect(&clearing, &HistoryClearing::rebuildFinished, [&](bool ok) { rebuilt = ok; });
        // Until the store file is rebuilt, which ends the operation.
        const Watch watch = watchUntil(&clearing, &HistoryClearing::rebuildFinished, [&] {
            sinceStart.start();
            clearing.start();
        });
        if (!cleared || !rebuilt || context.fetchCount(FetchDescriptor<Item>()).value() != 0)
            state.SkipWithError("the history was not cleared");
        report(state, watch, 2, 50);
        state.counters["cleared_seconds"] = double(clearedMs) / 1000.0;
        state.counters["store_MB_after"] = double(QFileInfo(path).size()) / 1e6;
    }
    container.reset();
    BenchHistory::removeStore(path);
}
BENCHMARK(BM_ClearHistory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_UsageFigures(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::prepare(historySize));
    for (auto _ : state) {
        StorageUsageQuery query(container->mainContext(), container->connectionSource());
        const Watch watch = watchUntil(&query, &StorageUsageQuery::figuresChanged, [&] { query.refresh(); });
        if (!query.figures() || query.figures()->itemCount != historySize)
            state.SkipWithError("wrong figures");
        state.counters["milliseconds"] = double(watch.elapsedMs);
        state.counters["goal_milliseconds"] = 200;
        state.counters["longest_loop_gap_ms"] = double(watch.longestGapMs);
        state.counters["total_GB"] = double(query.figures()->totalBytes) / 1e9;
    }
}
BENCHMARK(BM_UsageFigures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
