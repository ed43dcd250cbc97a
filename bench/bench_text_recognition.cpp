// Reading the text in a copied screenshot. Goal: a 1920 × 1080 screenshot with a few lines of text
// is read in at most 1.5 s on one core (decoding included). Recognition never runs on the main
// thread; the figure is how long a user waits for the text. Starting an engine is measured apart,
// as the reason each worker keeps its engine.

#include "capture/OCRManager.h"
#include "platform/ocr/TesseractTextRecognizer.h"

#include <QBuffer>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// A desktop screenshot: a window with a title bar, a sidebar and a few lines of text.
QByteArray screenshotPng() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(58, 64, 80));
    QPainter painter(&image);
    painter.fillRect(QRect(160, 120, 1600, 840), QColor(250, 250, 250));
    painter.fillRect(QRect(160, 120, 1600, 44), QColor(226, 226, 230));
    painter.fillRect(QRect(160, 164, 300, 796), QColor(238, 238, 242));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(190, 150, QStringLiteral("Quarterly report - Notes"));
    const char *sidebar[] = {"Inbox", "Drafts", "Archive"};
    for (int i = 0; i < 3; ++i)
        painter.drawText(190, 220 + 40 * i, QString::fromLatin1(sidebar[i]));
    font.setPixelSize(24);
    painter.setFont(font);
    const char *lines[] = {
        "Revenue grew by 12 percent in the third quarter.", "The new office opens in March next year.",
        "Send the signed contract to Maria by Friday.", "Meeting notes are in the shared folder."};
    for (int i = 0; i < 4; ++i)
        painter.drawText(520, 240 + 60 * i, QString::fromLatin1(lines[i]));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_RecognizeScreenshot(benchmark::State &state) {
    const QByteArray png = screenshotPng();
    TesseractTextRecognizer recognizer;
    OCRResult result = OCRManager::recognize(png, recognizer); // the engine starts here, unmeasured
    for (auto _ : state) {
        result = OCRManager::recognize(png, recognizer);
        benchmark::DoNotOptimize(result);
    }
    if (result.kind() != OCRResult::Kind::text)
        state.SkipWithError("no text recognized");
    state.counters["lines"] = double(result.text().count(QLatin1Char('\n')) + 1);
}
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartEngineAndRecognizeScreenshot(benchmark::State &state) {
    const QByteArray png = screenshotPng();
    for (auto _ : state) {
        TesseractTextRecognizer recognizer;
        benchmark::DoNotOptimize(OCRManager::recognize(png, recognizer));
    }
}
BENCHMARK(BM_StartEngineAndRecognizeScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
