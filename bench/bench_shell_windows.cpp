// Opening the Fast Paste panel with 100,000 items in the history, from the shortcut's action to the
// panel shown with its rows and painted. Goal: under 50 ms from the shortcut to the painted panel,
// the first opening (which builds the panel) included; later openings read no image byte and no
// text they have read before. And the dashboard's first search, typed soon after the window shows
// (goal: within 50 ms from the key to the list repainted).

#include "app/DashboardWindow.h"
#include "app/HUDPanel.h"
#include "app/ShellWindows.h"
#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "model/ItemSearchIndex.h"
#include "platform/settings/UserDefaults.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "sidebar/SidebarMenuView.h"
#include "support/BenchDesktop.h"
#include "support/BenchHistory.h"
#include "support/BenchServices.h"
#include "ui/SidebarSearchField.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

// The windows over a private copy of the 100,000-item history (copies get added to it).
struct Shell {
    Shell()
        : container(BenchHistory::open(BenchHistory::copyOf(historySize, QStringLiteral("shell-windows")))) {
        progress.complete();
    }
    std::unique_ptr<ShellWindows> makeWindows() {
        auto windows = std::make_unique<ShellWindows>(
            workspace, defaults, progress, &container->mainContext(), deletionUndo, nullptr, notifications);
        windows->setDashboardServices(benchServices().dashboard(&deletionUndo));
        return windows;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    PermissionSetupProgress progress{defaults};
    StillWorkspace workspace;
    ClipboardDeletionUndo deletionUndo{MonotonicClock::system()};
    ShellNotifications notifications;
    std::unique_ptr<ModelContainer> container;
};

Shell &shell() {
    static Shell *instance = new Shell;
    return *instance;
}

// The shortcut's action, then the paint that puts the rows on the screen.
void openAndPaint(ShellWindows &windows, benchmark::State &state) {
    windows.openHUDWindow();
    windows.hudWindow()->repaint();
    if (windows.hudView()->rowTexts().size() != 9)
        state.SkipWithError("the panel does not show nine rows");
}

void BM_FirstOpeningBuildsThePanel(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto windows = shell().makeWindows();
        state.ResumeTiming();
        openAndPaint(*windows, state);
        state.PauseTiming();
        windows.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpeningBuildsThePanel)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenAgain(benchmark::State &state) {
    auto windows = shell().makeWindows();
    openAndPaint(*windows, state);
    for (auto _ : state) {
        windows->closeHUD();
        openAndPaint(*windows, state);
    }
}
BENCHMARK(BM_OpenAgain)->Unit(benchmark::kMillisecond);

// A new copy since the last opening: one row's text is read from the store.
void BM_OpenAfterANewCopy(benchmark::State &state) {
    auto windows = shell().makeWindows();
    openAndPaint(*windows, state);
    ModelContext &context = shell().container->mainContext();
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        windows->closeHUD();
        context.insert(Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("text"),
                                     .textContent = QStringLiteral("copied text %1").arg(++copy),
                                     .sourceApp = QStringLiteral("Terminal"),
                                     .timestamp = QDateTime::currentDateTimeUtc()}));
        if (context.save())
            state.SkipWithError("save failed");
        state.ResumeTiming();
        openAndPaint(*windows, state);
    }
}
BENCHMARK(BM_OpenAfterANewCopy)->Unit(benchmark::kMillisecond);

void runEventLoopFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The dashboard built hidden as at launch and opened later, its first search typed half a second
// after it shows: from the key to the list repainted. 1: opened once what the launch reads in the
// background is read (the usual case: the window is opened a while after the login); 0: opened at
// once, while the search index is still being read.
void BM_FirstDashboardSearch(benchmark::State &state) {
    for (auto _ : state) {
        auto windows = shell().makeWindows();
        windows->buildMainWindow();
        if (state.range(0) == 1) {
            windows->searchIndex()->waitUntilReady(std::chrono::minutes(10));
            runEventLoopFor(2000); // the dashboard's table
        }
        windows->openAppWindow();
        runEventLoopFor(500);
        QLineEdit *field = windows->contentView()->sidebar()->searchField()->lineEdit();
        field->setFocus();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(field, 'e');
        QCoreApplication::processEvents();
        windows->mainWindow()->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (windows->contentView()->controller().searchText() != QStringLiteral("e"))
            state.SkipWithError("the key did not reach the search");
        windows.reset();
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_FirstDashboardSearch)
    ->ArgName("opened_after_launch_reads")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
