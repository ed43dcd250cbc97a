// Benchmarks run with a Qt application object (the store's context is a QObject with queued
// autosaves, capture reads the clipboard, surfaces paint) and report the figures Google Benchmark
// prints. They run offscreen unless a session chose a display.

#include "sync/CloudKitSyncService.h"
#include "ui/ThemeEnvironment.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // What every widget paints against, and the sync service saves still announce themselves to
    // (it never syncs); the benchmarks that need more make a set of services (TestServices).
    ThemeEnvironment theme;
    ThemeEnvironment::installShared(&theme);
    CloudKitSyncService sync;
    CloudKitSyncService::installShared(&sync);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
