// The whole dashboard window on a history of 100,000 items (10% images of 200 KB): building its
// content, which the application does hidden at launch, and showing it with the first page of
// cards painted, which is what the user waits for; and the resident memory with the window open.
// Goals: the first page shown within 150 ms; 150 MB resident with the window open; a search
// keystroke, from the key to the list repainted, within 30 ms.

#include "dashboard/ContentView.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardGridView.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/ItemSearchIndex.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "sidebar/SidebarMenuView.h"
#include "support/BenchHistory.h"
#include "support/BenchServices.h"
#include "support/ProcessMemory.h"
#include "ui/SidebarSearchField.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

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
    const qint64 residentBefore = ProcessMemory::residentBytes();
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
            residentOpen = ProcessMemory::residentBytes();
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

// A key typed into the shown window's search field, its search index read: from the key to the
// list repainted. The keys type "meeting" and erase it again, one at a time.
void BM_SearchKeystrokeRepainted(benchmark::State &state) {
    const QString path =
        state.range(0) == 0 ? BenchHistory::prepare(100000) : BenchHistory::prepareRealistic(100000);
    auto container = BenchHistory::open(path);
    ModelContext &context = container->mainContext();
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    PermissionSetupProgress progress(defaults);
    progress.complete();
    ShellNotifications notifications;
    ClipboardDeletionUndo undo(MonotonicClock::system());
    ItemSearchIndex index(context);
    ContentView::Services services = benchServices().dashboard(&undo);
    services.searchIndex = &index;
    ContentView view(progress, context, defaults, notifications, {}, std::move(services));
    view.resize(1280, 800);
    view.show();
    index.prepare();
    if (!index.waitUntilReady(std::chrono::minutes(10))) {
        state.SkipWithError("the index was not read");
        return;
    }
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QLineEdit *field = view.sidebar()->searchField()->lineEdit();
    field->setFocus();
    const QString word = QStringLiteral("meeting");
    qsizetype typed = 0;
    bool erasing = false;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (erasing)
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClick(field, word[typed].toLatin1());
        // The turn that answers the typing, then the paint.
        QCoreApplication::processEvents();
        view.repaint();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds * 1000);
        typed += erasing ? -1 : 1;
        if (typed == word.size())
            erasing = true;
        else if (typed == 0)
            erasing = false;
    }
    state.counters["longest_ms"] = longest;
    state.counters["goal_ms"] = 30;
}
// 0: the history of 225 MB of text; 1: the realistic one.
BENCHMARK(BM_SearchKeystrokeRepainted)
    ->ArgName("history")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(42)
    ->Unit(benchmark::kMillisecond);

} // namespace
