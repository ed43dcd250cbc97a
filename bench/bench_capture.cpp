// Capture figures: an idle tick, a new text copy checked and saved into a history of 100,000
// items, the code heuristic and the sensitive-content detector on large texts, and, in a desktop
// session (`tests/support/run-in-session.sh`, which `make bench` uses for this program), copies
// made by another process 300 ms and 100 ms apart: how many are captured and how long each takes
// to reach the store; copies made by separate short-lived processes 50 ms apart: how many of
// those that became the clipboard's owner are stored; a 50 MB text and an 8000 x 8000 image
// copied by another application; and small PNGs of 16000 x 16000 pictures in every form, with the
// memory they take.
//
// This program has its own main: the clipboard needs a GUI application object, so the support
// library's console main is not linked in.

#include "capture/ClipboardCaptureService.h"
#include "capture/ClipboardTextClassifier.h"
#include "capture/ToastWindowManager.h"
#include "model/KestrovaSchema.h"
#include "model/SensitiveContentDetector.h"
#include "model/StorageBudgetManager.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/MonotonicClock.h"
#include "platform/workspace/Workspace.h"
#include "platform/xcb/XcbSelectionConnection.h"
#include "support/BenchDesktop.h"
#include "support/BenchHistory.h"
#include "support/BenchPictures.h"
#include "support/EventLoopStallMeter.h"
#include "support/LibpngWriter.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A clipboard in memory, for the figures that are about the checks and the store.
class MemoryPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_count; }
    QStringList types() const override { return {textType}; }
    std::optional<QByteArray> data(const QString &type) const override {
        return type == textType ? std::optional<QByteArray>(m_text.toUtf8()) : std::nullopt;
    }
    std::optional<QString> string() const override { return m_text; }
    std::optional<QImage> image() const override { return std::nullopt; }
    ClipboardSnapshotPtr currentSnapshot() const override {
        auto snapshot = std::make_shared<ClipboardSnapshot>();
        snapshot->changeCount = m_count;
        snapshot->types = {textType};
        snapshot->data.insert(textType, m_text.toUtf8());
        snapshot->text = m_text;
        return snapshot;
    }
    bool write(const Contents &) override { return false; }
    void copyText(const QString &text) {
        m_text = text;
        ++m_count;
    }

private:
    QString m_text;
    qint64 m_count = 0;
};

using Environment = BenchCaptureEnvironment;

std::unique_ptr<ModelContainer> memoryStore() {
    ModelContainer::Configuration configuration;
    configuration.location = ModelContainer::Configuration::Location::Memory;
    StoreError error;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    container->mainContext().setAutosaveEnabled(false);
    return container;
}

bool hasX11Clipboard() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void BM_TickWithoutChange(benchmark::State &state) {
    Environment environment;
    XcbPasteboard pasteboard;
    auto store = memoryStore();
    ClipboardCaptureService service(environment.dependencies(pasteboard));
    for (auto _ : state)
        service.handleTick(store->mainContext());
    state.SetLabel(hasX11Clipboard() ? "X11 clipboard" : "offscreen clipboard");
}
BENCHMARK(BM_TickWithoutChange);

