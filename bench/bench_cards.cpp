// History cards. Goals: binding a reused card to another item costs at most 0.2 ms for a text
// item and 1 ms for an image item whose picture is cached; painting a card at most 1 ms;
// colouring 2048 characters of code at most 1 ms; a 4000 x 3000 screenshot, stored as captured
// (LZW TIFF), decoded for a card within 40 ms on a worker thread; the bytes of a picture not cached
// never read on the main thread.

#include "capture/TiffImageData.h"
#include "cards/CardPreviewImage.h"
#include "cards/KestrovaCardView.h"
#include "cards/StablePreviewImage.h"
#include "cards/SyntaxHighlightedCodePreview.h"
#include "model/KestrovaSchema.h"
#include "platform/store/ModelContainer.h"
#include "support/BenchServices.h"

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

ItemPtr textItem(const QString &type, const QString &text) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = type,
                         .textContent = text,
                         .sourceApp = QStringLiteral("Notes"),
                         .timestamp = QDateTime::currentDateTimeUtc().addSecs(-300)});
}

QString prose(int variant) {
    QString text = QStringLiteral("Note %1: ").arg(variant);
    while (text.size() < 1500)
        text += QStringLiteral("move the release to Thursday and tell the team about it.\n");
    return text;
}

QString code(int length) {
    const QString line =
        QStringLiteral("func greet(_ name: String) -> Int { let count = 42 // \"hi\" 3.14\n");
    QString text;
    while (text.size() < length)
        text += line;
    return text.left(length);
}

// A screenshot-like picture: gradients with noise, so compression does not make it trivial.
const QByteArray &screenshotTiff() {
    static const QByteArray bytes = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient fill(0, 0, 4000, 3000);
        fill.setColorAt(0, QColor(0x3b, 0x2f, 0x8f));
        fill.setColorAt(1, QColor(0xd9, 0x4f, 0x8a));
        painter.fillRect(image.rect(), fill);
        painter.setPen(Qt::white);
        QFont font;
        font.setPixelSize(28);
        painter.setFont(font);
        for (int y = 40; y < 3000; y += 40)
            painter.drawText(40, y,
                             QStringLiteral("Line %1 of a window full of text, as screenshots have").arg(y));
        painter.end();
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); y += 3) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); x += 5)
                line[x] ^= random.bounded(0x20);
        }
        return TiffImageData::encode(image).value_or(QByteArray());
    }();
    return bytes;
}

void BM_BindTextCard(benchmark::State &state) {
    KestrovaCardView card{KestrovaCardCallbacks(), benchServices().app().cardServices()};
    const ItemPtr items[] = {textItem(QStringLiteral("text"), prose(1)),
                             textItem(QStringLiteral("text"), prose(2))};
    int i = 0;
    for (auto _ : state)
        card.bind(items[++i % 2], nullptr, false, false);
}
BENCHMARK(BM_BindTextCard)->Unit(benchmark::kMicrosecond);

void BM_BindCachedImageCard(benchmark::State &state) {
    KestrovaCardView card{KestrovaCardCallbacks(), benchServices().app().cardServices()};
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray bytes = TiffImageData::encode(picture).value_or(QByteArray());
    ItemPtr items[2];
    for (ItemPtr &item : items) {
        item = Item::create({.id = QUuid::createUuid(),
                             .contentType = QStringLiteral("image"),
                             .imageData = bytes,
                             .timestamp = QDateTime::currentDateTimeUtc()});
        card.bind(item, nullptr, false, false);
        benchServices().app().cardImages().waitForDone();
        QCoreApplication::processEvents();
    }
    int i = 0;
    for (auto _ : state)
        card.bind(items[++i % 2], nullptr, false, false);
    state.counters["decodes"] = CardPreviewImage::decodeCount();
}
BENCHMARK(BM_BindCachedImageCard)->Unit(benchmark::kMicrosecond);

