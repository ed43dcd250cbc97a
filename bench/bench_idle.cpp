// What the real application costs while nothing happens: started on a history of 10,000 items in
// a desktop session with a tray host (so no window opens), left alone until its launch has settled,
// then watched for 60 s. Prints the CPU time it used (goal 20 ms) and how often its threads woke up,
// in total and per thread, read from /proc. Runs in a desktop session (run-in-session.sh).

#include "app/KestrovaApp.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchHistory.h"
#include "support/BenchTrayHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int idleSeconds = 60;
constexpr int settleSeconds = 10;

// A home of its own, its store copied from the prepared one once, its settings settled: no
// first-run screen, nothing registered at login, no window at start.
QString prepareHome(int itemCount) {
    const QString home = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/idle-home-%1").arg(itemCount);
    const QString store = KestrovaApp::storePath(home + QStringLiteral("/data"));
    if (!QFileInfo::exists(store)) {
        QDir().mkpath(QFileInfo(store).absolutePath());
        QFile::copy(BenchHistory::prepare(itemCount), store);
    }
    UserDefaults defaults(home + QStringLiteral("/config/Kestrova/app.kestrova.Kestrova.json"));
    defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
    defaults.setValue(SettingsKeys::launchAtLoginSetupCompleted, true);
    defaults.setValue(SettingsKeys::showMainWindowOnLaunch, false);
    defaults.synchronize();
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return home;
}

QProcessEnvironment kestrovaEnvironment(const QString &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
    return environment;
}

// The fields of a /proc stat line after the command name, which is in parentheses and may hold
// spaces.
QList<QByteArray> statFields(const QString &path) {
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// User and system CPU time of the whole process so far (ended threads included), in milliseconds.
double cpuMillisecondsOf(qint64 pid) {
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// How many times each thread has been put on a CPU so far (each a wake-up), by thread id, with the
// thread's name.
struct ThreadRuns {
    QString name;
    qint64 runs = 0;
};
QMap<QString, ThreadRuns> threadRunsOf(qint64 pid) {
    QMap<QString, ThreadRuns> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!schedstat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
        if (fields.size() < 3)
            continue;
        threads.insert(tid, {QString::fromUtf8(comm.readAll().trimmed()), fields[2].toLongLong()});
    }
    return threads;
}

void BM_IdleWithoutAWindow(benchmark::State &state) {
    const int itemCount = int(state.range(0));
    const QString home = prepareHome(itemCount);
    BenchTrayHost tray;
    double cpu = 0;
    double wakeUps = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(kestrovaEnvironment(home));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        QByteArray output;
        const bool shown = QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("Status item shown") || process.state() == QProcess::NotRunning;
            },
            60000);
        if (!shown || !output.contains("Status item shown")) {
            state.SkipWithError(("no tray icon: " + output.right(400)).constData());
            process.kill();
            process.waitForFinished();
            break;
        }
        // The launch's cleanup, the hidden dashboard's build and the sync start are over by then.
        QTest::qWait(settleSeconds * 1000);
        output += process.readAll();
        const qint64 pid = process.processId();
        const double cpuBefore = cpuMillisecondsOf(pid);
        const QMap<QString, ThreadRuns> before = threadRunsOf(pid);
        QTest::qWait(idleSeconds * 1000);
        const double cpuAfter = cpuMillisecondsOf(pid);
        const QMap<QString, ThreadRuns> after = threadRunsOf(pid);
        output += process.readAll();
        const bool windowShown = output.contains("Dashboard shown");
        process.terminate();
        process.waitForFinished(20000);
        if (windowShown) {
            state.SkipWithError("the dashboard opened: no tray host?");
            break;
        }
        cpu = cpuAfter - cpuBefore;
        // Threads that lived through the whole minute; one started within it counts from zero.
        QMap<QString, qint64> byName;
        wakeUps = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const qint64 runs = it->runs - before.value(it.key()).runs;
            wakeUps += double(runs);
            byName[it->name] += runs;
        }
        for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
            if (it.value() > 0)
                std::fprintf(stderr, "  %-20s %lld wake-ups\n", qPrintable(it.key()), it.value());
        }
    }
    state.counters["idle_cpu_ms"] = cpu;
    state.counters["goal_cpu_ms"] = 20;
    state.counters["wakeups_per_min"] = wakeUps * 60.0 / idleSeconds;
}
BENCHMARK(BM_IdleWithoutAWindow)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
