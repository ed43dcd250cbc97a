// Start-up of the real application on a large history: from the process start to its tray icon,
// and its resident memory once idle. Runs in a desktop session with a tray host.

#include "app/KestrovaApp.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteStatement.h"
#include "support/BenchHistory.h"
#include "support/BenchTrayHost.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

#include <unistd.h>

namespace {

// A home of its own per history size, its store copied from the prepared one once.
QString prepareHome(int itemCount) {
    const QString home = QStringLiteral(KESTROVA_BENCH_DATA_DIR "/launch-home-%1").arg(itemCount);
    const QString store = KestrovaApp::storePath(home + QStringLiteral("/data"));
    if (!QFileInfo::exists(store)) {
        QDir().mkpath(QFileInfo(store).absolutePath());
        QFile::copy(BenchHistory::prepare(itemCount), store);
    }
    // Settled settings: no first-run screen, nothing registered at login.
    UserDefaults defaults(home + QStringLiteral("/config/Kestrova/app.kestrova.Kestrova.json"));
    defaults.setValue(SettingsKeys::permissionSetupStep, QStringLiteral("completed"));
    defaults.setValue(SettingsKeys::launchAtLoginSetupCompleted, true);
    defaults.synchronize();
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return home;
}

// The real program's environment: the benchmark's home, in the session (the benchmark itself may
// run offscreen).
QProcessEnvironment kestrovaEnvironment(const QString &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    return environment;
}

// User and system CPU time of a process so far, in milliseconds.
double cpuMillisecondsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

qint64 residentBytesOf(qint64 pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

void BM_StartToTrayIcon(benchmark::State &state) {
    const int itemCount = int(state.range(0));
    const QString home = prepareHome(itemCount);
    BenchTrayHost tray;
    qint64 idleBytes = 0;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = kestrovaEnvironment(home);
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        QByteArray output;
        const bool shown = QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("Status item shown") || process.state() == QProcess::NotRunning;
            },
            60000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (!shown || !output.contains("Status item shown")) {
            state.SkipWithError(("no tray icon: " + output.right(400)).constData());
            process.kill();
            process.waitForFinished();
            break;
        }
        state.PauseTiming();
        // Ten seconds after the start: the launch's cleanup and sync start are over.
        QTest::qWait(std::max(0, 10000 - int(clock.elapsed())));
        idleBytes = residentBytesOf(process.processId());
        process.terminate();
        process.waitForFinished(20000);
        state.ResumeTiming();
    }
    state.counters["rss_10s_MB"] = double(idleBytes) / (1024 * 1024);
    state.counters["goal_rss_MB"] = itemCount <= 10000 ? 45 : 60;
}
BENCHMARK(BM_StartToTrayIcon)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Starting `kestrova` again while it runs: from that second start until the running one has shown
// its dashboard (goal 100 ms), the window shown for the first time in that run.
void BM_DashboardShownByStartingAgain(benchmark::State &state) {
    const QString home = prepareHome(int(state.range(0)));
    BenchTrayHost tray;
    for (auto _ : state) {
        QProcessEnvironment environment = kestrovaEnvironment(home);
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
        QProcess running;
        running.setProcessEnvironment(environment);
        running.setProcessChannelMode(QProcess::MergedChannels);
        running.start(QStringLiteral(KESTROVA_BINARY), {});
        QByteArray output;
        QTest::qWaitFor(
            [&] {
                output += running.readAll();
                return output.contains("Status item shown");
            },
            60000);
        QTest::qWait(5000); // settled: the launch's background reads are over
        output += running.readAll();
        const bool shownAtLaunch = output.contains("Dashboard shown");
        QElapsedTimer clock;
        clock.start();
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(KESTROVA_BINARY), {});
        const bool shown = QTest::qWaitFor(
            [&] {
                output += running.readAll();
                return output.count("Dashboard shown") > (shownAtLaunch ? 1 : 0);
            },
            20000);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        second.waitForFinished(5000);
        running.terminate();
        running.waitForFinished(20000);
        if (!shown || shownAtLaunch) {
            state.SkipWithError(shownAtLaunch ? "the dashboard opened at launch" : "no dashboard shown");
            break;
        }
    }
    state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_DashboardShownByStartingAgain)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The texts the running program has saved since the store's row `afterKey`, with their times
// (milliseconds since the epoch), read through a connection of the benchmark's own.
QList<std::pair<QString, qint64>> savedSince(const QString &store, qint64 afterKey) {
    QList<std::pair<QString, qint64>> saved;
    SqliteDatabase db;
    if (db.open(store, SqliteDatabase::OpenMode::ReadOnly))
        return saved;
    db.executeScript(QStringLiteral("PRAGMA busy_timeout = 2000"));
    SqliteStatement rows(db, QStringLiteral("SELECT ZTEXTCONTENT, ZTIMESTAMP FROM ZITEM WHERE Z_PK > ?"));
    rows.bindInt64(1, afterKey);
    while (rows.step() == SqliteStatement::StepResult::Row) {
        // Stored as seconds since 2001-01-01.
        saved.append({rows.columnText(0), qint64((rows.columnDouble(1) + 978307200.0) * 1000.0)});
    }
    return saved;
}

