// X11 clipboard reading figures, in a desktop session (`tests/support/run-in-session.sh`, which
// `make bench` uses for this program):
// - the longest stall of the event loop, seen by a 1 ms timer, while an owner takes the clipboard
//   and never answers; for the clipboard read on its own thread and, as a reference, for Qt's
//   clipboard read on the event loop;
// - copies made 50, 100 and 300 ms apart, each by a separate short-lived process: how many of 100
//   reached the event loop as a snapshot with the copied text.

#include "capture/CaptureReadPlan.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/XcbPasteboard.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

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

} // namespace
