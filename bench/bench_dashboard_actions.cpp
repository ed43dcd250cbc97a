// The dashboard's batch delete and its undo on a history of 100,000 items (10% images of 200 KB):
// select all, delete the selection, and undo within the window. Goals: delete ≤ 2 s, undo ≤ 2 s,
// and at most 200 MB more resident memory at the peak of either than before (the deleted images
// must not be held in memory for the undo window). Also reported: the purge once the window has
// ended, which runs a batch per event-loop turn; its longest turn is how long the window freezes.

#include "dashboard/DashboardController.h"
#include "dashboard/DashboardItemQuery.h"
#include "dashboard/FileSizeCache.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/ItemSearchIndex.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "shell/PermissionSetupProgress.h"
#include "ui/DragDropManager.h"

#include "support/BenchHistory.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int historySize = 100'000;

void BM_SelectAllDeleteAndUndo(benchmark::State &state) {
    const QString path = BenchHistory::copyOf(historySize, QStringLiteral("dashboard-actions"));
    auto container = BenchHistory::open(path);
    ModelContext &context = container->mainContext();
    context.setAutosaveEnabled(false);

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
    PermissionSetupProgress setup(defaults);
    FileSizeCache fileSizes;
    ItemSearchIndex queryIndex(context);
    DashboardItemQuery query(context, fileSizes, queryIndex);
    ClipboardDeletionUndo undo(MonotonicClock::system());
    DragDropManager dragDrop;
    DashboardController controller({.context = context,
                                    .query = query,
                                    .deletionUndo = undo,
                                    .dragDrop = dragDrop,
                                    .permissionSetup = setup,
                                    .clock = MonotonicClock::system()});

    double deleteSeconds = 0;
    double undoSeconds = 0;
    qint64 extraPeak = 0;
    qint64 heldAfterDelete = 0;
    for (auto _ : state) {
        controller.refreshNow();
        if (controller.listing().size() != historySize) {
            state.SkipWithError("the history is not fully listed");
            return;
        }
        controller.setDashboardEditing(true);
        controller.toggleSelectAll();

        const qint64 before = ProcessMemory::residentBytes();
        ProcessMemory::resetPeakResidentBytes();
        QElapsedTimer timer;
        timer.start();
        controller.deleteSelectedItems();
        controller.refreshNow();
        deleteSeconds = timer.nsecsElapsed() / 1e9;
        if (undo.snapshots().size() != historySize || !controller.listing().isEmpty()) {
            state.SkipWithError("the delete did not take everything");
            return;
        }
        heldAfterDelete = ProcessMemory::residentBytes() - before;

        timer.restart();
        controller.restoreDeletedItems();
        controller.refreshNow();
        undoSeconds = timer.nsecsElapsed() / 1e9;
        extraPeak = ProcessMemory::peakResidentBytes() - before;
        if (controller.listing().size() != historySize) {
            state.SkipWithError("the undo did not bring everything back");
            return;
        }
    }
    // The end of the window: every row deleted for good, a batch per turn.
    controller.refreshNow();
    controller.setDashboardEditing(true);
    controller.toggleSelectAll();
    controller.deleteSelectedItems();
    QElapsedTimer total;
    total.start();
    undo.clear();
    double longestTurn = 0;
    int longestTurnIndex = 0;
    int turns = 0;
    int turnsOver100ms = 0;
    while (undo.pendingPurgeCount() > 0) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        const double ms = turn.nsecsElapsed() / 1e6;
        if (ms > longestTurn) {
            longestTurn = ms;
            longestTurnIndex = turns;
        }
        turnsOver100ms += ms > 100 ? 1 : 0;
        ++turns;
    }
    std::printf("purge: longest turn is turn %d of %d; %d turns over 100 ms\n", longestTurnIndex + 1, turns,
                turnsOver100ms);
    const double purgeSeconds = total.nsecsElapsed() / 1e9;
    state.counters["purge_s"] = purgeSeconds;
    state.counters["purge_longest_turn_ms"] = longestTurn;
    std::printf("purge after the window: %.3f s in %d turns, longest turn %.0f ms\n", purgeSeconds, turns,
                longestTurn);

    state.counters["delete_s"] = deleteSeconds;
    state.counters["undo_s"] = undoSeconds;
    state.counters["peak_extra_MB"] = extraPeak / 1e6;
    state.counters["held_after_delete_MB"] = heldAfterDelete / 1e6;
    std::printf(
        "select all + delete of %d items: %.3f s (goal 2 s); undo: %.3f s (goal 2 s); peak extra memory "
        "%.1f MB (goal 200 MB), held during the window %.1f MB\n",
        historySize, deleteSeconds, undoSeconds, extraPeak / 1e6, heldAfterDelete / 1e6);
}
BENCHMARK(BM_SelectAllDeleteAndUndo)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
