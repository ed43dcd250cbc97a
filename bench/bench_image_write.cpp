// Putting a large image back on the clipboard (a card's copy, a Fast Paste paste of an image item):
// how long PasteboardWriter::writeImage holds the main thread for an 8000 x 8000 image kept as an LZW
// TIFF, as a stored item hands it over with its digest, and how long a paste target that asks for PNG
// at once then waits for it (measured from the write). The PNG is made on a worker; before, the
// write decoded, encoded and hashed it on the main thread.

#include "capture/PasteboardWriter.h"
#include "capture/TiffImageData.h"
#include "capture/ToastWindowManager.h"
#include "model/Item.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/system/MonotonicClock.h"
#include "support/BenchDesktop.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const QByteArray &largeTiff() {
    static const QByteArray tiff = [] {
        QImage image(8000, 8000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 8000, 8000);
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(220, 140, 40));
        painter.fillRect(image.rect(), gradient);
        painter.end();
        return TiffImageData::encode(image).value_or(QByteArray());
    }();
    return tiff;
}

// The application's writer over the offscreen clipboard, with what a stored item hands it. Each
// iteration times the write alone, or the write and a paste target's request for PNG at once.
void timeImageWrites(benchmark::State &state, bool askForPng) {
    const QByteArray &tiff = largeTiff();
    const QString digest = Item::imageDigest(tiff);
    QtPasteboard pasteboard;
    SilentNotificationCenter notifications;
    ToastWindowManager manager(notifications, MonotonicClock::system());
    PasteboardWriter writer(pasteboard, manager, MonotonicClock::system());
    const auto png = [] {
        return QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
    };
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        writer.writeImage(tiff, digest);
        const bool made = !askForPng || !png().isEmpty();
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        if (!made)
            state.SkipWithError("no PNG was made");
        // The next write starts once this one's PNG is done, as between two real copies.
        state.PauseTiming();
        (void)png();
        state.ResumeTiming();
    }
}

void BM_WriteImageOnTheMainThread(benchmark::State &state) {
    timeImageWrites(state, false);
}
BENCHMARK(BM_WriteImageOnTheMainThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PngWaitedForByAPasteTargetAtOnce(benchmark::State &state) {
    timeImageWrites(state, true);
}
BENCHMARK(BM_PngWaitedForByAPasteTargetAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
