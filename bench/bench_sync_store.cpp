// The record stores under the sync transport: the first upload of 10,000 items to the folder store,
// on a quiet disk and on a busy one (goal: at most 30 s either way, each record flushed to the disk
// before it counts as saved), and to a WebDAV server of this computer (Apache httpd with mod_dav,
// started by the benchmark on 127.0.0.1; goal: at most 30 s), sent as the sync pass sends them;
// and a full read of 100,000 records from the folder store (the fetch that starts every pass; the
// pass with nothing changed has 2 s in all). Texts are 50 B to 5 KB of words, as in the benchmark
// history. The longest time the main thread spent without returning to its event loop during the
// read is reported as max_main_thread_block_ms (goal: at most 100 ms).
//
// The busy disk is made by the benchmark itself (BenchDiskLoad): a thread writing 256 KB chunks to a
// file beside the sync folder and flushing each one, for as long as the upload runs.

#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/FolderRecordStore.h"
#include "platform/cloud/WebDavCloudDatabase.h"
#include "support/ApacheDavServer.h"
#include "support/BenchDiskLoad.h"
#include "sync/CloudRecordTransport.h"
#include "sync/CloudSyncPass.h"
#include "sync/CloudSyncRecordKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <sys/stat.h>

namespace {

CloudSyncEntry textEntry(int n, QRandomGenerator &random) {
    const int length = 50 + int(random.bounded(4951));
    QString text;
    text.reserve(length + 10);
    while (text.size() < length) {
        const int word = 2 + int(random.bounded(8));
        for (int c = 0; c < word; ++c)
            text.append(QChar(u'a' + random.bounded(26)));
        text.append(QLatin1Char(' '));
    }
    CloudSyncPayload p;
    p.kind = CloudSyncPayload::Kind::item;
    p.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    p.contentType = QStringLiteral("text");
    p.textContent = text;
    p.sourceApp = QStringLiteral("Editor");
    p.timestamp = CloudSyncDate(760000000.0 + n);
    p.isPinned = false;
    p.categoryIDs = QList<QUuid>{};
    return CloudSyncEntry{p.recordKey(), p, CloudSyncDate(760000001.0 + n),
                          QUuid::fromString(u"0e1d2c3b-4a59-4867-9564-738291a0b1c2")};
}

template <typename R, typename Start> std::optional<R> await(Start start) {
    std::optional<R> result;
    start([&result](R value) { result.emplace(std::move(value)); });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return result;
}

QList<CloudSyncEntry> entriesToUpload() {
    QRandomGenerator random(42);
    QList<CloudSyncEntry> entries;
    for (int n = 0; n < 10'000; ++n)
        entries.append(textEntry(n, random));
    // The pass uploads in key order.
    std::sort(entries.begin(), entries.end(),
              [](const CloudSyncEntry &a, const CloudSyncEntry &b) { return a.key < b.key; });
    return entries;
}

// A first upload as the pass makes it: the account asked, a fetch of the empty store, then for
// each batch of entries the pass would send the account asked again and one save request, each
// awaited before the next. The error, if any.
std::optional<QString> uploadAll(CloudRecordTransport &transport, const QList<CloudSyncEntry> &entries) {
    const auto askAccount = [&]() -> std::optional<QString> {
        auto account =
            await<CloudSyncTransport::Result<QString>>([&](auto done) { transport.accountIdentifier(done); });
        return account->ok() ? std::nullopt : std::optional(account->error().description());
    };
    if (auto error = askAccount())
        return error;
    auto fetched = await<CloudSyncTransport::Result<QList<CloudSyncEntry>>>(
        [&](auto done) { transport.fetchAll(done); });
    if (!fetched->ok())
        return fetched->error().description();
    CloudSyncJournal journal;
    for (const CloudSyncEntry &entry : entries)
        journal.entries.insert(entry.key, entry);
    const QStringList keys = journal.sortedKeys();
    for (qsizetype position = 0; position < keys.size();) {
        const QList<CloudSyncEntry> batch = CloudSyncPass::nextUploadBatch(keys, position, journal);
        if (auto error = askAccount())
            return error;
        auto outcomes =
            await<QList<std::optional<CloudSyncFailure>>>([&](auto done) { transport.saveAll(batch, done); });
        for (const std::optional<CloudSyncFailure> &outcome : *outcomes) {
            if (outcome)
                return outcome->description();
        }
    }
    return std::nullopt;
}

void BM_FolderFirstUploadOf10000Items(benchmark::State &state, bool busyDisk) {
    const QList<CloudSyncEntry> entries = entriesToUpload();
    qint64 loadFlushes = 0;
    for (auto _ : state) {
        // Making the folder and removing its 10,000 files afterwards are not part of the upload.
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        std::optional<BenchDiskLoad> load;
        if (busyDisk) {
            load.emplace(folder->path());
            std::fprintf(stderr, "busy disk: %s\n", qPrintable(load->description()));
        }
        auto database =
            std::make_shared<platform::FolderCloudDatabase>(folder->filePath(QStringLiteral("Cloud")));
        CloudRecordTransport transport([database] { return database; });
        state.ResumeTiming();
        const auto error = uploadAll(transport, entries);
        state.PauseTiming();
        if (load)
            loadFlushes = load->stop();
        folder.reset();
        state.ResumeTiming();
        if (error) {
            state.SkipWithError(error->toStdString().c_str());
            return;
        }
    }
    state.counters["records"] = 10'000;
    state.counters["goal_s"] = 30;
    if (busyDisk)
        state.counters["load_flushes"] = double(loadFlushes);
}
BENCHMARK_CAPTURE(BM_FolderFirstUploadOf10000Items, quietDisk, false)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FolderFirstUploadOf10000Items, busyDisk, true)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_WebDavFirstUploadOf10000Items(benchmark::State &state) {
    const QList<CloudSyncEntry> entries = entriesToUpload();
    const QString user = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-password");
    for (auto _ : state) {
        ApacheDavServer server(user, password);
        if (!server.start()) {
            state.SkipWithError(("no WebDAV server: " + server.failure()).toStdString().c_str());
            return;
        }
        auto database = std::make_shared<platform::WebDavCloudDatabase>(
            server.url(), user,
            [password](const QString &, const QString &) { return std::optional(password); });
        CloudRecordTransport transport([database] { return database; });
        if (const auto error = uploadAll(transport, entries)) {
            state.SkipWithError(error->toStdString().c_str());
            return;
        }
    }
    state.counters["records"] = 10'000;
    state.counters["goal_s"] = 30;
}
BENCHMARK(BM_WebDavFirstUploadOf10000Items)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// 100,000 records written once into the benchmark data folder and reused by later runs.
QString folderOf100000Records() {
    const QString root = QStringLiteral(KESTROVA_BENCH_DATA_DIR) + QStringLiteral("/sync-store-100k");
    const QString done =
        QStringLiteral(KESTROVA_BENCH_DATA_DIR) + QStringLiteral("/sync-store-100k.complete");
    if (QFile::exists(done))
        return root;
    QDir(root).removeRecursively();
    QDir().mkpath(QStringLiteral(KESTROVA_BENCH_DATA_DIR));
    platform::FolderRecordStore store(root);
    if (!store.accountStatus().ok())
        return {};
    const QString zone = root + QStringLiteral("/_defaultZone/");
    QDir().mkpath(zone);
    ::chmod(QFile::encodeName(zone).constData(), 0700);
    QRandomGenerator random(7);
    for (int n = 0; n < 100'000; ++n) {
        const CloudSyncEntry entry = textEntry(n, random);
        platform::CloudRecord record;
        record.recordType = CloudRecordTransport::recordType();
        record.recordName = entry.key;
        record.changeTag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.modificationDate = QDateTime::currentDateTimeUtc();
        record.fields.insert(CloudRecordTransport::payloadField(), entry.toJson());
        QFile file(zone + entry.key + QStringLiteral(".json"));
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return {};
        file.write(platform::CloudRecordFile::encode(record, true));
    }
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
    return root;
}

// The service keeps one transport and one database for its life: the first read is cold, every
// later pass reads with the records and entries it already knows.
void BM_FolderFullReadOf100000Records(benchmark::State &state) {
    const QString root = folderOf100000Records();
    if (root.isEmpty()) {
        state.SkipWithError("could not prepare the records");
        return;
    }
    auto database = std::make_shared<platform::FolderCloudDatabase>(root);
    CloudRecordTransport transport([database] { return database; });
    qint64 longestBlock = 0;
    int reads = 0;
    for (auto _ : state) {
        // A timer that fires whenever the loop is free: the gaps between its firings are the
        // times the main thread was held.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestBlock = std::max(longestBlock, sinceTick.restart()); });
        ticker.start();
        QElapsedTimer elapsed;
        elapsed.start();
        auto fetched = await<CloudSyncTransport::Result<QList<CloudSyncEntry>>>(
            [&](auto done) { transport.fetchAll(done); });
        ticker.stop();
        if (!fetched->ok()) {
            state.SkipWithError(fetched->error().description().toStdString().c_str());
            return;
        }
        if (fetched->value().size() != 100'000) {
            state.SkipWithError("not every record was read");
            return;
        }
        state.counters[reads++ == 0 ? "first_read_ms" : "later_read_ms"] = double(elapsed.elapsed());
    }
    state.counters["records"] = 100'000;
    state.counters["max_main_thread_block_ms"] = double(longestBlock);
}
BENCHMARK(BM_FolderFullReadOf100000Records)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
