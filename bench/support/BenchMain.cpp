// Benchmarks run with a Qt application object (the store's context is a QObject with queued
// autosaves, capture reads the clipboard, surfaces paint) and report the figures Google Benchmark
// prints. They run offscreen unless a session chose a display.

#include "capture/ImageDecodeLimit.h"
#include "platform/system/HeapPolicy.h"
#include "platform/system/WorkerPools.h"
#include "ui/ThemeEnvironment.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
    // The allocator as the application sets it up, so that memory figures are the application's.
    HeapPolicy::apply();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The pools work leaves the main thread on, and the limit of decoded images, as the launch
    // makes them.
    WorkerPools pools;
    ImageDecodeLimit::install();
    // What every widget paints against; the benchmarks that need more make a set of services
    // (TestServices).
    ThemeEnvironment theme;
    ThemeEnvironment::installShared(&theme);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    ThemeEnvironment::installShared(nullptr);
    pools.shutdownAll();
    return 0;
}
