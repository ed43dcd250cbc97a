// The whole dashboard window on a history of 100,000 items (10% images of 200 KB): from building
// its content to the first page of cards on screen, and the resident memory with the window open.
// Goals: the first page within 150 ms; 150 MB resident with the window open.

#include "app/PermissionSetupProgress.h"
#include "app/ShellNotifications.h"
#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardGridView.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"
#include "support/BenchHistory.h"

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

    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ContentView::Services services;
        services.deletionUndo = &undo;
        services.scheduleSync = [](ModelContext &) {};
        ContentView view(progress, context, defaults, notifications, {}, std::move(services));
        view.resize(1280, 800);
        view.show();
        // Shown means laid out and painted once with its cards.
        const QImage first = view.grab().toImage();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(first.constBits());
        if (view.grid()->cardWidgets().isEmpty())
            state.SkipWithError("no cards were built");
        QCoreApplication::processEvents();
        residentOpen = std::max(residentOpen, BenchHistory::residentBytes());
    }
    state.counters["resident_MB_open"] = double(residentOpen) / (1024 * 1024);
    state.counters["resident_MB_before"] = double(residentBefore) / (1024 * 1024);
}
BENCHMARK(BM_DashboardFirstPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
