// The whole dashboard window on a history of 100,000 items (10% images of 200 KB): building its
// content, which the application does hidden at launch, and showing it with the first page of
// cards painted, which is what the user waits for; and the resident memory with the window open.
// Goals: the first page shown within 150 ms; 150 MB resident with the window open.

#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardGridView.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "support/BenchHistory.h"
#include "support/BenchServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_DashboardFirstPage(benchmark::State &state) {
    const QString path = BenchHistory::prepare(100000);
    auto container = BenchHistory::open(path);
    ModelContext &context = container->mainContext();
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    PermissionSetupProgress progress(defaults);
    progress.complete();
    ShellNotifications notifications;
    ClipboardDeletionUndo undo(MonotonicClock::system());
    const qint64 residentBefore = BenchHistory::residentBytes();
    qint64 residentOpen = 0;

    const bool timeBuilding = state.range(0) == 1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ContentView::Services services = benchServices().dashboard(&undo);
        ContentView view(progress, context, defaults, notifications, {}, std::move(services));
        view.resize(1280, 800);
        QCoreApplication::processEvents();
        const qint64 built = timer.nsecsElapsed();
        if (!timeBuilding)
            timer.restart();
        view.show();
        // Shown means laid out and painted once with its cards.
        const QImage first = view.grab().toImage();
        state.SetIterationTime((timeBuilding ? built : timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(first.constBits());
        if (view.grid()->cardWidgets().isEmpty())
            state.SkipWithError("no cards were built");
        // The list's in-memory table and the sidebar's counts fill in over the next turns.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The first window only: later ones run in a process that already held one.
        if (residentOpen == 0)
            residentOpen = BenchHistory::residentBytes();
    }
    state.counters["resident_MB_open"] = double(residentOpen) / (1024 * 1024);
    state.counters["resident_MB_before"] = double(residentBefore) / (1024 * 1024);
}
// 1: building the content hidden; 0: showing the built content with its first page.
BENCHMARK(BM_DashboardFirstPage)
    ->ArgName("building")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
