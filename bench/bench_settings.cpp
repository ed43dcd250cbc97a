// The settings screen on a history of 100,000 items (10% images of 200 KB): opening it from the
// dashboard until the General page is painted, a keystroke in its search (the results computed and
// the results page brought up to date and laid out), and switching tabs until the new page is
// painted, the first time (the page is built) and later (it is kept).
// Goals: opening within 50 ms, a keystroke within 2 ms, a tab switch within 16 ms.

#include "dashboard/ContentView.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsTab.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "support/BenchHistory.h"
#include "support/BenchServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The dashboard of the 100,000-item history, shown and settled, as the user has it before opening
// the settings.
struct Dashboard {
    Dashboard()
        : container(BenchHistory::open(BenchHistory::prepare(100000)))
        , defaults(folder.filePath(QStringLiteral("settings.json")))
        , progress(defaults)
        , undo(MonotonicClock::system()) {
        progress.complete();
        ContentView::Services services = benchServices().dashboard(&undo);
        view = std::make_unique<ContentView>(progress, container->mainContext(), defaults, notifications,
                                             ContentView::PermissionOverlayFactory(), std::move(services));
        view->resize(1280, 800);
        view->show();
        settle();
    }
    static void settle() {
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
    std::unique_ptr<ContentView> view;
};

Dashboard &dashboard() {
    static Dashboard instance;
    return instance;
}

void BM_OpenSettings(benchmark::State &state) {
    Dashboard &board = dashboard();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        board.notifications.postSwitchToSettingsTab();
        InAppSettingsView *screen = board.view->settingsView();
        // Painted: laid out and drawn once, the General page with it.
        const QImage painted = screen->grab().toImage();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(painted.constBits());
        if (screen->controller().shownPageTitle() != SettingsTab::generalTitle())
            state.SkipWithError("the General page was not shown");
        screen->controller().backToApp();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenSettings)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

InAppSettingsView &openScreen() {
    Dashboard &board = dashboard();
    if (!board.view->settingsView()) {
        board.notifications.postSwitchToSettingsTab();
        QCoreApplication::processEvents();
    }
    return *board.view->settingsView();
}

void BM_SearchKeystroke(benchmark::State &state) {
    InAppSettingsView &screen = openScreen();
    InAppSettingsController &controller = screen.controller();
    const QString typed = QStringLiteral("history json zebra ");
    int position = 0;
    for (auto _ : state) {
        // Typing, then emptying the field once the text is complete.
        const QString text = position < typed.size() ? typed.left(position + 1) : QString();
        position = position < typed.size() ? position + 1 : 0;
        QElapsedTimer timer;
        timer.start();
        controller.setSettingsSearchText(text);
        // Laid out again: every layout the change asked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    controller.setSettingsSearchText(QString());
}
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

void closeScreen() {
    Dashboard &board = dashboard();
    if (board.view->settingsView())
        board.view->settingsView()->controller().backToApp();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// 1: the first visit of each tab, which builds its page; 0: later visits, which show the kept page.
void BM_SwitchTab(benchmark::State &state) {
    const bool first = state.range(0) == 1;
    const QList<SettingsTab> &tabs = SettingsTabs::all();
    closeScreen();
    InAppSettingsView *screen = &openScreen();
    if (!first) {
        for (const SettingsTab &tab : tabs)
            screen->controller().selectTab(tab.title);
    }
    int next = 0;
    for (auto _ : state) {
        // General comes with the screen: the others, in turn; a new screen when all were built.
        const int position = next % (int(tabs.size()) - 1);
        if (first && next > 0 && position == 0) {
            closeScreen();
            screen = &openScreen();
        }
        ++next;
        const QString title = tabs.at(position + 1).title;
        QElapsedTimer timer;
        timer.start();
        screen->controller().selectTab(title);
        const QImage painted = screen->grab().toImage();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(BM_SwitchTab)
    ->ArgName("first")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(70)
    ->Unit(benchmark::kMillisecond);

} // namespace
