// Paste-back in a desktop session (`tests/support/run-in-session.sh`, which `make bench` uses for
// this program): from Enter in the Fast Paste panel (the pick handed to PasteBack, with the panel
// in front) to the text arriving in the destination's focused text field, with another process as
// the destination. Covers the clipboard write, the move to the top of the history, hiding the
// panel, the activation request, the frontmost checks 25 ms apart, the Ctrl+V keys and the
// destination's own clipboard transfer. Goal: 150 ms on an idle desktop.

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "fastpaste/PasteBack.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/paste/X11PastePlatform.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/MonotonicClock.h"
#include "support/BenchDesktop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

namespace {

// Runs the event loop until the condition holds or the time is up; answers the condition.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool isFront(X11PastePlatform &platform, qint64 pid) {
    const std::optional<RunningApplication> front = platform.frontmostApplication();
    return front && front->processIdentifier == pid;
}

void BM_EnterToPastedInDestination(benchmark::State &state) {
    X11PastePlatform platform;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !platform.isConnected() ||
        QStringLiteral(KESTROVA_PASTE_TARGET).isEmpty()) {
        state.SkipWithError("needs an X11 session: run through tests/support/run-in-session.sh");
        return;
    }
    QProcess target;
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QStringLiteral(KESTROVA_PASTE_TARGET));
    QByteArray output;
    const auto takeLine = [&](const QByteArray &prefix) -> QByteArray {
        output += target.readAllStandardOutput();
        while (output.contains('\n')) {
            const QByteArray line = output.left(output.indexOf('\n'));
            output.remove(0, line.size() + 1);
            if (line.startsWith(prefix))
                return line;
        }
        return QByteArray();
    };
    QByteArray ready;
    if (!spinUntil([&] { return !(ready = takeLine("ready ")).isEmpty(); }, 30000)) {
        state.SkipWithError("the paste target did not start");
        return;
    }
    const QList<QByteArray> fields = ready.split(' ');
    const RunningApplication destination{QStringLiteral("Paste target"), fields[2].toLongLong(),
                                         fields[1].toUInt()};

    QTemporaryDir folder;
    XcbPasteboard pasteboard;
    SilentNotificationCenter notifications;
    ToastWindowManager manager(notifications, MonotonicClock::system());
    PasteboardWriter writer(pasteboard, manager, MonotonicClock::system());
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    ModelContainer::Configuration configuration;
    configuration.location = ModelContainer::Configuration::Location::Memory;
    std::unique_ptr<ModelContainer> container =
        ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, nullptr);
    ModelContext &context = container->mainContext();
    QuickPasteHUDState hudState;
    QWidget hud;
    hud.setWindowTitle(QStringLiteral("Fast Paste"));
    hud.resize(436, 300);
    int failures = 0;
    PasteBack::Panel panel{[&] { hud.hide(); },
                           [&] { return std::optional<RunningApplication>(destination); },
                           [&] { ++failures; }};
    PasteBack pasteBack(
        hudState, writer, platform, MonotonicClock::system(), defaults, context, [](const QString &) {},
        panel);

    int number = 0;
    for (auto _ : state) {
        // The panel in front, as when the user presses Enter in it.
        hud.show();
        hud.raise();
        hud.activateWindow();
        if (!spinUntil([&] { return isFront(platform, ::getpid()); }, 10000)) {
            state.SkipWithError("the panel did not come to the front");
            break;
        }
        const QString text = QStringLiteral("pasted text %1").arg(++number);
        ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                     .contentType = QStringLiteral("text"),
                                     .textContent = text,
                                     .timestamp = QDateTime::currentDateTimeUtc().addSecs(-60)});
        context.insert(item);
        (void)context.save();
        // Leave time for the last write's guard to fall, as between two real pastes.
        spinUntil([] { return false; }, 600);

        QElapsedTimer elapsed;
        elapsed.start();
        pasteBack.pasteItem(item, std::nullopt, false);
        QByteArray received;
        if (!spinUntil([&] { return !(received = takeLine("received ")).isEmpty(); }, 5000) ||
            received != "received " + text.toUtf8()) {
            state.SkipWithError("the text did not arrive in the destination");
            break;
        }
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
    }
    state.counters["failures"] = failures;
    target.closeWriteChannel();
    if (!target.waitForFinished(10000))
        target.kill();
}
BENCHMARK(BM_EnterToPastedInDestination)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