qint64 lastKey(const QString &store) {
    SqliteDatabase db;
    if (db.open(store, SqliteDatabase::OpenMode::ReadOnly))
        return 0;
    SqliteStatement last(db, QStringLiteral("SELECT max(Z_PK) FROM ZITEM"));
    return last.step() == SqliteStatement::StepResult::Row ? last.columnInt64(0) : 0;
}

// Another application copies 80 texts 50 ms apart from the moment Kestrova is started (as right
// after logging in): how many of them Kestrova keeps (goal 78), and how long after its start the
// first one is captured (goal 250 ms).
void BM_CopiesFromTheStart(benchmark::State &state) {
    if (QByteArray(KESTROVA_CLIPBOARD_OWNER).isEmpty()) {
        state.SkipWithError("the session tests' clipboard owner was not built");
        return;
    }
    const int itemCount = int(state.range(0));
    const QString home = prepareHome(itemCount);
    const QString store = KestrovaApp::storePath(home + QStringLiteral("/data"));
    std::optional<BenchTrayHost> tray;
    if (state.range(1))
        tray.emplace();
    constexpr int copies = 80;
    constexpr int interval = 50;
    double kept = 0;
    double firstCapture = 0;
    double firstKept = -1;
    for (auto _ : state) {
        // A text of this run alone: an earlier run's copies would count as duplicates.
        const QString prefix =
            QStringLiteral("start copy %1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        QProcess owner;
        owner.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                    {QStringLiteral("--instance"), QStringLiteral("owner"), QStringLiteral("--class"),
                     QStringLiteral("Owner"), QStringLiteral("--sequence"), QString::number(copies),
                     QStringLiteral("--interval"), QString::number(interval), QStringLiteral("--prefix"),
                     prefix, QStringLiteral("--start"), QStringLiteral("input")});
        QByteArray ownerOutput;
        if (!QTest::qWaitFor(
                [&] {
                    ownerOutput += owner.readAllStandardOutput();
                    return ownerOutput.contains("active");
                },
                20000)) {
            state.SkipWithError("the clipboard owner did not come in front");
            return;
        }
        const qint64 before = lastKey(store);

        QProcess kestrova;
        QProcessEnvironment environment = kestrovaEnvironment(home);
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrova.launch.info=true"));
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        owner.write("start\n");
        QByteArray output;
        QTest::qWaitFor(
            [&] {
                ownerOutput += owner.readAllStandardOutput();
                output += kestrova.readAll();
                return ownerOutput.contains("done") || owner.state() == QProcess::NotRunning;
            },
            60000);
        // Until the store holds every copy, or nothing more arrives for 3 s.
        QList<std::pair<QString, qint64>> saved;
        qsizetype count = -1;
        QElapsedTimer still;
        still.start();
        while (still.elapsed() < 3000) {
            QTest::qWait(250);
            output += kestrova.readAll();
            saved = savedSince(store, before);
            if (saved.size() != count) {
                count = saved.size();
                still.restart();
            }
            if (count >= copies)
                break;
        }
        owner.closeWriteChannel();
        owner.waitForFinished(5000);
        kestrova.terminate();
        kestrova.waitForFinished(20000);
        output += kestrova.readAll();

        QList<int> numbers;
        qint64 earliest = 0;
        for (const auto &[text, time] : std::as_const(saved)) {
            if (!text.startsWith(prefix + QLatin1Char(' ')))
                continue;
            numbers << text.mid(prefix.size() + 1).toInt();
            earliest = earliest == 0 ? time : std::min(earliest, time);
        }
        std::sort(numbers.begin(), numbers.end());
        kept = numbers.size();
        firstKept = numbers.isEmpty() ? -1 : numbers.first();
        firstCapture = earliest == 0 ? 0 : double(earliest - startedAt);
        state.SetIterationTime(firstCapture / 1000.0);
        if (numbers.size() < copies) {
            QStringList lost;
            for (int n = 0; n < copies; ++n) {
                if (!numbers.contains(n))
                    lost << QString::number(n);
            }
            std::fprintf(stderr, "lost copies: %s\n", qPrintable(lost.join(QLatin1Char(' '))));
            if (numbers.isEmpty())
                std::fprintf(stderr, "Kestrova said:\n%s\n", output.right(2000).constData());
        }
    }
    state.counters["kept"] = kept;
    state.counters["goal_kept"] = 78;
    state.counters["first_kept_copy"] = firstKept;
    state.counters["first_captured_ms"] = firstCapture;
    state.counters["goal_first_ms"] = 250;
}
BENCHMARK(BM_CopiesFromTheStart)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The CPU time an idle Kestrova uses over a minute, once its launch is over (goal 20 ms).
void BM_IdleCpuOverAMinute(benchmark::State &state) {
    const QString home = prepareHome(int(state.range(0)));
    BenchTrayHost tray;
    double used = 0;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = kestrovaEnvironment(home);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        QTest::qWait(10000);
        const double before = cpuMillisecondsOf(process.processId());
        QTest::qWait(60000);
        used = cpuMillisecondsOf(process.processId()) - before;
        process.terminate();
        process.waitForFinished(20000);
    }
    state.counters["cpu_ms_per_minute"] = used;
    state.counters["goal_ms"] = 20;
}
BENCHMARK(BM_IdleCpuOverAMinute)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