// Painting a card that shows a new item: the text laid out, the code coloured, at pixel ratio 2.
void BM_PaintCardAfterBind(benchmark::State &state) {
    KestrovaCardView card{KestrovaCardCallbacks(), benchServices().app().cardServices()};
    const bool isCode = state.range(0) == 1;
    const int ratio = int(state.range(1));
    const ItemPtr items[] = {
        textItem(isCode ? QStringLiteral("code") : QStringLiteral("text"), isCode ? code(2048) : prose(1)),
        textItem(isCode ? QStringLiteral("code") : QStringLiteral("text"), isCode ? code(2000) : prose(2))};
    QImage canvas(card.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    int i = 0;
    for (auto _ : state) {
        card.bind(items[++i % 2], nullptr, false, false);
        card.render(&canvas);
    }
    state.SetLabel(
        QStringLiteral("%1, pixel ratio %2").arg(isCode ? "code" : "text").arg(ratio).toStdString());
}
BENCHMARK(BM_PaintCardAfterBind)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMicrosecond);

// Repainting the same card (hover, the time ticking).
void BM_RepaintCard(benchmark::State &state) {
    KestrovaCardView card{KestrovaCardCallbacks(), benchServices().app().cardServices()};
    card.bind(textItem(QStringLiteral("text"), prose(1)), nullptr, false, false);
    const int ratio = int(state.range(0));
    QImage canvas(card.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    card.render(&canvas);
    // The whole card, or only the info bar, as the relative time's tick asks.
    const QRegion region = state.range(1) ? QRegion(CardGeometry(card.cardWidth())
                                                        .infoBarRect()
                                                        .translated(card.cardRect().topLeft())
                                                        .toAlignedRect())
                                          : QRegion();
    for (auto _ : state)
        card.render(&canvas, QPoint(), region, QWidget::DrawChildren);
    state.SetLabel(QStringLiteral("%1, pixel ratio %2")
                       .arg(state.range(1) ? "time only" : "whole card")
                       .arg(ratio)
                       .toStdString());
}
BENCHMARK(BM_RepaintCard)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_ColourCode2048(benchmark::State &state) {
    const QString source = code(2048);
    for (auto _ : state)
        benchmark::DoNotOptimize(SyntaxHighlightedCodePreview::formatRanges(source, ColorScheme::dark));
}
BENCHMARK(BM_ColourCode2048)->Unit(benchmark::kMicrosecond);

// Main-thread time of showing an image item whose picture is not cached, the screenshot stored
// without a thumbnail in a store file: binding the card (the bytes are read and decoded on a
// worker), against reading the bytes on the main thread as cards did before (goal: none read
// there).
void BM_BindUncachedImageCard(benchmark::State &state) {
    QTemporaryDir folder;
    ModelContainer::Configuration configuration;
    configuration.path = folder.path() + QStringLiteral("/default.store");
    StoreError error;
    const std::unique_ptr<ModelContainer> container =
        ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
    if (!container) {
        state.SkipWithError("store did not open");
        return;
    }
    const ItemPtr image = Item::create({.id = QUuid::createUuid(),
                                        .contentType = QStringLiteral("image"),
                                        .imageData = screenshotTiff(),
                                        .timestamp = QDateTime::currentDateTimeUtc()});
    container->mainContext().insert(image);
    container->mainContext().save();
    const ItemPtr text = textItem(QStringLiteral("text"), prose(1));
    KestrovaCardView card{KestrovaCardCallbacks(), benchServices().app().cardServices()};
    const bool readHere = state.range(0) == 0;
    for (auto _ : state) {
        if (readHere) {
            benchmark::DoNotOptimize(image->imageData());
        } else {
            card.bind(image, nullptr, false, false);
            state.PauseTiming();
            benchServices().app().cardImages().waitForDone();
            QCoreApplication::processEvents();
            benchServices().app().cardImages().clear();
            card.bind(text, nullptr, false, false);
            state.ResumeTiming();
        }
    }
    state.SetLabel(readHere ? "bytes read on the main thread (before)" : "bind, bytes read by the worker");
}
// Few iterations: each waits for its decode outside the measured time.
BENCHMARK(BM_BindUncachedImageCard)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMicrosecond);

// The decode a worker thread runs for a card 273 wide at pixel ratio 2.
void BM_DecodeScreenshotTiffForCard(benchmark::State &state) {
    const QByteArray &bytes = screenshotTiff();
    for (auto _ : state) {
        const CardPreviewImage::Picture picture = CardPreviewImage::decode(bytes, QSizeF(273, 157), 2);
        if (picture.image.isNull())
            state.SkipWithError("did not decode");
    }
    state.counters["MB"] = bytes.size() / 1e6;
}
BENCHMARK(BM_DecodeScreenshotTiffForCard)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
