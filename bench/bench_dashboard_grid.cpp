// The dashboard's card grid. Goals: a scrolled frame with image cards (pictures already decoded
// and cached) paints within 8 ms; the first page of a listing (the grid made, the cards in view
// bound, laid out and painted) within the 150 ms the dashboard has for its first page; a frame of
// the cards' insertion and removal transition over 100,000 items within 16 ms.

#include "cards/CardPreviewImage.h"
#include "cards/KestrovaCardView.h"
#include "dashboard/DashboardGridView.h"
#include "support/BenchServices.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

QByteArray pictureBytes(int variant) {
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 1200, 800);
    fill.setColorAt(0, QColor::fromHsv((variant * 37) % 360, 160, 220));
    fill.setColorAt(1, QColor::fromHsv((variant * 37 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), fill);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Images only, or the usual mix: one image in ten, the rest text, links and code.
QList<ItemPtr> history(int count, bool imagesOnly) {
    QList<ItemPtr> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const bool image = imagesOnly || i % 10 == 0;
        static const QString types[] = {QStringLiteral("text"), QStringLiteral("link"),
                                        QStringLiteral("code")};
        ItemPtr item =
            Item::create({.id = QUuid::createUuid(),
                          .contentType = image ? QStringLiteral("image") : types[i % 3],
                          .textContent = image ? std::optional<QString>()
                                               : std::optional<QString>(
                                                     QStringLiteral("Item %1: move the release to Thursday "
                                                                    "and tell the team about it.")
                                                         .arg(i)),
                          .sourceApp = QStringLiteral("Notes"),
                          .timestamp = now.addSecs(-i)});
        if (image)
            item->setImageData(pictureBytes(i));
        items.append(item);
    }
    return items;
}

DashboardGridView::Sources sourcesFor(const QList<ItemPtr> &items) {
    DashboardGridView::Sources sources;
    sources.items = [&items](qsizetype first, qsizetype count) { return items.mid(first, count); };
    sources.isSelected = [](const Item &) { return false; };
    return sources;
}

void settle() {
    benchServices().app().cardImages().waitForDone();
    QCoreApplication::processEvents();
}

// A grid of image cards scrolled through once, so every picture is decoded and cached.
struct ScrolledGrid {
    explicit ScrolledGrid(const QList<ItemPtr> &items)
        : grid(sourcesFor(items), KestrovaCardCallbacks(), benchServices().app().cardServices()) {
        grid.resize(1000, 700);
        grid.setVisibleLimit(int(items.size()));
        grid.setListing(items.size());
        grid.show();
        QScrollBar *bar = grid.verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += 200) {
            bar->setValue(value);
            settle();
        }
        bar->setValue(0);
        settle();
        decodesBefore = CardPreviewImage::decodeCount();
    }
    // About a fifth of a row further, back to the top at the end.
    void step() {
        QScrollBar *bar = grid.verticalScrollBar();
        value = value + 48 > bar->maximum() ? 0 : value + 48;
        bar->setValue(value);
    }

    DashboardGridView grid;
    int decodesBefore = 0;
    int value = 0;
};

// 90 images fit the picture cache at pixel ratio 2.
const QList<ItemPtr> &imageHistory() {
    static const QList<ItemPtr> items = history(90, true);
    return items;
}

