// X11 clipboard reading figures, in a desktop session (`tests/support/run-in-session.sh`, which
// `make bench` uses for this program):
// - the longest stall of the event loop, seen by a 1 ms timer, while an owner takes the clipboard
//   and never answers; for the clipboard read on its own thread and, as a reference, for Qt's
//   clipboard read on the event loop;
// - copies made 50, 100 and 300 ms apart, each by a separate short-lived process: how many of 100
//   reached the event loop as a snapshot with the copied text;
// - a large copy kept by the clipboard manager after its application quit, the history holding it:
//   the time to the first image/png paste of a 3000×3000 picture and to a repeated one; how long
//   the manager takes to stop while it converts that picture; and, while 40 careless applications
//   paste it (never reading, quitting at once, quitting halfway through), the manager's peak
//   memory, an ordinary paste's wait, and how long the manager takes to stop;
// - the same kept picture at 7000×7000, read by 16 slow programs (one piece every 3 s) asking for
//   image/tiff and image/png in turn: the process's peak memory and what the manager's answers
//   held at their peak, against its bound of 256 MiB;
// - an image of the history put back on the clipboard (Fast Paste's Copy, a card's copy) while a
//   program asks for its PNG at once: the event loop's longest stall from the write until the
//   picture has arrived, at 3000×3000 and 8000×8000 (goal 50 ms), and the paste's wait.

#include "capture/CaptureReadPlan.h"
#include "capture/PasteboardWriter.h"
#include "capture/TiffImageData.h"
#include "capture/ToastWindowManager.h"
#include "model/Item.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/TransferPngWriter.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/system/MonotonicClock.h"
#include "support/BenchDesktop.h"
#include "support/BenchHistory.h"
#include "support/EventLoopStallMeter.h"
#include "support/ProcessMemory.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool hasX11Clipboard() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QStringLiteral(KESTROVA_CLIPBOARD_OWNER) != "";
}

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::unique_ptr<QProcess> startOwner(const QStringList &arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER), arguments);
    return process;
}

void endOwner(QProcess &process) {
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
}

// Arg 0: the clipboard read on the reader's thread; arg 1: Qt's clipboard, read on the event loop
// when it reports a change, as capture read it before; arg 2: the reader's thread with no owner
// at all, the machine's own noise.
void BM_EventLoopStallWhileOwnerIsSilent(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const bool onEventLoop = state.range(0) == 1;
    const bool withOwner = state.range(0) != 2;
    for (auto _ : state) {
        std::unique_ptr<Pasteboard> pasteboard;
        if (onEventLoop)
            pasteboard = std::make_unique<QtPasteboard>();
        else
            pasteboard = std::make_unique<XcbPasteboard>();
        pasteboard->setReadPlan(std::make_shared<const CaptureReadPlan>());
        QObject::connect(pasteboard.get(), &Pasteboard::changed, pasteboard.get(),
                         [raw = pasteboard.get()] { (void)raw->currentSnapshot(); });
        runEventLoopFor(300); // the content found at start is read

        // The owner starts before the timer, so that starting a process is not part of the figure;
        // it takes the clipboard a moment later.
        std::unique_ptr<QProcess> silent;
        if (withOwner)
            silent = startOwner({QStringLiteral("--silent")});
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 worst = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last - 1'000'000);
            last = now;
        });
        tick.start();
        // Longer than either reader's time-out (1 s on the thread, 5 s in Qt).
        runEventLoopFor(onEventLoop ? 7000 : 3000);
        tick.stop();
        if (silent)
            endOwner(*silent);
        state.counters["stall_max_ms"] = double(worst) / 1e6;
    }
    state.SetLabel(!withOwner    ? "no owner: noise"
                   : onEventLoop ? "Qt clipboard read on the event loop"
                                 : "read on the reader's thread");
}
BENCHMARK(BM_EventLoopStallWhileOwnerIsSilent)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Arg: milliseconds between copies.
void BM_CopiesBySeparateProcesses(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const int copies = 100;
    const int interval = int(state.range(0));
    for (auto _ : state) {
        XcbPasteboard pasteboard;
        pasteboard.setReadPlan(std::make_shared<const CaptureReadPlan>());
        QSet<QString> read;
        int unanswered = 0;
        QObject::connect(&pasteboard, &Pasteboard::snapshotRead, &pasteboard, [&] {
            const ClipboardSnapshotPtr snapshot = pasteboard.currentSnapshot();
            if (!snapshot->answered)
                ++unanswered;
            else if (snapshot->text)
                read.insert(*snapshot->text);
        });
        runEventLoopFor(300);
        read.clear();
        unanswered = 0;

        std::vector<std::unique_ptr<QProcess>> owners;
        int owned = 0;
        QTimer spawn;
        spawn.setTimerType(Qt::PreciseTimer);
        spawn.setInterval(interval);
        QObject::connect(&spawn, &QTimer::timeout, [&] {
            const QString text = QStringLiteral("copy number %1").arg(owners.size());
            owners.push_back(startOwner(
                {QStringLiteral("--copy-text"), text, QStringLiteral("--linger"), QStringLiteral("3000")}));
            QProcess *process = owners.back().get();
            QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, &owned] {
                if (process->readAllStandardOutput().contains("owned"))
                    ++owned;
            });
            if (int(owners.size()) == copies)
                spawn.stop();
        });
        spawn.start();
        const QString lastText = QStringLiteral("copy number %1").arg(copies - 1);
        QElapsedTimer running;
        running.start();
        while ((spawn.isActive() || !read.contains(lastText)) &&
               running.elapsed() < copies * interval + 30000)
            runEventLoopFor(20);
        runEventLoopFor(200);
        for (auto &owner : owners)
            endOwner(*owner);

        int right = 0;
        for (int i = 0; i < copies; ++i)
            right += read.contains(QStringLiteral("copy number %1").arg(i)) ? 1 : 0;
        state.SetIterationTime(double(copies) * interval / 1000.0);
        state.counters["copies_made"] = double(owned);
        state.counters["read_with_text"] = double(right);
        state.counters["unanswered"] = double(unanswered);
    }
}
BENCHMARK(BM_CopiesBySeparateProcesses)
    ->Arg(300)
    ->Arg(100)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Waits, the event loop running, until the process has said a line starting with `prefix`: that
