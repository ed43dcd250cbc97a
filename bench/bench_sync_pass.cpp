// A sync pass with nothing changed on a history of 100,000 items (the benchmark history: 90% texts,
// 10% images; the synchronised ones, about 80,000, are in the journal and as records on a folder
// record store in a temporary folder). Goals: the pass within 2 s, and the main thread never held
// for more than 100 ms at a time during it (50 ms during the first pass of a process). Reported:
// the pass's time, the longest stretch it held the main thread (its own measure), the longest gap
// between two turns of the event loop (measured from outside by a zero-interval timer), and
// whether the journal file was rewritten.
//
// The first pass of a process reads the whole history once; later passes follow its saves. Both
// are measured: "cold" is the first pass of a fresh pass object, "warm" a later one of the same.

#include "model/Item.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/FolderRecordStore.h"
#include "platform/store/ModelContext.h"
#include "support/BenchHistory.h"
#include "sync/CloudRecordTransport.h"
#include "sync/CloudSyncJournalFile.h"
#include "sync/CloudSyncPass.h"
#include "sync/CloudSyncStoreBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QTimer>
#include <cstdio>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

// The record store and the journal are built once (80,000 record files take minutes to write
// with an fsync each) and kept beside the benchmark history they were made from.
struct SyncedFolder {
    std::unique_ptr<ModelContainer> container;
    QString folder;
    QString root() const { return folder + QStringLiteral("/Cloud"); }
    QString journalPath() const { return folder + QStringLiteral("/KestrovaSync/journal-v1.json"); }
    QString marker() const { return folder + QStringLiteral("/complete"); }
    qsizetype records = 0;
    QString error;

    SyncedFolder() {
        const QString history = BenchHistory::prepare(historySize);
        container = BenchHistory::open(history);
        if (!container) {
            error = QStringLiteral("no history");
            return;
        }
        folder = QFileInfo(history).absolutePath() + QStringLiteral("/sync-pass-") +
                 QFileInfo(history).completeBaseName();
        if (QFile::exists(marker())) {
            records = QDir(root() + QStringLiteral("/") + platform::CloudRecord::defaultZoneName())
                          .entryList(QDir::Files)
                          .size();
            return;
        }
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        std::fprintf(stderr, "writing the records of the history to %s (once)...\n", qPrintable(folder));
        // The journal and the records as a first pass would leave them, written in bulk.
        platform::FolderRecordStore store(root());
        const auto account = store.userRecordName();
        if (!account) {
            error = account.error().description();
            return;
        }
        CloudSyncStoreBridge bridge;
        CloudSyncJournal journal;
        journal.accountID = account.value();
        journal.update(bridge.localSnapshot(container->mainContext()).value(), CloudSyncDate(760000000.0));
        CloudSyncJournalFile file(journalPath());
        if (const auto failed = file.write(journal)) {
            error = *failed;
            return;
        }
        QList<platform::CloudRecord> batch;
        const QStringList keys = journal.sortedKeys();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            platform::CloudRecord record;
            record.recordType = CloudRecordTransport::recordType();
            record.recordName = keys[i];
            record.fields.insert(CloudRecordTransport::payloadField(),
                                 journal.entries.value(keys[i]).toJson());
            batch.append(record);
            if (batch.size() == 1000 || i + 1 == keys.size()) {
                const auto saved = store.saveRecordsIfUnchanged(batch);
                if (!saved) {
                    error = saved.error().description();
                    return;
                }
                batch.clear();
            }
        }
        records = keys.size();
        QFile done(marker());
        if (!done.open(QIODevice::WriteOnly))
            error = QStringLiteral("could not mark the records complete");
    }
};

SyncedFolder &syncedFolder() {
    static SyncedFolder folder;
    return folder;
}

struct PassFigures {
    qint64 passMs = 0;
    qint64 longestStepMs = 0;
    qint64 longestGapMs = 0;
    bool succeeded = false;
    int journalWrites = 0;
};

// Runs one pass to its end while a zero-interval timer measures the event loop's longest gap.
PassFigures runPass(CloudSyncPass &pass, ModelContext &context, CloudSyncService &service) {
    PassFigures figures;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { figures.longestGapMs = std::max(figures.longestGapMs, sinceTick.restart()); });
    bool finished = false;
    QObject::connect(&service, &CloudSyncService::stateChanged,
                     [&](const CloudSyncService::SyncState &state) {
                         if (state.kind() != CloudSyncService::SyncState::Kind::syncing)
                             finished = true;
                     });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    probe.start();
    service.syncNow(&context);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.passMs = clock.elapsed();
    probe.stop();
    QObject::disconnect(&service, nullptr, nullptr, nullptr);
    figures.longestStepMs = pass.longestMainThreadStepMs();
    figures.succeeded = service.state().kind() == CloudSyncService::SyncState::Kind::success;
    figures.journalWrites = pass.journalReplacementCount();
    return figures;
}

void report(benchmark::State &state, const PassFigures &figures) {
    state.counters["pass_ms"] = double(figures.passMs);
    state.counters["longest_step_ms"] = double(figures.longestStepMs);
    state.counters["longest_loop_gap_ms"] = double(figures.longestGapMs);
    state.counters["journal_rewrites"] = double(figures.journalWrites);
    state.counters["records"] = double(syncedFolder().records);
    if (!figures.succeeded)
        state.SkipWithError("the pass did not succeed");
}

void BM_SyncPassNothingChanged(benchmark::State &state, bool warm) {
    SyncedFolder &folder = syncedFolder();
    if (!folder.error.isEmpty()) {
        state.SkipWithError(folder.error.toStdString().c_str());
        return;
    }
    ModelContext &context = folder.container->mainContext();
    const auto makePass = [&] {
        auto transport = std::make_shared<CloudRecordTransport>(
            [root = folder.root()] { return std::make_shared<platform::FolderCloudDatabase>(root); });
        return std::make_shared<CloudSyncPass>(transport, folder.journalPath());
    };
    CloudSyncService service([] { return true; }, [] { return true; });
    std::shared_ptr<CloudSyncPass> pass = makePass();
    service.setPass(CloudSyncPass::asServicePass(pass));
    if (warm)
        runPass(*pass, context, service);
    PassFigures figures;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            pass = makePass();
            service.setPass(CloudSyncPass::asServicePass(pass));
            state.ResumeTiming();
        }
        figures = runPass(*pass, context, service);
    }
    report(state, figures);
    state.counters["goal_longest_step_ms"] = warm ? 100 : 50;
}
// The share of the pass spent reading the records: every record of the folder store through the
// transport, as the pass's fetch does.
void BM_FetchAllRecords(benchmark::State &state) {
    SyncedFolder &folder = syncedFolder();
    if (!folder.error.isEmpty()) {
        state.SkipWithError(folder.error.toStdString().c_str());
        return;
    }
    qsizetype fetched = 0;
    for (auto _ : state) {
        CloudRecordTransport transport(
            [root = folder.root()] { return std::make_shared<platform::FolderCloudDatabase>(root); });
        bool finished = false;
        transport.fetchAll([&](CloudSyncTransport::Result<QList<CloudSyncEntry>> result) {
            fetched = result ? result->size() : -1;
            finished = true;
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["records"] = double(fetched);
}
BENCHMARK(BM_FetchAllRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(BM_SyncPassNothingChanged, cold, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SyncPassNothingChanged, warm, true)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