void BM_NewTextCopySavedIn100kHistory(benchmark::State &state) {
    auto container = BenchHistory::open(BenchHistory::copyOf(100'000, QStringLiteral("capture-new-copies")));
    Environment environment;
    MemoryPasteboard pasteboard;
    ClipboardCaptureService service(environment.dependencies(pasteboard));
    service.didSave = nullptr; // the figure is the capture and the save, not what follows
    int n = 0;
    const QString body = QStringLiteral(
        "Notes from the planning meeting: the release moves to the second week, the team reviews "
        "open issues on Thursday and the documentation gets a new section on settings. ");
    auto count = [&] {
        const auto result = container->mainContext().fetchCount(FetchDescriptor<Item>());
        return result ? *result : qint64(-1);
    };
    const qint64 before = count();
    for (auto _ : state) {
        pasteboard.copyText(body + QString::number(n++));
        service.handleTick(container->mainContext());
        // The copy is prepared off the main thread; the figure runs until it is saved.
        while (service.hasPendingCopies())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    const qint64 after = count();
    state.counters["saved"] = double(after - before);
    state.counters["copies"] = double(n);
}
BENCHMARK(BM_NewTextCopySavedIn100kHistory)->Iterations(300)->Unit(benchmark::kMillisecond);

QString oneMegabyteLine(const QString &piece) {
    QString text;
    text.reserve(1'050'000);
    while (text.size() < 1'000'000)
        text += piece;
    return text;
}

QString hundredThousandLines(const QStringList &pieces) {
    QString text;
    for (int i = 0; i < 100'000; ++i)
        text += pieces[i % pieces.size()] + QLatin1Char('\n');
    return text.trimmed();
}

const QString codeLine = QStringLiteral("let value = compute(x) + 42; call(a) then (b) more words ");
const QStringList codeLines{QStringLiteral("import os"), QStringLiteral("x = foo(bar) + 1"),
                            QStringLiteral("plain words on a line"), QStringLiteral("    return x;"),
                            QStringLiteral("def f(a): pass")};
const QString mixedLine =
    QStringLiteral("word 1234-5678 Abc!x1 sk-short eyJabc.def GB82 WEST ghp_x password ");
const QStringList mixedLines{QStringLiteral("Lunch at noon with the team"),
                             QStringLiteral("order 1234 5678 9012"),
                             QStringLiteral("see https://example.com/a/b"), QStringLiteral("token: abc"),
                             QStringLiteral("GB82 WEST 1234 5698 7654 31")};

void BM_LooksLikeCode(benchmark::State &state, const QString &text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipboardTextClassifier::looksLikeCode(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK_CAPTURE(BM_LooksLikeCode, one_megabyte_line, oneMegabyteLine(codeLine))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LooksLikeCode, parentheses_line, oneMegabyteLine(QStringLiteral("f(x) (y) ")))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LooksLikeCode, hundred_thousand_lines, hundredThousandLines(codeLines))
    ->Unit(benchmark::kMillisecond);

void BM_SensitiveContent(benchmark::State &state, const QString &text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SensitiveContentDetector::sensitiveContentReason(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK_CAPTURE(BM_SensitiveContent, one_megabyte_line, oneMegabyteLine(mixedLine))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SensitiveContent, digit_runs_line,
                  oneMegabyteLine(QStringLiteral("1 2-3 4 5 6 7 8 9 0 ")))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SensitiveContent, hundred_thousand_lines, hundredThousandLines(mixedLines))
    ->Unit(benchmark::kMillisecond);

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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

QByteArray text50MB() {
    QByteArray text;
    text.reserve(50'000'000);
    const QByteArray line = "Lines of an exported log, with numbers 12345 and words that repeat; ";
    while (text.size() + line.size() < 50'000'000)
        text += line;
    return text;
}

QByteArray png8000x8000() {
    const QImage image = BenchPictures::screenshotLike(8000, 8000);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// What a copy made by another application cost: the event loop's longest stall (a 1 ms timer) from
// the copy until 200 ms after it is stored, with the main thread's work and its wait for a
// processor within that stall, the peak of resident memory above idle, and resident memory above
// idle 10 s after it was stored (or 10 s after the copy, when it is not).
struct CopyFigures {
    double storedAfterMs = -1; // -1: not stored
    double longestStallMs = 0;
    double longestWorkMs = 0;
    double longestStallWorkMs = 0;
    double longestStallRunWaitMs = 0;
    qint64 peakAboveIdleKb = 0;
    qint64 afterAboveIdleKb = 0;
};

// The session tests' clipboard owner offers the bytes under the type, as a user copies: the
// clipboard is read from that process over X11 and the copy stored in a store file by its writer.
CopyFigures copyFromAnotherApplication(const QString &type, const QByteArray &bytes, int waitMs = 60'000) {
    QTemporaryDir files;
    const QString payload = files.filePath(QStringLiteral("copy"));
    {
        QFile file(payload);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    Environment environment;
    ModelContainer::Configuration configuration;
    QDir().mkpath(environment.folder.path() + QStringLiteral("/History"));
    configuration.path = environment.folder.path() + QStringLiteral("/History/default.store");
    StoreError error;
    auto container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    XcbPasteboard pasteboard;
    ClipboardCaptureService::Dependencies dependencies = environment.dependencies(pasteboard);
    dependencies.privateFolder = environment.folder.path() + QStringLiteral("/History");
    ClipboardCaptureService service(dependencies);
    service.setStoreWriter(container->storeWriter());
    service.startCapture(&container->mainContext());

    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                {QStringLiteral("--instance"), QStringLiteral("owner"), QStringLiteral("--class"),
                 QStringLiteral("Owner"), QStringLiteral("--format"), type + QLatin1Char('=') + payload});
    QByteArray output;
    QElapsedTimer waiting;
    waiting.start();
    while (!output.contains("active") && waiting.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        output += owner.readAllStandardOutput();
    }
    // Settle, then take idle memory.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const qint64 idle = statusKilobytes("VmRSS:");
    resetPeakMemory();

    CopyFigures figures;
    EventLoopStallMeter stalls;
    QElapsedTimer clock;
    QEventLoop loop;
    service.didSave = [&](const ItemPtr &, ModelContext &) {
        figures.storedAfterMs = double(clock.nsecsElapsed()) / 1e6;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    };
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    // A copy that is not stored ends the wait once it has been read from the clipboard and neither
    // capture nor the store's writer has anything left of it (three looks in a row).
    const qint64 changeBefore = pasteboard.changeCount();
    QTimer refused;
    int idleLooks = 0;
    refused.setInterval(100);
    QObject::connect(&refused, &QTimer::timeout, [&] {
        const ClipboardSnapshotPtr read = pasteboard.currentSnapshot();
        const bool idle = pasteboard.changeCount() > changeBefore && read &&
                          read->changeCount == pasteboard.changeCount() && !service.hasPendingCopies() &&
                          container->storeWriter()->pendingCount() == 0;
        idleLooks = idle ? idleLooks + 1 : 0;
        if (idleLooks == 3 && figures.storedAfterMs < 0)
            loop.quit();
    });
    refused.start();
    clock.start();
    stalls.start();
    owner.write("copy\n");
    loop.exec();
    refused.stop();
    stalls.stop();
    figures.longestStallMs = stalls.figures().longestStallMs;
    figures.longestWorkMs = stalls.figures().longestWorkMs;
    figures.longestStallWorkMs = stalls.figures().longestStallWorkMs;
    figures.longestStallRunWaitMs = stalls.figures().longestStallRunWaitMs;
    figures.peakAboveIdleKb = statusKilobytes("VmHWM:") - idle;

    QEventLoop later;
    QTimer::singleShot(10'000, &later, &QEventLoop::quit);
    later.exec();
    figures.afterAboveIdleKb = statusKilobytes("VmRSS:") - idle;

    service.stopCapture();
    owner.closeWriteChannel();
    owner.waitForFinished(10'000);
    return figures;
}

// Another application copies a 50 MB text (arg 0) or an 8000 x 8000 PNG (arg 1). Goals: longest
// stall 50 ms, peak above idle 3 times the copied bytes, 20 MB above idle 10 s after it is stored.
void BM_LargeCopyFromAnotherApplication(benchmark::State &state) {
    if (!hasX11Clipboard() || QStringLiteral(KESTROVA_CLIPBOARD_OWNER).isEmpty()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const bool image = state.range(0) == 1;
    const QByteArray bytes = image ? png8000x8000() : text50MB();
    for (auto _ : state) {
        const CopyFigures figures = copyFromAnotherApplication(
            image ? QStringLiteral("image/png") : QStringLiteral("text/plain"), bytes);
        state.SetIterationTime(std::max(figures.storedAfterMs, 0.0) / 1000.0);
        state.counters["stored_after_ms"] = figures.storedAfterMs;
        state.counters["longest_stall_ms"] = figures.longestStallMs;
        state.counters["longest_main_thread_work_ms"] = figures.longestWorkMs;
        state.counters["longest_stall_work_ms"] = figures.longestStallWorkMs;
        state.counters["longest_stall_run_wait_ms"] = figures.longestStallRunWaitMs;
        state.counters["goal_stall_ms"] = 50;
        state.counters["peak_above_idle_x_copy"] =
            double(figures.peakAboveIdleKb) * 1024 / double(bytes.size());
        state.counters["goal_peak_x_copy"] = 3;
        state.counters["rss_above_idle_10s_later_mb"] = double(figures.afterAboveIdleKb) / 1024;
        state.counters["goal_rss_above_idle_mb"] = 20;
    }
    state.SetLabel(image ? "8000 x 8000 PNG" : "50 MB text");
}
BENCHMARK(BM_LargeCopyFromAnotherApplication)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A PNG of one colour and 16000 x 16000 pixels, written by libpng in the form asked for: a few
// hundred kilobytes at most that decode to up to 2 GB.
QByteArray singleColourPng(int colorType, int bitDepth, bool interlaced) {
    LibpngPicture picture{16000, 16000, colorType, bitDepth, interlaced, {}, {}};
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        picture.beforePixels = [](png_structp png, png_infop info) {
            const png_color colours[2] = {{200, 40, 40}, {40, 40, 200}};
            png_set_PLTE(png, info, colours, 2);
        };
    }
    picture.fillRow = [colorType](int, std::vector<png_byte> &row) {
        std::fill(row.begin(), row.end(), colorType == PNG_COLOR_TYPE_PALETTE ? 1 : 0x5a);
    };
    return writtenByLibpng(picture);
}

// The figures of one copy of a large picture from a PNG of `pngBytes`: the peak's goal is 3 times
// the larger of the PNG and the 24 MB of rows the band reader keeps in flight.
void reportLargePictureCopy(benchmark::State &state, const CopyFigures &figures, qint64 pngBytes) {
    state.SetIterationTime(std::max(figures.storedAfterMs, 0.0) / 1000.0);
    state.counters["stored_after_ms"] = figures.storedAfterMs;
    state.counters["longest_stall_ms"] = figures.longestStallMs;
    state.counters["png_kb"] = double(pngBytes) / 1024;
    state.counters["peak_above_idle_mb"] = double(figures.peakAboveIdleKb) / 1024;
    state.counters["goal_peak_mb"] = 3 * std::max(double(pngBytes) / (1024 * 1024), 24.0);
    state.counters["rss_above_idle_10s_later_mb"] = double(figures.afterAboveIdleKb) / 1024;
}

// Another application copies a small PNG of a 16000 x 16000 picture of one colour, in each form
// (arg): 0 1-bit grey, 1 8-bit grey, 2 8-bit palette, 3 interlaced 8-bit RGB, 4 16-bit RGB, 5 8-bit
// RGB. It is stored through the band reader, whose rows in flight are kept within 24 MB, or refused
// with a log line (interlaced: larger than a whole decode may be; 16-bit RGB: 2 GB decoded, more
// than any image may take). Figures: stored or not, the peak of resident memory above idle (goal: 3
// times the larger of the PNG and those 24 MB), what stays 10 s later.
void BM_SmallPngOfALargePicture(benchmark::State &state) {
    if (!hasX11Clipboard() || QStringLiteral(KESTROVA_CLIPBOARD_OWNER).isEmpty()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const struct {
        const char *label;
        int colorType;
        int bitDepth;
        bool interlaced;
    } forms[] = {
        {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, false},       {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8, false},
        {"8-bit palette", PNG_COLOR_TYPE_PALETTE, 8, false}, {"interlaced RGB", PNG_COLOR_TYPE_RGB, 8, true},
        {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16, false},       {"8-bit RGB", PNG_COLOR_TYPE_RGB, 8, false},
    };
    const auto &form = forms[state.range(0)];
    const QByteArray png = singleColourPng(form.colorType, form.bitDepth, form.interlaced);
    for (auto _ : state) {
        const CopyFigures figures = copyFromAnotherApplication(QStringLiteral("image/png"), png, 30'000);
        reportLargePictureCopy(state, figures, png.size());
        state.counters["stored"] = figures.storedAfterMs >= 0 ? 1 : 0;
    }
    state.SetLabel(form.label);
}
BENCHMARK(BM_SmallPngOfALargePicture)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same kind of picture copied as a file from a file manager (a text/uri-list naming the PNG
// file), in each form (arg): 0 8-bit grey, 1 1-bit grey, 2 interlaced 8-bit grey. It is read as
// copied image data is: stored through the band reader, or refused with a log line (interlaced:
// larger than a whole decode may be) and kept as a copied file. Figures and goals as above.
void BM_LargePictureCopiedAsAFile(benchmark::State &state) {
    if (!hasX11Clipboard() || QStringLiteral(KESTROVA_CLIPBOARD_OWNER).isEmpty()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const struct {
        const char *label;
        int bitDepth;
        bool interlaced;
    } forms[] = {{"8-bit grey", 8, false}, {"1-bit grey", 1, false}, {"interlaced 8-bit grey", 8, true}};
    const auto &form = forms[state.range(0)];
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("picture.png"));
    qint64 pngBytes = 0;
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        pngBytes = file.write(singleColourPng(PNG_COLOR_TYPE_GRAY, form.bitDepth, form.interlaced));
    }
    const QByteArray uriList = QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    for (auto _ : state)
        reportLargePictureCopy(
            state, copyFromAnotherApplication(QStringLiteral("text/uri-list"), uriList, 30'000), pngBytes);
    state.SetLabel(form.label);
}
BENCHMARK(BM_LargePictureCopiedAsAFile)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Another process copies 100 texts at a fixed interval; capture runs as in the application.
void BM_CopiesFromAnotherProcess(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const int copies = 100;
    const int interval = int(state.range(0));
    for (auto _ : state) {
        Environment environment;
        XcbPasteboard pasteboard;
        auto store = memoryStore();
        ClipboardCaptureService service(environment.dependencies(pasteboard));
        QHash<QString, qint64> savedAt;
        service.didSave = [&](const ItemPtr &item, ModelContext &) {
            savedAt.insert(item->textContent().value_or(QString()), monotonicNanoseconds());
        };
        service.startCapture(&store->mainContext());

        const QString prefix = QStringLiteral("copy number");
        QProcess owner;
        owner.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                    {QStringLiteral("--instance"), QStringLiteral("owner"), QStringLiteral("--class"),
                     QStringLiteral("Owner"), QStringLiteral("--sequence"), QString::number(copies),
                     QStringLiteral("--interval"), QString::number(interval), QStringLiteral("--prefix"),
                     prefix});
        QHash<QString, qint64> copiedAt;
        QByteArray output;
        bool done = false;
        const qint64 deadline =
            monotonicNanoseconds() + qint64(copies) * interval * 1'000'000 + 60'000'000'000;
        while (!done && monotonicNanoseconds() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            output += owner.readAllStandardOutput();
            while (output.contains('\n')) {
                const QByteArray line = output.left(output.indexOf('\n'));
                output.remove(0, line.size() + 1);
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "copied")
                    copiedAt.insert(prefix + QLatin1Char(' ') + QString::fromLatin1(parts[1]),
                                    parts[2].toLongLong());
                done = done || line == "done";
            }
        }
        // Let capture deal with the last copy before the owner leaves.
        const qint64 settle = monotonicNanoseconds() + 2'000'000'000;
        auto allSaved = [&] {
            for (auto it = copiedAt.cbegin(); it != copiedAt.cend(); ++it) {
                if (!savedAt.contains(it.key()))
                    return false;
            }
            return true;
        };
        while (monotonicNanoseconds() < settle && !allSaved())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        owner.closeWriteChannel();
        owner.waitForFinished(5000);
        service.stopCapture();

        int captured = 0;
        qint64 worst = 0;
        qint64 total = 0;
        for (auto it = copiedAt.cbegin(); it != copiedAt.cend(); ++it) {
            const auto saved = savedAt.constFind(it.key());
            if (saved == savedAt.cend())
                continue;
            ++captured;
            const qint64 latency = *saved - it.value();
            worst = std::max(worst, latency);
            total += latency;
        }
        state.SetIterationTime(double(copies) * interval / 1000.0);
        state.counters["copied"] = double(copiedAt.size());
        state.counters["captured"] = double(captured);
        state.counters["latency_mean_ms"] = captured ? double(total) / captured / 1e6 : 0;
        state.counters["latency_max_ms"] = double(worst) / 1e6;
    }
}
BENCHMARK(BM_CopiesFromAnotherProcess)
    ->Arg(300)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Separate short-lived processes each copy one text, started 50 ms apart (arg: the interval), as
// quick copies from several applications or a script's come. A process that starts late may take
// the clipboard only just before the next one does, so not every copy is the clipboard's owner
// long enough for anyone to read it: a watcher of its own (XFixes owner notices, as any client
// sees them) counts the copies that became the owner, and the figure is how many of those capture
// stored (goal 90 %). The reader's log says why each lost copy was lost.
void BM_CopiesBySeparateProcessesStored(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("kestrova.clipboard.info=true"));
    const int copies = 100;
    const int interval = int(state.range(0));
    for (auto _ : state) {
        Environment environment;
        XcbPasteboard pasteboard;
        auto store = memoryStore();
        ClipboardCaptureService service(environment.dependencies(pasteboard));
        QSet<QString> stored;
        service.didSave = [&](const ItemPtr &item, ModelContext &) {
            stored.insert(item->textContent().value_or(QString()));
        };
        service.startCapture(&store->mainContext());
        const quint32 manager = pasteboard.clipboardManager() ? pasteboard.clipboardManager()->window() : 0;

        XcbSelectionConnection watcher(QByteArray(), "CLIPBOARD");
        std::mutex mutex;
        QList<quint32> owners;
        std::thread watching([&] {
            while (!watcher.isStopping()) {
                const XcbSelectionConnection::Event event = watcher.nextEvent(std::nullopt);
                if (!event)
                    continue;
                if (const auto *notice = watcher.ownerNotice(event.get())) {
                    std::lock_guard lock(mutex);
                    owners.append(notice->owner);
                }
            }
        });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 300);

        std::vector<std::unique_ptr<QProcess>> processes;
        QTimer spawn;
        spawn.setTimerType(Qt::PreciseTimer);
        spawn.setInterval(interval);
        const QString prefix = QStringLiteral("separate copy");
        QObject::connect(&spawn, &QTimer::timeout, [&] {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                           {QStringLiteral("--copy-text"),
                            prefix + QStringLiteral(" %1").arg(processes.size()), QStringLiteral("--linger"),
                            QStringLiteral("3000")});
            processes.push_back(std::move(process));
            if (int(processes.size()) == copies)
                spawn.stop();
        });
        spawn.start();
        QElapsedTimer running;
        running.start();
        // Until every process ran and has stopped changing the clipboard, and what capture got of
        // the last copies is stored.
        while (spawn.isActive() && running.elapsed() < copies * interval + 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (auto &process : processes)
            process->waitForStarted(10000);
        QElapsedTimer settled;
        settled.start();
        while (settled.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (auto &process : processes) {
            process->closeWriteChannel();
            if (!process->waitForFinished(10000))
                process->kill();
        }
        watcher.stop();
        watching.join();
        service.stopCapture();

        int seen = 0;
        {
            std::lock_guard lock(mutex);
            for (const quint32 owner : std::as_const(owners))
                seen += owner != 0 && owner != manager ? 1 : 0;
        }
        int kept = 0;
        for (int i = 0; i < copies; ++i)
            kept += stored.contains(prefix + QStringLiteral(" %1").arg(i)) ? 1 : 0;
        state.SetIterationTime(double(copies) * interval / 1000.0);
        state.counters["copies_made"] = double(copies);
        state.counters["owner_changes_seen"] = double(seen);
        state.counters["stored"] = double(kept);
        state.counters["stored_percent_of_seen"] = seen ? 100.0 * kept / seen : 0;
        state.counters["goal_percent"] = 90;
    }
}
BENCHMARK(BM_CopiesBySeparateProcessesStored)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
