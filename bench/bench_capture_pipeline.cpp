// How long capture holds the main thread while large copies go through it: a 1 ms timer records
// how late it fires (the longest stall) from the copy until the item is stored, for a 4K
// screenshot, a 24-megapixel JPEG file copied in a file manager, a 50 MB text (also its peak
// memory above idle, and the sidebar's counts following it) and an 8000 × 8000 image (goal: stored
// within 5 s), whose TIFF encoding is also measured alone; from the answer until it is stored
// when such an image, or a small one, is saved after asking; and a large opaque PNG with alpha, of
// 8 and of 16 bits a sample, read into its TIFF a band at a time. The clipboard is read on a
// thread of its own, as the desktop clipboard reader does; the history is a store file in a
// temporary folder.

#include "capture/CaptureRecord.h"
#include "capture/ClipboardCaptureService.h"
#include "capture/ClipboardTextClassifier.h"
#include "capture/PngBandTranscoder.h"
#include "capture/TiffImageData.h"
#include "capture/ToastWindowManager.h"
#include "model/KestrovaSchema.h"
#include "model/SensitiveContentDetector.h"
#include "model/StorageBudgetManager.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/MonotonicClock.h"
#include "platform/workspace/Workspace.h"
#include "sidebar/SidebarCountsLedger.h"
#include "support/BenchDesktop.h"
#include "support/BenchPictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

namespace {

// Another application's copy, read through the read plan on a thread of its own; the snapshot is
// announced on the main thread once read.
class ThreadedPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_count; }
    QStringList types() const override { return {}; }
    std::optional<QByteArray> data(const QString &) const override { return std::nullopt; }
    std::optional<QString> string() const override { return std::nullopt; }
    std::optional<QImage> image() const override { return std::nullopt; }
    ClipboardSnapshotPtr currentSnapshot() const override { return m_snapshot; }
    bool write(const Contents &) override { return false; }

    void copy(Contents contents) {
        const qint64 count = ++m_count;
        Q_EMIT changed();
        QPointer<ThreadedPasteboard> self(this);
        std::shared_ptr<const ClipboardReadPlan> plan = readPlan();
        std::thread([self, plan, count, contents = std::move(contents)] {
            Source source(contents);
            auto snapshot =
                std::make_shared<const ClipboardSnapshot>(readSnapshot(source, plan.get(), count));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, snapshot] {
                    if (!self)
                        return;
                    self->m_snapshot = snapshot;
                    Q_EMIT self->snapshotRead();
                },
                Qt::QueuedConnection);
        }).detach();
    }

private:
    class Source : public ClipboardTargetSource {
    public:
        explicit Source(const Contents &contents)
            : m_contents(contents) {}
        std::optional<QStringList> targets() override {
            QStringList types;
            for (const auto &[type, bytes] : m_contents)
                types << type;
            return types;
        }
        std::optional<QByteArray> transfer(const QString &target) override {
            for (const auto &[type, bytes] : m_contents) {
                if (type == target)
                    return bytes;
            }
            return std::nullopt;
        }

    private:
        const Contents &m_contents;
    };

    qint64 m_count = 0;
    ClipboardSnapshotPtr m_snapshot;
};

qint64 statusKilobytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Figures {
    double longestStallMs = 0;
    double storedAfterMs = -1;
};

// A capture service over a store in a private folder, and a 1 ms timer that measures the event
// loop's longest stall from startMeasuring() until the item is stored (and 200 ms longer: stalls
// right after the save count too).
class CaptureBench {
public:
    // With inMemoryStore, the store keeps its data in memory: the difference to the file store is
    // what writing the item to disk (write-ahead log, synchronous) costs the main thread.
    explicit CaptureBench(bool inMemoryStore) {
        ModelContainer::Configuration configuration;
        const QString history = environment.folder.path() + QStringLiteral("/History");
        QDir().mkpath(history);
        configuration.path = history + QStringLiteral("/default.store");
        if (inMemoryStore)
            configuration.location = ModelContainer::Configuration::Location::Memory;
        StoreError error;
        m_container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        if (!m_container) {
            qWarning("store: %s", qPrintable(error.description()));
            return;
        }
        ClipboardCaptureService::Dependencies dependencies = environment.dependencies(m_pasteboard);
        dependencies.privateFolder = history;
        service = std::make_unique<ClipboardCaptureService>(dependencies);
        service->setStoreWriter(m_container->storeWriter());
        service->startCapture(&m_container->mainContext());
        service->didSave = [this](const ItemPtr &, ModelContext &) {
            m_figures.storedAfterMs = double(m_clock.nsecsElapsed()) / 1e6;
            QTimer::singleShot(200, &m_loop, &QEventLoop::quit);
        };
        m_meter.setTimerType(Qt::PreciseTimer);
        m_meter.setInterval(1);
        QObject::connect(&m_meter, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_figures.longestStallMs =
                std::max(m_figures.longestStallMs, double(now - m_last - 1'000'000) / 1e6);
            m_last = now;
        });
    }
    ~CaptureBench() {
        // The service goes first: it uses the store and the pasteboard, declared after it.
        if (service)
            service->stopCapture();
        service.reset();
    }

    bool ready() const { return service != nullptr; }
    ModelContext &context() const { return m_container->mainContext(); }
    void startMeasuring() {
        m_clock.start();
        m_last = 0;
        m_meter.start();
    }
    // Copies the contents and runs the event loop until the item is stored, or for a minute.
    Figures copyAndWait(const Pasteboard::Contents &contents) {
        QTimer::singleShot(60'000, &m_loop, &QEventLoop::quit);
        QTimer::singleShot(5, &m_loop, [this, contents] { m_pasteboard.copy(contents); });
        m_loop.exec();
        m_meter.stop();
        return m_figures;
    }

    BenchCaptureEnvironment environment;
    std::unique_ptr<ClipboardCaptureService> service;

private:
    std::unique_ptr<ModelContainer> m_container;
    ThreadedPasteboard m_pasteboard;
    Figures m_figures;
    QElapsedTimer m_clock;
    QEventLoop m_loop;
    QTimer m_meter;
    qint64 m_last = 0;
};