// One scrolled frame as the window shows it: the grid moved, the cards that came into view
// rebound, and the window's pending paint done (the moved pixels are reused; the strip that
// came into view and rebound cards are painted). Run with QT_SCALE_FACTOR=2 for a high-density
// screen.
void BM_ScrollFrameImageCards(benchmark::State &state) {
    ScrolledGrid scrolled(imageHistory());
    for (auto _ : state) {
        scrolled.step();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    state.counters["decodes while scrolling"] = CardPreviewImage::decodeCount() - scrolled.decodesBefore;
    state.counters["card widgets"] = double(scrolled.grid.cardWidgets().size());
    state.SetLabel(
        QStringLiteral("1000 x 700, pixel ratio %1").arg(scrolled.grid.devicePixelRatioF()).toStdString());
}
BENCHMARK(BM_ScrollFrameImageCards)->Unit(benchmark::kMillisecond);

// The worst case of a frame (a jump of the scroll bar, a resize): the grid scrolled and the whole
// view painted afresh by the window.
void BM_ScrollFrameImageCardsFullRepaint(benchmark::State &state) {
    ScrolledGrid scrolled(imageHistory());
    for (auto _ : state) {
        scrolled.step();
        scrolled.grid.viewport()->update();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    state.counters["decodes while scrolling"] = CardPreviewImage::decodeCount() - scrolled.decodesBefore;
    state.SetLabel(
        QStringLiteral("1000 x 700, pixel ratio %1").arg(scrolled.grid.devicePixelRatioF()).toStdString());
}
BENCHMARK(BM_ScrollFrameImageCardsFullRepaint)->Unit(benchmark::kMillisecond);

// The first page of a new listing: the grid made and shown, the cards in view bound, laid out and
// painted once. Pictures decode on worker threads and are not waited for.
void BM_FirstPage(benchmark::State &state) {
    static const QList<ItemPtr> items = history(300, false);
    QImage canvas(QSize(1000, 700), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        DashboardGridView grid(sourcesFor(items), KestrovaCardCallbacks(),
                               benchServices().app().cardServices());
        grid.resize(1000, 700);
        grid.setListing(items.size());
        grid.show();
        grid.render(&canvas);
        state.PauseTiming();
        grid.hide();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

// A listing replaced under a shown grid (a search keystroke): items fetched afresh, the cards in
// view rebound and laid out.
void BM_RebindListing(benchmark::State &state) {
    static const QList<ItemPtr> items = history(300, false);
    DashboardGridView grid(sourcesFor(items), KestrovaCardCallbacks(), benchServices().app().cardServices());
    grid.resize(1000, 700);
    grid.setListing(items.size());
    grid.show();
    settle();
    int i = 0;
    for (auto _ : state)
        grid.setListing(items.size() - (++i % 2));
}
BENCHMARK(BM_RebindListing)->Unit(benchmark::kMicrosecond);

// Animation time moved by hand, one frame at a time.
class FrameAnimationDriver : public QAnimationDriver {
public:
    void frame(int milliseconds) {
        // Starting an animation takes queued steps (the animation timer, then the driver).
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_elapsed += milliseconds;
        advanceAnimation();
    }
    qint64 elapsed() const override { return m_elapsed; }

protected:
    void start() override {
        m_elapsed = 0; // the animation timer adds this to its own start time
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

// 100,000 items, one in ten an image (all the same picture), the grid at its first page.
struct TransitionGrid {
    TransitionGrid()
        : grid(sourcesFor(items), KestrovaCardCallbacks(), benchServices().app().cardServices()) {
        static const QByteArray picture = pictureBytes(1);
        static const QString types[] = {QStringLiteral("text"), QStringLiteral("link"),
                                        QStringLiteral("code")};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        items.reserve(100001);
        for (int i = 0; i < 100000; ++i) {
            const bool image = i % 10 == 0;
            ItemPtr item = Item::create(
                {.id = QUuid::createUuid(),
                 .contentType = image ? QStringLiteral("image") : types[i % 3],
                 .textContent = image ? std::optional<QString>()
                                      : std::optional<QString>(
                                            QStringLiteral("Item %1: move the release to Thursday.").arg(i)),
                 .sourceApp = QStringLiteral("Notes"),
                 .timestamp = now.addSecs(-i)});
            if (image)
                item->setImageData(picture);
            items.append(item);
        }
        arriving = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("text"),
                                 .textContent = QStringLiteral("A new copy"),
                                 .sourceApp = QStringLiteral("Notes"),
                                 .timestamp = QDateTime::currentDateTimeUtc()});
        driver.install();
        grid.resize(1000, 700);
        grid.setListing(items.size());
        grid.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        settle();
    }
    ~TransitionGrid() { driver.uninstall(); }

    // A new copy at the top, or it deleted again: the cards on screen make their transition.
    void change() {
        if (items.first() == arriving)
            items.removeFirst();
        else
            items.prepend(arriving);
        grid.setListing(items.size(), true);
    }
    // The cards of the transition placed for the next frame and the window's paint done.
    void frame() {
        driver.frame(16);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }

    QList<ItemPtr> items;
    ItemPtr arriving;
    FrameAnimationDriver driver;
    DashboardGridView grid;
};

// The frame in which a change arrives: the transition set up for the cards on screen and painted.
void BM_TransitionStartFrame(benchmark::State &state) {
    TransitionGrid transition;
    for (auto _ : state) {
        transition.change();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        state.PauseTiming();
        while (transition.grid.isTransitionRunning())
            transition.frame();
        state.ResumeTiming();
    }
    state.counters["cards"] = double(transition.grid.cardWidgets().size());
}
BENCHMARK(BM_TransitionStartFrame)->Unit(benchmark::kMillisecond);

// A frame while the transition runs: the arriving card grown and faded a step, the others moved.
void BM_TransitionFrame(benchmark::State &state) {
    TransitionGrid transition;
    for (auto _ : state) {
        if (!transition.grid.isTransitionRunning()) {
            state.PauseTiming();
            transition.change();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            state.ResumeTiming();
        }
        transition.frame();
    }
    state.counters["cards"] = double(transition.grid.cardWidgets().size());
}
BENCHMARK(BM_TransitionFrame)->Unit(benchmark::kMillisecond);

} // namespace
