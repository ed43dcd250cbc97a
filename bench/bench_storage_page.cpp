// Opening the Storage page of the settings screen on a history of 100,000 items (10% images of
// 200 KB), as the user does from the dashboard: from choosing the tab until the page is painted,
// and until its usage figures (read off the main thread) are shown. Each run opens a new settings
// screen, so the page is built afresh.
// Goals: painted within 50 ms, the usage figures shown within 200 ms.

#include "dashboard/ContentView.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/HistoryClearing.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/MonotonicClock.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/StorageSettingsPage.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "support/BenchHistory.h"
#include "support/BenchServices.h"
#include "sync/CloudSyncService.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

// The dashboard of the history, shown and settled, with the Storage page's services as the
// application gives them.
struct Dashboard {
    Dashboard()
        : container(BenchHistory::open(BenchHistory::prepare(historySize)))
        , defaults(folder.filePath(QStringLiteral("settings.json")))
        , progress(defaults)
        , undo(MonotonicClock::system())
        , clearing(*container, undo) {
        progress.complete();
        ContentView::Services services = benchServices().dashboard(&undo);
        services.settings.container = container.get();
        services.settings.clearing = &clearing;
        services.settings.enforceStorageBudget = [] {};
        view = std::make_unique<ContentView>(progress, container->mainContext(), defaults, notifications,
                                             ContentView::PermissionOverlayFactory(), std::move(services));
        view->resize(1280, 800);
        view->show();
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    std::unique_ptr<ModelContainer> container;
    QTemporaryDir folder;
    UserDefaults defaults;
    PermissionSetupProgress progress;
    ShellNotifications notifications;
    ClipboardDeletionUndo undo;
    HistoryClearing clearing;
    std::unique_ptr<ContentView> view;
};

void BM_OpenStoragePage(benchmark::State &state) {
    Dashboard board;
    const QString allItems = QString::number(historySize);
    double paintedTotal = 0;
    double figuresTotal = 0;
    double figuresWorst = 0;
    for (auto _ : state) {
        board.notifications.postSwitchToSettingsTab();
        InAppSettingsView *screen = board.view->settingsView();
        screen->grab();
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        screen->controller().selectTab(QStringLiteral("Storage"));
        // Painted: laid out and drawn once, the page with it.
        const QImage painted = screen->grab().toImage();
        const double paintedMs = timer.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(painted.constBits());
        auto *page = qobject_cast<StorageSettingsPage *>(screen->shownPage());
        if (!page || !page->usageValue(QStringLiteral("Saved Items"))) {
            state.SkipWithError("the Storage page was not shown");
            break;
        }
        // Shown: the figures are on the page when the event loop hands them over.
        ThemedLabel *savedItems = page->usageValue(QStringLiteral("Saved Items"));
        while (savedItems->text() != allItems && timer.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double figuresMs = timer.nsecsElapsed() / 1e6;
        if (savedItems->text() != allItems) {
            state.SkipWithError("the usage figures never came");
            break;
        }
        state.SetIterationTime(paintedMs / 1e3);
        paintedTotal += paintedMs;
        figuresTotal += figuresMs;
        figuresWorst = std::max(figuresWorst, figuresMs);

        screen->controller().backToApp();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    const double runs = double(state.iterations());
    state.counters["painted_ms"] = paintedTotal / runs;
    state.counters["goal_painted_ms"] = 50;
    state.counters["figures_ms"] = figuresTotal / runs;
    state.counters["figures_worst_ms"] = figuresWorst;
    state.counters["goal_figures_ms"] = 200;
}
BENCHMARK(BM_OpenStoragePage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