// Copies and measures from the copy until the item is stored.
Figures captureOnce(const Pasteboard::Contents &contents, bool inMemoryStore) {
    CaptureBench bench(inMemoryStore);
    if (!bench.ready())
        return {};
    bench.startMeasuring();
    return bench.copyAndWait(contents);
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

void report(benchmark::State &state, const Figures &figures) {
    state.SetIterationTime(std::max(figures.storedAfterMs, 0.0) / 1000.0);
    state.counters["longest_stall_ms"] = figures.longestStallMs;
    state.counters["stored_after_ms"] = figures.storedAfterMs;
    state.SetLabel(state.range(0) ? "store in memory" : "store file");
}

void BM_Screenshot4K(benchmark::State &state) {
    const QByteArray png = encoded(BenchPictures::screenshotLike(3840, 2160), "png");
    for (auto _ : state)
        report(state, captureOnce({{Pasteboard::pngType, png}}, state.range(0)));
    state.counters["png_mb"] = double(png.size()) / 1e6;
}
BENCHMARK(BM_Screenshot4K)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JpegFile24Megapixels(benchmark::State &state) {
    QTemporaryDir files;
    const QString path = files.path() + QStringLiteral("/photo.jpg");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(encoded(BenchPictures::screenshotLike(6000, 4000), "jpeg", 90));
    }
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    for (auto _ : state)
        report(state, captureOnce({{Pasteboard::uriListType, url + "\r\n"},
                                   {QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url},
                                   {Pasteboard::textType, path.toUtf8()}},
                                  state.range(0)));
}
BENCHMARK(BM_JpegFile24Megapixels)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

QByteArray text50MB() {
    QByteArray text;
    text.reserve(50'000'000);
    const QByteArray line = "Lines of an exported log, with numbers 12345 and words that repeat; ";
    while (text.size() + line.size() < 50'000'000)
        text += line;
    return text;
}

