// Fast Paste's "Save as PNG..." of a 6000 x 6000 image kept in a store file: the image is read from
// the store, decoded and written as PNG on the images pool while the main thread goes on. Figures:
// the event loop's longest stall (a 1 ms timer) from the entry's choice until the save has ended
// (goal 30 ms), with the main thread's own work and its wait for a processor within it (what is
// neither, it spent blocked), how long after the file was chosen the PNG was complete, and the
// stored and written sizes.

#include "capture/TiffImageData.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteItemActions.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"
#include "support/BenchHistory.h"
#include "support/BenchPictures.h"
#include "support/EventLoopStallMeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// Flat areas, gradients and noise, as a large screenshot or photo has, kept as capture keeps it.
QByteArray storedTiff6000x6000() {
    return TiffImageData::encode(BenchPictures::screenshotLike(6000, 6000, 64)).value_or(QByteArray());
}

void BM_SaveAsPngOf6000x6000Image(benchmark::State &state) {
    QTemporaryDir folder;
    const QString storeFile = folder.filePath(QStringLiteral("default.store"));
    const QByteArray tiff = storedTiff6000x6000();
    if (tiff.isEmpty()) {
        state.SkipWithError("the image could not be encoded");
        return;
    }
    QUuid id;
    {
        std::unique_ptr<ModelContainer> container = BenchHistory::open(storeFile);
        Item::Values values;
        values.id = id = QUuid::createUuid();
        values.contentType = QStringLiteral("image");
        values.imageData = tiff;
        values.timestamp = QDateTime::currentDateTimeUtc();
        container->mainContext().insert(Item::create(values));
        BenchHistory::saveOrExit(container->mainContext());
    }
    // Opened afresh, as after a launch: the item's bytes are still in the store.
    std::unique_ptr<ModelContainer> container = BenchHistory::open(storeFile);
    ModelContext &context = container->mainContext();
    FetchDescriptor<Item> same(Predicate::equal(Item::Id, QVariant::fromValue(id)));
    same.propertiesToFetch =
        QVector<int>{Item::Id, Item::ContentType, Item::Timestamp, Item::StoredDataByteCount};
    const auto fetched = context.fetch(same);
    if (!fetched || fetched->isEmpty()) {
        state.SkipWithError("the stored image was not found");
        return;
    }
    const ItemPtr item = fetched->first();

    QuickPasteHUDState hud;
    ClipboardDeletionUndo deletionUndo{MonotonicClock::system()};
    int pngNumber = 0;
    QString path;
    qint64 chosenAt = 0;
    QElapsedTimer clock;
    QuickPasteItemActions::Collaborators collaborators;
    collaborators.chooseSaveFile = [&](const QString &) {
        path = folder.filePath(QStringLiteral("saved-%1.png").arg(++pngNumber));
        chosenAt = clock.nsecsElapsed();
        return path;
    };
    QuickPasteItemActions actions(hud, context, deletionUndo, MonotonicClock::system(), collaborators);

    for (auto _ : state) {
        EventLoopStallMeter stalls;
        QEventLoop loop;
        QTimer ended;
        ended.setInterval(5);
        qint64 savedAt = -1;
        QObject::connect(&ended, &QTimer::timeout, [&] {
            if (chosenAt > 0 && actions.runningSaveCount() == 0) {
                savedAt = clock.nsecsElapsed();
                loop.quit();
            }
        });
        QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
        chosenAt = 0;
        clock.start();
        stalls.start();
        ended.start();
        actions.run(QuickPasteMenuEntry::Kind::saveAsPNG, item, QuickPasteItemActions::capture(*item));
        loop.exec();
        stalls.stop();
        ended.stop();
        if (savedAt < 0 || hud.operationMessage() || !QFileInfo::exists(path)) {
            state.SkipWithError("the PNG was not written");
            return;
        }
        state.SetIterationTime(double(savedAt - chosenAt) / 1e9);
        state.counters["longest_stall_ms"] = stalls.figures().longestStallMs;
        state.counters["longest_stall_work_ms"] = stalls.figures().longestStallWorkMs;
        state.counters["longest_stall_run_wait_ms"] = stalls.figures().longestStallRunWaitMs;
        state.counters["goal_stall_ms"] = 30;
        state.counters["written_after_ms"] = double(savedAt - chosenAt) / 1e6;
        state.counters["stored_mb"] = double(tiff.size()) / (1024 * 1024);
        state.counters["png_mb"] = double(QFileInfo(path).size()) / (1024 * 1024);
        QFile::remove(path);
    }
}
BENCHMARK(BM_SaveAsPngOf6000x6000Image)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