// line, or empty when it ended or did not say it within a minute.
QByteArray waitForLine(QProcess &process, QByteArray &buffer, const QByteArray &prefix) {
    QByteArray found;
    QTest::qWaitFor(
        [&] {
            buffer += process.readAllStandardOutput();
            for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
                const QByteArray line = buffer.left(end);
                buffer.remove(0, end + 1);
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return process.state() == QProcess::NotRunning;
        },
        60000);
    return found;
}

// A picture of 3000×3000: random pixels, which barely compress (a photograph's worst case), or
// drawn like a screenshot: flat areas, text and a gradient.
QImage largePicture(bool noisy, int side = 3000) {
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(47);
    if (noisy) {
        for (int y = 0; y < side; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < side; ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        return image;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, 600);
    gradient.setColorAt(0, QColor(40, 80, 200));
    gradient.setColorAt(1, QColor(240, 200, 60));
    painter.fillRect(0, 0, side, 600, gradient);
    for (int i = 0; i < 400; ++i) {
        painter.fillRect(random.bounded(side), random.bounded(side), random.bounded(400), random.bounded(300),
                         QColor::fromRgb(random.generate()));
        painter.drawText(random.bounded(side), random.bounded(side),
                         QStringLiteral("A line of text in a window, number %1").arg(i));
    }
    return image;
}

// A large copy kept by the clipboard manager after its application quit without handing it over,
// the history (a stand-in reading the stored form back) holding it: a 3 MB text, or a picture
// copied as PNG and stored as TIFF.
class KeptCopy {
public:
    KeptCopy(const QByteArray &text, const QImage &picture) {
        m_pasteboard.setReadPlan(std::make_shared<const CaptureReadPlan>());
        const bool image = !picture.isNull();
        QByteArray copied = text;
        if (image) {
            // Written fast: a large picture's PNG at Qt's default level takes tens of seconds.
            static const std::atomic<bool> never{false};
            copied = TransferPngWriter::write(picture, never).value_or(QByteArray());
            m_stored = TiffImageData::encode(picture).value_or(QByteArray());
        } else {
            m_stored = text;
        }
        const QString type = image ? QStringLiteral("image/png") : QStringLiteral("text/plain");
        QFile file(m_folder.filePath(QStringLiteral("copied")));
        if (!file.open(QIODevice::WriteOnly) || file.write(copied) != copied.size())
            return;
        file.close();
        auto owner =
            startOwner({QStringLiteral("--instance"), QStringLiteral("bench"), QStringLiteral("--class"),
                        QStringLiteral("Bench"), QStringLiteral("--format"), type + '=' + file.fileName(),
                        QStringLiteral("--no-handover")});
        QByteArray output;
        if (waitForLine(*owner, output, "active").isEmpty())
            return;
        owner->write("copy\n");
        if (waitForLine(*owner, output, "owned").isEmpty())
            return;
        X11ClipboardManager *manager = m_pasteboard.clipboardManager();
        const auto held = [&] {
            const ClipboardSnapshotPtr snapshot = m_pasteboard.currentSnapshot();
            return image ? snapshot->bytes(type) : snapshot->textUtf8;
        };
        if (!manager || !QTest::qWaitFor([&] { return held() == copied && manager->keptBytes() > 0; }, 60000))
            return;
        const QByteArray stored = m_stored;
        m_pasteboard.contentStored(
            m_pasteboard.changeCount(),
            {image ? Pasteboard::StoredContent::Kind::Image : Pasteboard::StoredContent::Kind::Text, *held(),
             [stored] { return std::optional<QByteArray>(stored); }});
        if (!QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 60000))
            return;
        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        endOwner(*owner);
        m_ready = tookOver.wait(60000);
    }

    bool isReady() const { return m_ready; }
    XcbPasteboard &pasteboard() { return m_pasteboard; }

private:
    QTemporaryDir m_folder;
    XcbPasteboard m_pasteboard{std::chrono::seconds(10)};
    QByteArray m_stored;
    bool m_ready = false;
};