// The two checks of the pipeline's worker on the same text, alone: what they cost of the wait.
void BM_Text50MBChecks(benchmark::State &state) {
    const QString text = QString::fromUtf8(text50MB());
    const QString trimmed = text.trimmed();
    for (auto _ : state) {
        if (state.range(0))
            benchmark::DoNotOptimize(ClipboardTextClassifier::classifyClipboardText(trimmed));
        else
            benchmark::DoNotOptimize(SensitiveContentDetector::sensitiveContentReason(text));
    }
    state.SetLabel(state.range(0) ? "classify" : "sensitive content");
}
BENCHMARK(BM_Text50MBChecks)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Text50MB(benchmark::State &state) {
    const QByteArray text = text50MB();
    for (auto _ : state) {
        const qint64 idle = statusKilobytes("VmRSS:");
        resetPeakMemory();
        const Figures figures = captureOnce({{Pasteboard::textType, text}}, state.range(0));
        const qint64 peak = statusKilobytes("VmHWM:");
        report(state, figures);
        state.counters["peak_above_idle_mb"] = double(peak - idle) / 1024;
        state.counters["peak_above_idle_x_size"] = double(peak - idle) * 1024 / double(text.size());
    }
}
BENCHMARK(BM_Text50MB)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same text stored while the sidebar's counts follow the store, as the dashboard's do: the
// longest stall from the copy until 200 ms after it is stored (goal: 30 ms, capture's own work on
// the main thread), and the main thread's time from the save's announcement to the counts
// delivered, which read the stored item's share without reading its row.
void BM_Text50MBCounted(benchmark::State &state) {
    const QByteArray text = text50MB();
    for (auto _ : state) {
        CaptureBench bench(false);
        if (!bench.ready()) {
            state.SkipWithError("no store");
            return;
        }
        ModelContext &context = bench.context();
        QElapsedTimer counting;
        double countsMs = 0;
        QObject::connect(&context, &ModelContext::didSave, [&] { counting.start(); });
        SidebarCountsLedger ledger(context);
        QObject::connect(&context, &ModelContext::didSave, [&] {
            (void)ledger.counts();
            countsMs = std::max(countsMs, double(counting.nsecsElapsed()) / 1e6);
        });
        (void)ledger.counts();
        bench.startMeasuring();
        const Figures figures = bench.copyAndWait({{Pasteboard::textType, text}});
        state.SetIterationTime(std::max(figures.storedAfterMs, 0.0) / 1000.0);
        state.counters["longest_stall_ms"] = figures.longestStallMs;
        state.counters["goal_stall_ms"] = 30;
        state.counters["counts_after_save_ms"] = countsMs;
        state.counters["stored_after_ms"] = figures.storedAfterMs;
        state.counters["full_counts"] = ledger.fullCountCount();
    }
}
BENCHMARK(BM_Text50MBCounted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Image8000x8000(benchmark::State &state) {
    const QByteArray png = encoded(BenchPictures::screenshotLike(8000, 8000), "png", 90);
    for (auto _ : state)
        report(state, captureOnce({{Pasteboard::pngType, png}}, state.range(0)));
    state.counters["goal_stored_after_ms"] = 5000;
}
BENCHMARK(BM_Image8000x8000)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// With "Ask Before Saving": copies, waits for the question, answers Save as the notification's
// action does, and measures from the answer until the item is stored.
Figures answerSaveOnce(const Pasteboard::Contents &contents) {
    CaptureBench bench(false);
    if (!bench.ready())
        return {};
    bench.environment.defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    QTimer question;
    question.setInterval(10);
    QObject::connect(&question, &QTimer::timeout, [&] {
        QHash<QString, std::function<void()>> &pending = bench.environment.toast.pendingSaves();
        if (pending.isEmpty() || bench.service->hasPendingCopies())
            return;
        question.stop();
        const std::function<void()> save = pending.take(pending.constBegin().key());
        bench.startMeasuring();
        save();
    });
    question.start();
    return bench.copyAndWait(contents);
}

// Answering Save for an 8000 x 8000 image that waited in its file, and for a small one, whose
// longest stall is the goal the large one's stays within a few ms of.
void BM_SaveAfterAsking(benchmark::State &state) {
    const int side = state.range(0) ? 8000 : 200;
    const QByteArray png = encoded(BenchPictures::screenshotLike(side, side), "png", 90);
    for (auto _ : state) {
        const Figures figures = answerSaveOnce({{Pasteboard::pngType, png}});
        state.SetIterationTime(std::max(figures.storedAfterMs, 0.0) / 1000.0);
        state.counters["longest_stall_ms"] = figures.longestStallMs;
        state.counters["stored_after_ms"] = figures.storedAfterMs;
    }
    state.SetLabel(state.range(0) ? "8000 x 8000" : "200 x 200");
}
BENCHMARK(BM_SaveAfterAsking)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The TIFF encoding of that image alone: Qt's writer on one core (what capture did before), and
// the strips coded on several threads into the same bytes.
void BM_TiffEncode8000x8000(benchmark::State &state) {
    const QImage image = BenchPictures::screenshotLike(8000, 8000);
    qint64 size = 0;
    for (auto _ : state) {
        if (state.range(0)) {
            size = TiffImageData::encode(image).value_or(QByteArray()).size();
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "tiff");
            writer.setCompression(1);
            writer.write(image);
            size = bytes.size();
        }
    }
    state.counters["tiff_mb"] = double(size) / 1e6;
    state.SetLabel(state.range(0) ? "strips on several threads" : "Qt's writer");
}
BENCHMARK(BM_TiffEncode8000x8000)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 4000 × 4000 PNG with an alpha channel but no translucent pixel, read a band at a time into its
// TIFF and preview alone: 8 bits a sample (arg 0), kept as 8-bit RGB, or 16 (arg 1), kept as
// 16-bit RGB.
void BM_OpaquePngWithAlphaTranscoded(benchmark::State &state) {
    const bool wide = state.range(0) == 1;
    const QByteArray png = encoded(BenchPictures::screenshotLike(4000, 4000)
                                       .convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32),
                                   "png");
    qint64 size = 0;
    for (auto _ : state)
        size = PngBandTranscoder::transcode(png, CaptureRecord::previewPixelLimit)
                   .value_or(PngBandTranscoder::Transcoded())
                   .tiff.size();
    state.counters["tiff_mb"] = double(size) / 1e6;
    state.SetLabel(wide ? "16-bit RGBA" : "8-bit RGBA");
}
BENCHMARK(BM_OpaquePngWithAlphaTranscoded)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