// An application that pastes a target whenever told, as an ordinary one does.
class Paster {
public:
    explicit Paster(const QByteArray &target)
        : m_process(startOwner({QStringLiteral("--paste"), QString::fromLatin1(target)})) {
        m_ready = !waitForLine(*m_process, m_output, "ready").isEmpty();
    }
    ~Paster() { endOwner(*m_process); }
    bool isReady() const { return m_ready; }
    // Asks for a paste now; paste() waits for it.
    void ask() { m_process->write("paste\n"); }
    // The milliseconds from asking to the last piece, and the MD5 of what came; -1 when nothing did.
    std::pair<double, QByteArray> pasted() {
        const QList<QByteArray> fields = waitForLine(*m_process, m_output, "").split(' ');
        if (fields.size() < 4 || fields[0] != "pasted")
            return {-1, {}};
        return {fields[2].toDouble() / 1e6, fields[3]};
    }

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    bool m_ready = false;
};

QByteArray md5(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Arg: 0 a picture of random pixels, 1 a drawn one. The time to the first image/png paste of a
// kept 3000×3000 picture stored as TIFF (read back and converted), and to a repeated one.
void BM_KeptImagePastedAsPng(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const QImage picture = largePicture(state.range(0) == 0);
    for (auto _ : state) {
        KeptCopy kept({}, picture);
        Paster paster("image/png");
        if (!kept.isReady() || !paster.isReady()) {
            state.SkipWithError("the copy could not be kept");
            return;
        }
        paster.ask();
        const auto [first, firstDigest] = paster.pasted();
        paster.ask();
        const auto [repeated, repeatedDigest] = paster.pasted();
        state.counters["first_ms"] = first;
        state.counters["repeated_ms"] = repeated;
        state.counters["answered_alike"] = first >= 0 && firstDigest == repeatedDigest ? 1 : 0;
    }
    state.SetLabel(state.range(0) == 0 ? "random pixels" : "drawn like a screenshot");
}
BENCHMARK(BM_KeptImagePastedAsPng)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The time the manager takes to stop (as the application quits) while it converts a kept
// 3000×3000 picture of random pixels to PNG for a paste.
void BM_ManagerStopsWhileConverting(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const QImage picture = largePicture(true);
    for (auto _ : state) {
        auto kept = std::make_unique<KeptCopy>(QByteArray(), picture);
        Paster paster("image/png");
        if (!kept->isReady() || !paster.isReady()) {
            state.SkipWithError("the copy could not be kept");
            return;
        }
        paster.ask();
        runEventLoopFor(300); // the conversion is under way: it takes several times longer
        QElapsedTimer stopping;
        stopping.start();
        kept.reset();
        state.counters["stop_ms"] = double(stopping.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_ManagerStopsWhileConverting)->Iterations(1)->Unit(benchmark::kSecond);

// Arg: 0 a 3 MB text pasted as UTF8_STRING, 1 a 3000×3000 picture pasted as image/png. 40
// careless applications paste the kept copy, a third each never reading its answer, quitting at
// once and quitting halfway through a large answer, 100 times each at least; once they all paste,
// an ordinary application pastes too. Figures: the manager's (this process's) peak memory above
// what it held before, the ordinary paste's wait and whether it got the right bytes, and the time
// the manager takes to stop while the careless ones go on (as on a quit).
void BM_KeptCopyUnderCarelessPastes(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const bool image = state.range(0) == 1;
    QByteArray text;
    for (int line = 0; !image && text.size() < 3 * 1024 * 1024; ++line)
        text += QStringLiteral("Line %1 of a long report \u2013 pasted carelessly\n").arg(line).toUtf8();
    const QImage picture = image ? largePicture(true) : QImage();
    const QByteArray target = image ? "image/png" : "UTF8_STRING";
    for (auto _ : state) {
        auto kept = std::make_unique<KeptCopy>(text, picture);
        Paster paster(target);
        if (!kept->isReady() || !paster.isReady()) {
            state.SkipWithError("the copy could not be kept");
            return;
        }
        const qint64 before = ProcessMemory::residentBytes();
        const bool peakReset = ProcessMemory::resetPeakResidentBytes();
        qint64 sampledPeak = before;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout,
                         [&] { sampledPeak = std::max(sampledPeak, ProcessMemory::residentBytes()); });
        sample.start(10);
        std::vector<std::unique_ptr<QProcess>> careless;
        const char *modes[] = {"never-reads", "quits", "mid-incr"};
        for (int i = 0; i < 40; ++i) {
            careless.push_back(
                startOwner({QStringLiteral("--ask-carelessly"), QString::fromLatin1(modes[i % 3]),
                            QString::fromLatin1(target), QStringLiteral("100")}));
        }
        int asking = 0;
        for (auto &process : careless) {
            QByteArray output;
            asking += waitForLine(*process, output, "asking").isEmpty() ? 0 : 1;
        }
        paster.ask();
        const auto [wait, digest] = paster.pasted();
        // The right bytes: the text, or a PNG of the picture's very pixels.
        bool right = false;
        if (!image) {
            right = digest == md5(text);
        } else if (wait >= 0) {
            Paster check(target);
            check.ask();
            const auto [checkWait, checkDigest] = check.pasted();
            right = checkDigest == digest;
        }
        QElapsedTimer stopping;
        stopping.start();
        kept.reset(); // the manager stops with its pasteboard, as on a quit
        const double stopMs = double(stopping.nsecsElapsed()) / 1e6;
        sample.stop();
        for (auto &process : careless)
            endOwner(*process);
        const qint64 peak = peakReset ? ProcessMemory::peakResidentBytes() : sampledPeak;
        state.counters["careless_asking"] = asking;
        state.counters["peak_above_before_mb"] = double(peak - before) / (1024.0 * 1024.0);
        state.counters["ordinary_paste_ms"] = wait;
        state.counters["ordinary_paste_right"] = right ? 1 : 0;
        state.counters["stop_ms"] = stopMs;
    }
    state.SetLabel(image ? "3000x3000 picture as image/png" : "3 MB text as UTF8_STRING");
}
BENCHMARK(BM_KeptCopyUnderCarelessPastes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A kept 7000×7000 picture of random pixels (a 147 MB TIFF in the history, a PNG as large) read
// by 16 slow programs, taking one piece every 3 s, half of them as image/tiff and half as
// image/png: each answer is made once and shared by the sends of it, and both count against the
// manager's bound together. Figures: the process's peak memory above what it held before, the
// manager's answers at their peak, and whether every reader got its first piece.
void BM_KeptPictureReadSlowlyAsTwoTypes(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const QImage picture = largePicture(true, int(state.range(0)));
    for (auto _ : state) {
        KeptCopy kept({}, picture);
        if (!kept.isReady()) {
            state.SkipWithError("the copy could not be kept");
            return;
        }
        const qint64 before = ProcessMemory::residentBytes();
        const bool peakReset = ProcessMemory::resetPeakResidentBytes();
        std::vector<std::unique_ptr<QProcess>> readers;
        for (int i = 0; i < 16; ++i) {
            readers.push_back(startOwner({QStringLiteral("--read-slowly"),
                                          i % 2 ? QStringLiteral("image/png") : QStringLiteral("image/tiff"),
                                          QStringLiteral("3000")}));
        }
        int reading = 0;
        for (auto &reader : readers) {
            QByteArray output;
            reading += waitForLine(*reader, output, "reading").isEmpty() ? 0 : 1;
        }
        runEventLoopFor(15000); // every send under way, each holding its answer
        const X11ClipboardManager::PasteCounts counts = kept.pasteboard().clipboardManager()->pasteCounts();
        for (auto &reader : readers)
            endOwner(*reader);
        const qint64 peak = peakReset ? ProcessMemory::peakResidentBytes() : ProcessMemory::residentBytes();
        state.counters["readers_reading"] = reading;
        state.counters["peak_above_before_mb"] = double(peak - before) / (1024.0 * 1024.0);
        state.counters["answers_peak_mb"] = double(counts.peakAnswerBytes) / (1024.0 * 1024.0);
        state.counters["answers_bound_mb"] =
            double(X11ClipboardManager::Limits().answerBytes) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_KeptPictureReadSlowlyAsTwoTypes)->Arg(7000)->Iterations(1)->Unit(benchmark::kSecond);

// Arg 0: the picture's side. Arg 1: 1 as it is now (read from the store, decoded and made a PNG
// on a worker, served by the clipboard manager's thread), 0 as before (the item's bytes read on
// the event loop, the PNG waited for there by the toolkit's clipboard when the paste asks). An
// image item of the history (a picture drawn like a screenshot, stored as TIFF) is put back on
// the clipboard as Fast Paste's Copy does, and a program asks for image/png at once. Figures: the
// event loop's longest stall from the write until the picture has arrived (goal 50 ms), the
// thread's own work in it, and the paste's wait.
void BM_PictureCopiedBackWhileAPasteWaits(benchmark::State &state) {
    if (!hasX11Clipboard()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    const int side = int(state.range(0));
    const bool offTheEventLoop = state.range(1) == 1;
    QTemporaryDir folder;
    std::unique_ptr<ModelContainer> store =
        BenchHistory::open(folder.filePath(QStringLiteral("history.store")));
    ItemPtr item;
    {
        Item::Values values;
        values.id = QUuid::createUuid();
        values.contentType = QStringLiteral("image");
        values.imageData = TiffImageData::encode(largePicture(false, side)).value_or(QByteArray());
        values.timestamp = QDateTime::currentDateTimeUtc();
        item = Item::create(values);
    }
    store->mainContext().insert(item);
    BenchHistory::saveOrExit(store->mainContext());
    for (auto _ : state) {
        XcbPasteboard pasteboard(std::chrono::seconds(10), nullptr, offTheEventLoop);
        SilentNotificationCenter notifications;
        ToastWindowManager toast(notifications, MonotonicClock::system());
        PasteboardWriter writer(pasteboard, toast, MonotonicClock::system());
        Paster paster("image/png");
        if (!paster.isReady()) {
            state.SkipWithError("the paster did not start");
            return;
        }
        runEventLoopFor(300);
        EventLoopStallMeter meter;
        meter.start();
        if (offTheEventLoop)
            writer.writeImage(item->deferredImageData(), *item->imageDataByteCount(), item->imageDigest());
        else
            writer.writeImage(*item->imageData(), item->imageDigest());
        paster.ask();
        const auto [wait, digest] = paster.pasted();
        meter.stop();
        state.counters["stall_max_ms"] = meter.figures().longestStallMs;
        state.counters["stall_work_ms"] = meter.figures().longestStallWorkMs;
        state.counters["paste_ms"] = wait;
        state.counters["pasted"] = wait >= 0 ? 1 : 0;
        runEventLoopFor(600); // the own-write guard ends before the next copy
    }
    state.SetLabel(offTheEventLoop ? "served by the manager's thread" : "before: on the event loop");
}
BENCHMARK(BM_PictureCopiedBackWhileAPasteWaits)
    ->Args({3000, 1})
    ->Args({8000, 1})
    ->Args({3000, 0})
    ->Args({8000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
